// The pool of the run: every index and block is run once, threads start
// only when a job needs them, an index waits for its room in the window, and
// a thread that cannot start stops the run instead of leaving the caller
// waiting for it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <chrono>
#include <thread>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "address_room.hpp"
#include "model/interrupt.hpp"
#include "model/job_plan.hpp"
#include "model/run_pool.hpp"
#include "model/threads.hpp"
#include "model/stop.hpp"

namespace lumband {
namespace {

// Keeps the thread busy for d: blocks that take time go to the threads, and
// short ones stay on the caller.
void busy(std::chrono::microseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
  }
}

// Runs child() in a forked process with an alarm and returns its exit
// status, or -signal when it was killed (-14: it hung).
template <class Child>
int in_child(const Child& child) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    _exit(child());
  }
  int ws = 0;
  if (waitpid(pid, &ws, 0) != pid) return -1000;
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -WTERMSIG(ws);
}

TEST(RunPool, RunsEveryIndexOnceAndStartsNoMoreThreadsThanIndices) {
  RunPool pool(8);
  EXPECT_EQ(pool.size(), 0);
  std::vector<std::atomic<int>> hits(40);
  const RunPool::Task task = [&](int i, int) { ++hits[i]; };
  pool.start(task, 3, 100);
  for (int i = 1; i <= 3; ++i) pool.wait_for(i);
  pool.wait_all();
  EXPECT_EQ(pool.size(), 3);
  pool.start(task, 39, 100);
  pool.wait_all();
  EXPECT_EQ(pool.size(), 8);
  for (int i = 1; i <= 39; ++i) EXPECT_EQ(hits[i].load(), i <= 3 ? 2 : 1) << i;
  // Blocks: the caller and at most seven pool threads, each block once
  // (blocks long enough to be worth the threads).
  std::vector<std::atomic<int>> blocks(100);
  pool.for_blocks(100, [&](int b) {
    ++blocks[b];
    busy(std::chrono::microseconds(20));
  });
  for (int b = 0; b < 100; ++b) EXPECT_EQ(blocks[b].load(), 1) << b;
  EXPECT_EQ(pool.size(), 8);
}

