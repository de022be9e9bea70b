#pragma once
// The optimised BLAS of the build (BLIS) takes packing buffers of its own,
// 16.2 MiB a thread and a little more, from the heap at a thread's first large product, and
// ends the process when it cannot get them. A caller about to make such a
// product where memory may be short (ulimit -v) makes room first: the
// allocation below fails with std::bad_alloc, which stops the run through
// its funnel, where the BLAS would abort.
#include <cstddef>

#include "linalg/blas.hpp"

namespace lumband {

constexpr std::size_t blas_buffer_bytes = 20u << 20;  // BLIS asks for 16.2 MiB, and a little more around it

// Takes and gives back `bytes` of the heap: std::bad_alloc when they are not there.
inline void make_room(std::size_t bytes) {
  char* volatile room = new char[bytes];
  delete[] room;
}

// Takes and gives back the room of the buffers of `threads` threads.
inline void make_room_for_blas(std::size_t threads = 1) { make_room(blas_buffer_bytes * threads); }

// BLIS also sets itself up at its first call of any kind (a level-1 call
// as well), with allocations of its own that end the process when they
// fail: under a limit of 56.5 MB the square-rod example on fifteen threads
// was aborted by the first dot product of its inversion, its pool's threads
// having taken the room. A run calls this first thing, while its memory is
// its own, after making room for it.
constexpr std::size_t blas_start_bytes = 4u << 20;
inline void start_blas() {
  make_room(blas_start_bytes);
  const int n = 1, one = 1;
  const double x = 0.0;
  (void)ddot_(&n, &x, &one, &x, &one);
}

}  // namespace lumband
