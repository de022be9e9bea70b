/*
 * Throws instead of exiting, so destructors run during the unwinding.
 */
#include "model/stop.hpp"

namespace lumband {

void stop(std::string_view message) { throw Stop(message); }

}  // namespace lumband
