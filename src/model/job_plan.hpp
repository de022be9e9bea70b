#pragma once
// How many threads an ordered job is worth, and how many indices a thread
// claims at once, from what one index costs. More threads are not always
// faster: a thread must first be started (its stack, its scratch) and then
// woken for its work, and the caller consumes the indices one after another,
// so a job of cheap indices on every core spends its time in wake-ups and
// waits; and one claim per cheap index puts every thread on the job's lock
// for each one.
#include <cstddef>

namespace lumband {

struct JobPlan {
  int threads = 1;  // pool threads of the job; 1: the caller does it all itself
  int chunk = 1;    // indices a claim takes
  int window = 1;   // indices in hand beyond the last one released
};

// index_us: the time of one index on a pool thread; caller_us: the time the
// caller spends on each index it consumes, one after another; count: the
// indices; max_threads: the most the run may use; cores: those it may run on.
JobPlan plan_job(double index_us, double caller_us, int count, int max_threads, int cores);

// Large indices (the points of a supercell, a matrix of 128 to 512 MB each):
// the plan takes no more threads than whose scratch, `scratch_bytes` each
// beyond the caller's own, fits in half of `memory` (at least one thread:
// the caller's own scratch is there already), and it may instead run the
// indices one at a time on the caller, each index spread over all `cores`
// threads (the blocked reduction of one matrix on the pool). That is the
// faster way while count indices, each some cut_speedup(cores) times faster,
// take less than ceil(count / threads) rounds of the job. Of the thread
// counts that take as many rounds, the smallest. A plan of fewer threads
// keeps its chunk; its window follows.
struct LargePlan {
  JobPlan job;
  bool one_at_a_time = false;  // every index on the caller, each on all cores
};
LargePlan plan_large_job(const JobPlan& plan, int count, int cores, std::size_t memory, std::size_t scratch_bytes);

// How much faster one index runs on t threads than on one: the reduction is
// bound by the memory's bandwidth beyond a few cores, and the point's matrix
// and its QL iteration stay on the caller, which Amdahl's law with a share
// that does not spread fits (bench/eigenproblem/README.md has the times).
double cut_speedup(int threads);

// The memory the run may still take: the system's available memory, within
// what an address-space limit (ulimit -v) leaves.
std::size_t memory_for_scratch();

}  // namespace lumband
