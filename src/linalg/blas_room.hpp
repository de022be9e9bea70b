#pragma once
// The optimised BLAS of the build (BLIS) takes packing buffers of its own,
// 16.2 MiB a thread and a little more, from the heap at a thread's first large product, and
// ends the process when it cannot get them. A caller about to make such a
// product where memory may be short (ulimit -v) makes room first: the
// allocation below fails with std::bad_alloc, which stops the run through
// its funnel, where the BLAS would abort.
#include <cstddef>

namespace lumband {

constexpr std::size_t blas_buffer_bytes = 20u << 20;  // BLIS asks for 16.2 MiB, and a little more around it

// Takes and gives back the room of the buffers of `threads` threads.
inline void make_room_for_blas(std::size_t threads = 1) {
  char* volatile room = new char[blas_buffer_bytes * threads];
  delete[] room;
}

}  // namespace lumband
