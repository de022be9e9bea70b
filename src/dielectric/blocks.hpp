#pragma once
// Work split into a fixed number of blocks, run on the threads of the run's
// pool: block b always computes the same thing, whichever thread takes it,
// so the results do not depend on the number of threads. Without a pool the
// blocks run one after another on the calling thread.
#include "model/run_pool.hpp"

namespace lumband {

template <class Body>
void for_blocks(RunPool* pool, int nblocks, const Body& body) {
  run_blocks(pool, nblocks, body);
}

}  // namespace lumband
