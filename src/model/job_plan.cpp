#include "model/job_plan.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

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

double cut_speedup(int threads) {
  // Amdahl's law, with the share that does not spread over the threads fitted
  // to whole points of order 4000 on 1 to 15 threads.
  constexpr double serial_share = 0.15;
  const double t = std::max(threads, 1);
  return 1.0 / (serial_share + (1.0 - serial_share) / t);
}

LargePlan plan_large_job(const JobPlan& plan, int count, int cores, std::size_t memory, std::size_t scratch_bytes) {
  LargePlan p{plan, false};
  JobPlan& job = p.job;
  // Half of the memory for the workers' matrices: the rest of the run (the
  // dielectric matrices, the BLAS's buffers) and the rest of the machine
  // keep the other half.
  const std::size_t room = memory / 2;
  const std::size_t fit = scratch_bytes == 0 ? std::numeric_limits<std::size_t>::max() : room / scratch_bytes;
  if (fit + 1 < static_cast<std::size_t>(job.threads)) {
    job.threads = static_cast<int>(fit + 1);
    job.window = std::min(count, 4 * job.threads * job.chunk + 16);
  }
  // As many rounds on fewer threads: the matrices of fewer workers, which
  // share the memory's bandwidth with fewer others, and no round whose last
  // point runs alone while the others wait.
  if (job.threads > 1) {
    const int rounds = (count + job.threads - 1) / job.threads;
    const int fewer = (count + rounds - 1) / rounds;
    if (fewer < job.threads) {
      job.threads = fewer;
      job.window = std::min(count, 4 * job.threads * job.chunk + 16);
    }
  }
  if (job.threads < 2) job = JobPlan{};
  if (cores < 2 || count < 1) return p;
  const double rounds = std::ceil(static_cast<double>(count) / job.threads);
  if (count / cut_speedup(cores) < rounds) {
    p.job = JobPlan{};
    p.one_at_a_time = true;
  }
  return p;
}

std::size_t memory_for_scratch() {
  std::size_t available = 0;
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        available = static_cast<std::size_t>(kb) * 1024;
        break;
      }
    std::fclose(f);
  }
  if (available == 0) {
    const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) available = static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
  }
  // Under an address-space limit, what the limit leaves beyond the
  // mappings the process has now.
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    std::size_t mapped = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      unsigned long long pages = 0;
      if (std::fscanf(f, "%llu", &pages) == 1) mapped = static_cast<std::size_t>(pages) * sysconf(_SC_PAGESIZE);
      std::fclose(f);
    }
    const std::size_t left = as.rlim_cur > mapped ? static_cast<std::size_t>(as.rlim_cur) - mapped : 0;
    available = std::min(available, left);
  }
  return available;
}

}  // namespace lumband