// An index starts only within the window of the last one released.
TEST(RunPool, AnIndexWaitsForItsRoomInTheWindow) {
  RunPool pool(4);
  std::atomic<int> highest{0};
  const RunPool::Task task = [&](int i, int) {
    int h = highest.load();
    while (i > h && !highest.compare_exchange_weak(h, i)) {
    }
  };
  pool.start(task, 20, 3);
  pool.wait_for(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(highest.load(), 3);  // nothing beyond the window before a release
  for (int i = 1; i <= 20; ++i) {
    pool.wait_for(i);
    EXPECT_LE(highest.load(), i + 3);
    pool.release(i);
  }
  pool.wait_all();
}

// A job on fewer threads than the pool has (a batch started the others):
// the caller's release wakes the job's own thread, whichever threads sleep.
// (A hang is killed by the alarm.)
TEST(RunPool, AReleaseWakesTheJobsThreadWhenOthersSleepBesideIt) {
  const int status = in_child([] {
    alarm(20);
    RunPool pool(4);
    // Three threads started by a job of three (a batch of blocks would
    // start no more threads than the machine has cores beyond the caller).
    std::atomic<int> first{0};
    pool.start(RunPool::Job{[&](int, int) {
                 busy(std::chrono::microseconds(300));
                 ++first;
               }, {}, {}},
               3, 3, 3);
    pool.wait_all();
    if (pool.size() != 3 || first.load() != 3) return 4;
    std::atomic<int> ran{0};
    pool.start(RunPool::Job{[&](int, int) { ++ran; }, {}, {}}, 20, 1, 1);
    for (int i = 1; i <= 20; ++i) {
      // Long enough for every thread to give up watching and sleep.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pool.wait_for(i);
      pool.release(i);
    }
    pool.wait_all();
    return ran.load() == 20 ? 0 : 5;
  });
  EXPECT_EQ(status, 0) << "(-14: the job's thread slept through a release)";
}

// A job in two phases on one thread: the first phases go first as far as the
// window and the gates let them, each second phase after its own first, the
// lowest index first; a gated index starts only once its gate is released,
// and the thread does second phases meanwhile instead of waiting.
TEST(RunPool, FirstPhasesRunAheadAndGatesHoldAnIndexBack) {
  RunPool pool(1);
  std::mutex m;
  std::string order;
  auto log = [&](char phase, int i) {
    std::lock_guard<std::mutex> lk(m);
    order += phase + std::to_string(i) + " ";
  };
  auto seen = [&] {
    std::lock_guard<std::mutex> lk(m);
    return order;
  };
  RunPool::Job job{[&](int i, int) { log('F', i); }, [&](int i, int) { log('S', i); }, {}};
  pool.start(job, 4, 10);
  pool.wait_all();
  EXPECT_EQ(seen(), "F1 F2 F3 F4 S1 S2 S3 S4 ");

  order.clear();
  job.gate = [](int i) { return i == 2 ? 1 : 0; };
  pool.start(job, 3, 10);
  pool.wait_for(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(seen(), "F1 S1 ");  // index 2 waits for the release of 1, and 3 behind it
  pool.release(1);
  pool.wait_all();
  EXPECT_EQ(seen(), "F1 S1 F2 F3 S2 S3 ");

  // A cancel drops the second phases not yet started.
  order.clear();
  job.gate = [](int i) { return i == 3 ? 2 : 0; };
  pool.start(job, 4, 10);
  pool.wait_for(1);
  pool.wait_for(2);
  pool.cancel_and_wait();
  EXPECT_EQ(seen(), "F1 F2 S1 S2 ");
}

// Claims of several indices: each index's two phases in turn on the thread
// that claimed it, every index once, and never one beyond the window.
TEST(RunPool, ChunksRunBothPhasesInTurnWithinTheWindow) {
  RunPool pool(3);
  constexpr int count = 60, window = 13;
  std::atomic<int> released{0}, beyond{0}, unpaired{0};
  std::vector<std::atomic<int>> firsts(count + 1), seconds(count + 1);
  std::vector<std::atomic<int>> last_first(3);
  RunPool::Job job{[&](int i, int w) {
                     ++firsts[i];
                     if (i > released.load() + window) ++beyond;
                     last_first[w] = i;
                   },
                   [&](int i, int w) {
                     ++seconds[i];
                     if (last_first[w].load() != i) ++unpaired;
                   },
                   {}};
  pool.start(job, count, window, 3, 4);
  for (int i = 1; i <= count; ++i) {
    pool.wait_for(i);
    ASSERT_EQ(seconds[i].load(), 1) << i;  // done means both phases
    released = i;
    pool.release(i);
  }
  pool.wait_all();
  for (int i = 1; i <= count; ++i) EXPECT_EQ(firsts[i].load(), 1) << i;
  EXPECT_EQ(beyond.load(), 0);
  EXPECT_EQ(unpaired.load(), 0);
}

// The caller may run a batch while a job holds every thread (it then runs
// the blocks itself), and a batch inside a block or a task runs on that
// block's or task's thread.
TEST(RunPool, BatchesNestInAJobAndInItsTasks) {
  std::atomic<bool> go{false};
  RunPool pool(4);
  // Lets the tasks go however the test leaves, before the pool ends.
  struct Open {
    std::atomic<bool>& go;
    ~Open() { go = true; }
  } open{go};
  std::atomic<int> elsewhere{0};
  std::vector<std::atomic<int>> inner(8 * 6);
  const RunPool::Task task = [&](int i, int) {
    while (!go.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const auto me = std::this_thread::get_id();
    pool.for_blocks(6, [&](int b) {
      ++inner[(i - 1) * 6 + b];
      if (std::this_thread::get_id() != me) ++elsewhere;
      busy(std::chrono::microseconds(20));
    });
  };
  pool.start(task, 8, 8);
  // The caller's batch, with a batch inside each of its blocks.
  std::vector<std::atomic<int>> blocks(40 * 3);
  pool.for_blocks(40, [&](int b) {
    const auto me = std::this_thread::get_id();
    pool.for_blocks(3, [&](int c) {
      ++blocks[b * 3 + c];
      if (std::this_thread::get_id() != me) ++elsewhere;
      busy(std::chrono::microseconds(20));
    });
  });
  for (int k = 0; k < 40 * 3; ++k) EXPECT_EQ(blocks[k].load(), 1) << k;
  go = true;
  pool.wait_all();
  for (int k = 0; k < 8 * 6; ++k) EXPECT_EQ(inner[k].load(), 1) << k;
  EXPECT_EQ(elsewhere.load(), 0);
}

// A cancel with tasks in flight on every thread returns only when they have
// returned: nothing of the job runs after it, so the caller may free what
// the tasks use (a task still running would touch freed memory, which the
// address sanitizer reports).
TEST(RunPool, CancelWaitsForTheTasksInFlight) {
  RunPool pool(4);
  auto scratch = std::make_unique<std::vector<int>>(101, 0);
  int* data = scratch->data();
  std::atomic<int> started{0}, late{0};
  std::atomic<bool> cancelled{false};
  const RunPool::Task task = [&, data](int i, int) {
    ++started;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (cancelled.load()) ++late;
    data[i] += 1;
  };
  pool.start(task, 100, 20);
  while (started.load() < 4) std::this_thread::sleep_for(std::chrono::microseconds(100));
  pool.cancel_and_wait();
  cancelled = true;
  const int at_cancel = started.load();
  scratch.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(started.load(), at_cancel);  // nothing started after the cancel
  EXPECT_LT(at_cancel, 100);
}

// A pending signal ends the caller's wait for an index that is held up,
// while the held one still runs and the other indices keep finishing (and
// waking the caller) for longer than the child's alarm.
TEST(RunPool, APendingSignalEndsTheWaitWhileTasksRun) {
  const int status = in_child([] {
    install_interrupt_handlers();
    RunPool pool(3);
    std::atomic<bool> go{false};
    const RunPool::Task task = [&](int i, int) {
      if (i == 1)
        while (!go.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
      else
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    };
    pool.start(task, 1000000, 1000000);
    std::thread signaller([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      kill(getpid(), SIGINT);
    });
    pool.wait_for(1);
    const bool returned_early = !go.load() && pending_interrupt() == SIGINT;
    go = true;
    signaller.join();
    pool.cancel_and_wait();
    return returned_early ? 0 : 3;
  });
  EXPECT_EQ(status, 0) << "(-14: the wait did not end)";
}

// The thread count follows the affinity mask when OMP_NUM_THREADS is unset,
// and OMP_NUM_THREADS stays the count when set (more threads than cores
// share them).
TEST(Threads, TheAffinityMaskBoundsTheThreadsOfTheRun) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &mine)) cpus.push_back(c);
  for (std::size_t n : {std::size_t{1}, std::size_t{2}}) {
    if (cpus.size() < n) continue;
    const int status = in_child([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t k = 0; k < n; ++k) CPU_SET(cpus[k], &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) return 4;
      unsetenv("OMP_NUM_THREADS");
      if (worker_threads() != static_cast<int>(n)) return 5;
      RunPool pool(worker_threads());
      pool.start([](int, int) {}, 16, 16);
      pool.wait_all();
      if (pool.size() > static_cast<int>(n)) return 6;
      setenv("OMP_NUM_THREADS", "15", 1);
      return worker_threads() == 15 ? 0 : 7;
    });
    EXPECT_EQ(status, 0) << n << " cores";
  }
}

