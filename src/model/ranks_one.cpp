// The ranks of a build without MPI: always the one process.
#include "model/ranks.hpp"

namespace lumband {

std::unique_ptr<Ranks> start_ranks(int&, char**&) { return std::make_unique<OneProcess>(); }

}  // namespace lumband
