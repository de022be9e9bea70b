#pragma once
// How many threads the run may use: OMP_NUM_THREADS when it is set (as users
// of scientific codes expect), else the number of cores.
namespace lumband {

// Stops the run with " OMP_NUM_THREADS must be a positive integer, not "VALUE": ..."
// when the variable is set to anything but a positive integer (in the int range).
int worker_threads();

}  // namespace lumband
