#pragma once
// Work split into a fixed number of blocks, shared out among the threads of
// the run: block b always computes the same thing, whichever thread takes
// it, so the results do not depend on the number of threads.
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "model/threads.hpp"

namespace lumband {

// Runs body(b) for b = 0 ... nblocks - 1, thread t taking the blocks
// t, t + nthreads, ...; the calling thread is thread 0. A thread the system
// refuses to start (no thread left, or no memory for its state) leaves its
// blocks to the calling thread. body must not throw.
template <class Body>
void for_blocks(int nblocks, const Body& body) {
  int nthreads = nblocks >= 2 ? worker_threads() : 1;
  if (nthreads > nblocks) nthreads = nblocks;
  auto run_share = [&body, nblocks](int t, int stride) {
    for (int b = t; b < nblocks; b += stride) body(b);
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(nthreads));  // no reallocation once threads run
  int started = 1;
  try {
    for (int t = 1; t < nthreads; ++t) {
      threads.emplace_back(run_share, t, nthreads);
      started = t + 1;
    }
  } catch (const std::exception&) {
  }
  for (int t = 0; t < nthreads; ++t)
    if (t == 0 || t >= started) run_share(t, nthreads);
  for (auto& th : threads) th.join();
}

}  // namespace lumband
