#pragma once
// The optimised BLAS of the build (BLIS) takes packing buffers of its own,
// 16.2 MiB a thread and a little more, from the heap at a thread's first
// level-3 product of any order, and ends the process when it cannot get
// them. A caller about to make such a product where memory may be short
// (ulimit -v) makes room first: the allocation below fails with
// std::bad_alloc, which stops the run through its funnel, where the BLAS
// would abort.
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

// The BLAS keeps the buffers it took for the rest of the process, in one
// store shared by its callers: as many sets as threads were ever inside it
// at once. Room is needed only for the callers beyond those sets; made again
// for all of them before every product, it would ask for memory the run
// never uses (20 MB a thread more than the run needs). One record serves
// all the stages that call the BLAS on the same threads (the run's pool
// holds it); it is read and written by the thread that hands the work out.
class BlasRoom {
 public:
  // Makes room for `threads` concurrent callers, less those already served.
  void make_for(int threads) {
    if (threads <= served_) return;
    make_room_for_blas(static_cast<std::size_t>(threads - served_));
    served_ = threads;
  }
  int served() const { return served_; }

 private:
  int served_ = 0;
};

// BLIS also sets itself up at its first call of any kind (a level-1 call
// as well), with allocations of its own that end the process when they
// fail, and a pool's threads starting first could take their room. A run
// calls this first thing, while its memory is its own, after making room
// for it.
constexpr std::size_t blas_start_bytes = 4u << 20;
inline void start_blas() {
  make_room(blas_start_bytes);
  const int n = 1, one = 1;
  const double x = 0.0;
  (void)ddot_(&n, &x, &one, &x, &one);
}

}  // namespace lumband