// Cheap indices get few threads and claims of several; costly ones every
// thread, one index a claim; a job too small to be worth a thread runs on
// the caller. (Costs in microseconds: an index on a pool thread, and the
// caller's ordered part of it.)
TEST(JobPlan, ThreadsAndClaimsFollowTheCostOfAnIndex) {
  struct Case {
    const char* what;
    double index_us, caller_us;
    int count, max_threads, cores;
    int min_threads, max_threads_used, min_chunk, max_chunk;
  } cases[] = {
      {"points cheaper than their records", 2.0, 4.0, 20000, 15, 15, 1, 2, 1, 1000},
      {"cheap points", 10.0, 4.0, 20000, 15, 15, 2, 4, 2, 1000},
      {"cheap points, two cores", 10.0, 4.0, 20000, 15, 2, 1, 1, 1, 1},
      {"points of order 100", 300.0, 4.0, 15000, 15, 15, 15, 15, 1, 1},
      {"points of order 100, two cores", 300.0, 4.0, 15000, 2, 2, 2, 2, 1, 1},
      {"a few large points", 30000.0, 4.0, 31, 15, 15, 15, 15, 1, 1},
      {"thirteen small points", 70.0, 4.0, 13, 15, 15, 1, 1, 1, 1},
      {"one thread allowed", 30000.0, 4.0, 31, 1, 15, 1, 1, 1, 1},
      {"one point", 1e6, 4.0, 1, 15, 15, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    const JobPlan p = plan_job(c.index_us, c.caller_us, c.count, c.max_threads, c.cores);
    EXPECT_GE(p.threads, c.min_threads) << c.what;
    EXPECT_LE(p.threads, c.max_threads_used) << c.what;
    if (p.threads > 1) {
      EXPECT_GE(p.chunk, c.min_chunk) << c.what;
      EXPECT_LE(p.chunk, c.max_chunk) << c.what;
      // Room for a few claims of every thread, and never more than the job.
      EXPECT_GE(p.window, std::min(c.count, 2 * p.threads * p.chunk)) << c.what;
      EXPECT_LE(p.window, c.count) << c.what;
    }
  }
}

// The points of a supercell: no more workers than half the memory holds
// matrices for, and a pass of a few points one point at a time on every
// core, while the pool's rounds would take longer than the points one after
// another at their speed on every core.
TEST(JobPlan, LargePointsTakeTheWorkersTheMemoryHolds) {
  constexpr std::size_t MB = std::size_t{1} << 20, GB = MB << 10;
  struct Case {
    const char* what;
    int planned, count, cores;  // the threads of the plan by cost alone
    std::size_t memory, matrix;
    int threads;
    bool one_at_a_time;
  } cases[] = {
      {"two points of order 8000", 2, 2, 15, 24 * GB, 512 * MB, 1, true},
      {"sixteen points of order 4000: two rounds of eight", 15, 16, 15, 24 * GB, 128 * MB, 8, false},
      {"thirty points: two rounds of fifteen", 15, 30, 15, 24 * GB, 128 * MB, 15, false},
      {"seven points, one round", 7, 7, 15, 24 * GB, 128 * MB, 7, false},
      {"four points, one round", 4, 4, 15, 24 * GB, 128 * MB, 1, true},
      {"eight gigabytes: nine workers", 15, 99, 15, 8 * GB, 512 * MB, 9, false},
      {"a gigabyte: two workers are slower than every core", 15, 100, 15, GB, 512 * MB, 1, true},
      {"room for no second matrix", 15, 100, 15, 100 * MB, 512 * MB, 1, true},
      {"one core", 1, 2, 1, 24 * GB, 512 * MB, 1, false},
  };
  for (const Case& c : cases) {
    const JobPlan plan{c.planned, 1, std::min(c.count, 4 * c.planned + 16)};
    const LargePlan p = plan_large_job(plan, c.count, c.cores, c.memory, c.matrix);
    EXPECT_EQ(p.job.threads, c.threads) << c.what;
    EXPECT_EQ(p.one_at_a_time, c.one_at_a_time) << c.what;
    if (p.job.threads > 1) {
      EXPECT_LE(p.job.window, c.count) << c.what;
      EXPECT_GE(p.job.window, std::min(c.count, 2 * p.job.threads)) << c.what;
      EXPECT_LE((p.job.threads - 1) * c.matrix, c.memory / 2) << c.what;
    }
  }
  // The speed of one point on t threads grows with t and levels off.
  EXPECT_DOUBLE_EQ(cut_speedup(1), 1.0);
  EXPECT_GT(cut_speedup(4), 2.5);
  EXPECT_LT(cut_speedup(1000), 1 / 0.15);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In a child whose address space has room for a thread or two but not for
// eight stacks: the start ends with the shortage of memory (which main turns
// into its one line), and the pool ends without waiting for a thread that
// never existed (a hang is killed by the alarm).
TEST(RunPool, AThreadThatCannotStartStopsTheRun) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    if (!leave_address_room(5u << 20)) _exit(4);
    try {
      RunPool pool(8);
      const RunPool::Task task = [](int, int) {};
      pool.start(task, 8, 8);
      _exit(5);  // eight 2 MB stacks in 5 MB: it should not have started
    } catch (const std::bad_alloc&) {
      _exit(0);
    } catch (const Stop& s) {
      _exit(6);
    }
  }
  int ws = 0;
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  ASSERT_TRUE(WIFEXITED(ws)) << "killed by signal " << WTERMSIG(ws) << " (14: it hung)";
  EXPECT_EQ(WEXITSTATUS(ws), 0);
}
#endif

}  // namespace
}  // namespace lumband
