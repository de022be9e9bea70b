#pragma once
// How many threads the run may use: OMP_NUM_THREADS when it is set (as users
// of scientific codes expect; more than the cores is allowed, the threads
// then share them), else the cores the process may run on (its affinity
// mask: `taskset -c 3 lumband` runs on one thread, not on as many threads as
// the machine has cores, all on core 3).
namespace lumband {

// Stops the run with " OMP_NUM_THREADS must be a positive integer, not "VALUE": ..."
// when the variable is set to anything but a positive integer (in the int range).
int worker_threads();

// The cores of the affinity mask of the calling thread (at least 1).
int usable_cores();

}  // namespace lumband
