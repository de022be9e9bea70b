/*
 * Turns the environment or the core count into a thread count of at least 1.
 */
#include "run/threads.hpp"

#include <cstdlib>
#include <thread>

namespace lumband {

int worker_threads() {
  if (const char* s = std::getenv("OMP_NUM_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    // Trailing text is ignored: "4,2" gives 4.
    if (end != s && n > 0) return n > 1024 ? 1024 : static_cast<int>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace lumband
