#include "model/threads.hpp"

#include <sched.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "model/stop.hpp"

namespace lumband {

int usable_cores() {
  // Masks grow with the machine: ask with a larger set while the system
  // says the set is too small for its processors.
  for (int ncpu = 1024; ncpu <= (1 << 16); ncpu *= 4) {
    cpu_set_t* set = CPU_ALLOC(ncpu);
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(ncpu);
    CPU_ZERO_S(size, set);
    const int rc = sched_getaffinity(0, size, set);
    const int n = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return n < 1 ? 1 : n;
    if (errno != EINVAL) break;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

int worker_threads() {
  if (const char* s = std::getenv("OMP_NUM_THREADS")) {
    // The whole value must be the number: "4abc", "0", "-1" or "" are typing
    // errors, which a silent fallback to every core would hide.
    const std::string_view v(s);
    int n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < 1) {
      std::string shown(v.substr(0, 40));
      for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
      stop(" OMP_NUM_THREADS must be a positive integer, not \"" + shown + (v.size() > 40 ? "...\"" : "\"") +
           ": a count of threads from 1 to 2147483647, such as 4, or unset for every core");
    }
    return n;
  }
  return usable_cores();
}

}  // namespace lumband
