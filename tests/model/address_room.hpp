#pragma once
// For a forked child of a test: limits the child's address space to what it
// maps now and `bytes` more. Returns false (the child should exit with a
// status of its own) when its size cannot be read or the limit set.
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace lumband {

inline bool leave_address_room(std::size_t bytes) {
  long pages = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return false;
  const bool read = std::fscanf(f, "%ld", &pages) == 1;
  std::fclose(f);
  if (!read) return false;
  const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + bytes;
  const rlimit rl{room, room};
  return setrlimit(RLIMIT_AS, &rl) == 0;
}

}  // namespace lumband
