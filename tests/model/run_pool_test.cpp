// The pool of the run: every index and block is run once, threads start
// only when a job needs them, an index waits for its room in the window, and
// a thread that cannot start stops the run instead of leaving the caller
// waiting for it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "address_room.hpp"
#include "model/run_pool.hpp"
#include "model/stop.hpp"

namespace lumband {
namespace {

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
  // Blocks: the caller and at most seven pool threads, each block once.
  std::vector<std::atomic<int>> blocks(100);
  pool.for_blocks(100, [&](int b) { ++blocks[b]; });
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
