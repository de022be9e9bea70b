#include "model/ranks.hpp"

#include <stdexcept>

namespace lumband {

// One process has no other rank to exchange points with: a caller that tries
// is at fault.
void OneProcess::send_point(long, std::string) { throw std::logic_error("Ranks: one process sends no point"); }

std::string OneProcess::receive_point(int, long) { throw std::logic_error("Ranks: one process receives no point"); }

}  // namespace lumband
