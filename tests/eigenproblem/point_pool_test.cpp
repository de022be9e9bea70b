// The pool of the band loop: every point is solved once, threads start only
// when a job needs them, and a thread that cannot start stops the run
// instead of leaving the caller waiting for it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "eigenproblem/point_pool.hpp"
#include "model/stop.hpp"

namespace lumband {
namespace {

TEST(PointPool, SolvesEveryIndexOnceAndStartsNoMoreThreadsThanIndices) {
  PointPool pool(8);
  EXPECT_EQ(pool.size(), 0);
  std::vector<std::atomic<int>> hits(40);
  const PointPool::Task task = [&](int i, int) { ++hits[i]; };
  pool.start(task, 3);
  for (int i = 1; i <= 3; ++i) pool.wait_for(i);
  pool.wait_all();
  EXPECT_EQ(pool.size(), 3);
  pool.start(task, 39);
  pool.wait_all();
  EXPECT_EQ(pool.size(), 8);
  for (int i = 1; i <= 39; ++i) EXPECT_EQ(hits[i].load(), i <= 3 ? 2 : 1) << i;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In a child whose address space has room for a thread or two but not for
// eight stacks: the start stops with its message, and the pool ends without
// waiting for a thread that never existed (a hang is killed by the alarm).
TEST(PointPool, AThreadThatCannotStartStopsTheRun) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) _exit(3);
      std::fclose(f);
    }
    const rlim_t room = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (5u << 20);
    const rlimit rl{room, room};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(4);
    try {
      PointPool pool(8);
      const PointPool::Task task = [](int, int) {};
      pool.start(task, 8);
      _exit(5);  // eight 2 MB stacks in 5 MB: it should not have started
    } catch (const Stop& s) {
      _exit(s.message == " cannot start a thread of the run: Resource temporarily unavailable" ? 0 : 6);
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
