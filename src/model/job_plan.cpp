#include "model/job_plan.hpp"

#include <algorithm>
#include <cmath>

namespace lumband {

namespace {

// Work a thread must get to be worth starting and waking: starting one,
// making its scratch and waking it when it sleeps each cost tens of
// microseconds (a sleeping processor of a virtual machine is slow to wake).
constexpr double min_thread_us = 2000.0;
// Work a claim takes: the claim and the ordered caller's wait for it cost a
// microsecond or two, kept below a few per cent of the work.
constexpr double claim_us = 50.0;

}  // namespace

JobPlan plan_job(double index_us, double caller_us, int count, int max_threads, int cores) {
  JobPlan p;
  if (count < 2 || max_threads < 2) return p;
  index_us = std::max(index_us, 0.01);
  caller_us = std::max(caller_us, 0.01);
  // Enough threads to keep the caller supplied, one more for slack: beyond
  // that they wait for it to release room in the window.
  const double keep_up = std::ceil(index_us / caller_us) + 1.0;
  // The caller needs its share of a core beside the t threads, t e / c of
  // one, or they take turns and wait for each other: t (1 + e / c) <= cores.
  const double room = std::round(cores / (1.0 + caller_us / index_us));
  // And no thread with less than its worth of work.
  const double worth = std::floor(count * index_us / min_thread_us);
  const double t = std::min({static_cast<double>(max_threads), keep_up, room, worth, static_cast<double>(count)});
  if (t < 2.0) return p;
  p.threads = static_cast<int>(t);
  // Claims of several cheap indices, but four claims a thread at least, so
  // that the threads end the job together.
  const double per_thread = std::floor(count / (4.0 * p.threads));
  p.chunk = static_cast<int>(std::max(1.0, std::min(std::ceil(claim_us / index_us), per_thread)));
  // A few claims in hand per thread keep every thread busy while the caller
  // consumes.
  p.window = std::min(count, 4 * p.threads * p.chunk + 16);
  return p;
}

}  // namespace lumband
