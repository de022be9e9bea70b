// A run that stops in the band loop while other points are still being
// solved on many threads: the stop waits for them before the run frees
// their scratch, so the run ends as a stop should (the one line, the
// status) and every file holds a prefix of what the whole run writes. (The
// suite also runs under the address sanitizer, which reports a point still
// solving into freed scratch.)
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "../deck_text.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

struct Stopped {
  int wait_status = 0;
  std::string out;  // standard output, read through a pipe
};

// Runs the program in w on 15 threads (or every core, when fewer) and sends it SIGINT once it has
// written after_lines lines to standard output (a line per point, each as it
// is written); standard error goes to .stderr.
Stopped interrupt_after(const Workdir& w, long after_lines) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const std::string err = (w.dir() / ".stderr").string();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(e, 2);
    if (chdir(w.dir().c_str()) != 0) _exit(126);
    setenv("OMP_NUM_THREADS", "15", 1);
    execl(LUMBAND_EXE, LUMBAND_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  Stopped s;
  char buf[4096];
  bool sent = false;
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    s.out.append(buf, static_cast<std::size_t>(n));
    if (!sent && std::count(s.out.begin(), s.out.end(), '\n') >= after_lines) sent = kill(pid, SIGINT) == 0;
  }
  close(fds[0]);
  waitpid(pid, &s.wait_status, 0);
  return s;
}

bool starts_with(const std::string& whole, const std::string& part) { return whole.compare(0, part.size(), part) == 0; }

TEST(PoolStop, ASignalInTheLoopWaitsForThePointsInFlight) {
  // Order 400, 13 points at each of 41 kz values in one queue: 533 points of
  // a few milliseconds, one on each thread in flight at any time.
  const std::string deck = DeckText().set(7, "400").set(5, "0.0 1.0 40").str();
  Workdir whole, stopped;
  const auto all = everything(run_deck(whole, deck));
  ASSERT_EQ(all.at("<status>"), "0");
  stopped.write("lumband.dat", deck);
  const Stopped s = interrupt_after(stopped, 100);  // some 90 points in
  ASSERT_TRUE(WIFSIGNALED(s.wait_status)) << "exit status " << WEXITSTATUS(s.wait_status)
                                          << " (86: the address sanitizer's report)\n"
                                          << read_file(stopped.dir() / ".stderr");
  EXPECT_EQ(WTERMSIG(s.wait_status), SIGINT);
  EXPECT_EQ(read_file(stopped.dir() / ".stderr"), " stopped by signal SIGINT\n");
  fs::remove(stopped.dir() / ".stderr");
  EXPECT_TRUE(starts_with(all.at("<stdout>"), s.out));
  EXPECT_LT(s.out.size(), all.at("<stdout>").size());  // stopped before the end
  for (const auto& e : fs::directory_iterator(stopped.dir())) {
    const std::string name = e.path().filename().string();
    if (name == "lumband.dat") continue;
    ASSERT_TRUE(all.count(name)) << name;
    EXPECT_TRUE(starts_with(all.at(name), read_file(e.path()))) << name;
  }
}

}  // namespace
}  // namespace lumband::testing
