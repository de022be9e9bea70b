#pragma once
// How many threads an ordered job is worth, and how many indices a thread
// claims at once, from what one index costs. More threads are not always
// faster: a thread must first be started (its stack, its scratch) and then
// woken for its work, and the caller consumes the indices one after another,
// so a job of cheap indices on every core spends its time in wake-ups and
// waits; and one claim per cheap index puts every thread on the job's lock
// for each one.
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

}  // namespace lumband
