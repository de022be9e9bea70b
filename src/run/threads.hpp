#pragma once
// How many threads the run may use: OMP_NUM_THREADS when it holds a positive
// number (as users of scientific codes expect), else the number of cores.
namespace lumband {

int worker_threads();

}  // namespace lumband
