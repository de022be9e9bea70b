// Whole runs at the limits of their surroundings: a mistyped thread count, an
// endless deck, a folder another run is writing in, a file-size limit, the
// signals that end a run, a scan killed between passes, and a console
// redirected to a file. Each ends as a user would expect: one line naming
// what happened, nothing written lost, a normal exit only on success.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "deck_text.hpp"
#include "fuzz/child_run.hpp"

namespace lumband::fuzz {
namespace {

namespace fs = std::filesystem;
using testing::DeckText;

constexpr double limit = 120;  // seconds; only catches a hang

int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

bool folder_holds_only_the_deck(const TempDir& dir) {
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename() != "lumband.dat") return false;
  return true;
}

// A run of a few seconds on one thread: 301 points of a TE problem of order 300.
std::string slow_deck() { return DeckText().set(4, "0 -1").set(6, "100").set(7, "300").str(); }

TEST(Limits, RefusedBeforeAnyFileIsTouched) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* err;
  } cases[] = {
      {"letters", {"OMP_NUM_THREADS=abc"}, " OMP_NUM_THREADS must be a positive integer, not \"abc\"\n"},
      {"zero", {"OMP_NUM_THREADS=0"}, " OMP_NUM_THREADS must be a positive integer, not \"0\"\n"},
      {"negative", {"OMP_NUM_THREADS=-1"}, " OMP_NUM_THREADS must be a positive integer, not \"-1\"\n"},
      {"trailing text", {"OMP_NUM_THREADS=4abc"}, " OMP_NUM_THREADS must be a positive integer, not \"4abc\"\n"},
      {"empty", {"OMP_NUM_THREADS="}, " OMP_NUM_THREADS must be a positive integer, not \"\"\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("lumband.dat", DeckText().str());
    const ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit, "", c.env);
    EXPECT_TRUE(r.exited && r.status == 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_TRUE(folder_holds_only_the_deck(dir)) << c.what;
  }
  {
    // An endless deck is refused, not read until memory runs out.
    TempDir dir;
    fs::create_symlink("/dev/zero", dir.path() / "lumband.dat");
    const ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit);
    EXPECT_TRUE(r.exited && r.status == 1);
    EXPECT_EQ(r.err, " cannot read lumband.dat: larger than 1 MB, which no deck is\n");
    EXPECT_TRUE(folder_holds_only_the_deck(dir));
  }
  {
    // The folder is locked by another run (here: this test, as a run would).
    TempDir dir;
    dir.write("lumband.dat", DeckText().str());
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit);
    close(fd);
    EXPECT_TRUE(r.exited && r.status == 1);
    EXPECT_EQ(r.err, " the folder " + fs::canonical(dir.path()).string() +
                         " is busy: another lumband run is writing there\n");
    EXPECT_TRUE(folder_holds_only_the_deck(dir));
    // With the lock released the same folder runs.
    EXPECT_EQ(run_child(LUMBAND_EXE, dir.path(), limit).status, 0);
  }
}

TEST(Limits, AThreadCountBeyondThePointsRunsAsOneWould) {
  TempDir a, b;
  a.write("lumband.dat", DeckText().str());
  b.write("lumband.dat", DeckText().str());
  const ChildResult one = run_child(LUMBAND_EXE, a.path(), limit, "", {"OMP_NUM_THREADS=1"});
  const ChildResult many = run_child(LUMBAND_EXE, b.path(), limit, "", {"OMP_NUM_THREADS=100000"});
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(slurp(b.path() / "lumband.out"), slurp(a.path() / "lumband.out"));
}

TEST(Limits, AFileSizeLimitIsAWriteError) {
  TempDir dir;
  dir.write("lumband.dat", DeckText().str());
  const ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit, "", {}, {{{RLIMIT_FSIZE, 1024}}, {}, {}});
  EXPECT_TRUE(r.exited && r.status == 1) << r.signal;
  EXPECT_EQ(r.err, " cannot write file lumband_gvec.out: File too large\n");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The arrays follow the deck, not the capacities: the square-rod example in
// 256 MB of address space, on one thread and on every core, writes what it
// writes without a limit.
TEST(Limits, TheSquareRodExampleRunsIn256MB) {
  const std::string deck = slurp(fs::path(LUMBAND_SOURCE_DIR) / "examples/square-rods/lumband.dat");
  TempDir free_dir;
  free_dir.write("lumband.dat", deck);
  ASSERT_EQ(run_child(LUMBAND_EXE, free_dir.path(), limit).status, 0);
  const unsigned cores = std::thread::hardware_concurrency();
  for (const std::string& threads : {std::string("1"), std::to_string(cores ? cores : 1)}) {
    TempDir dir;
    dir.write("lumband.dat", deck);
    const ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit, "", {"OMP_NUM_THREADS=" + threads},
                                    {{{RLIMIT_AS, 256u << 20}}, {}, {}});
    EXPECT_TRUE(r.exited && r.status == 0) << threads << " threads: " << r.err << r.signal;
    EXPECT_EQ(slurp(dir.path() / "lumband.out"), slurp(free_dir.path() / "lumband.out")) << threads;
  }
}
#endif

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// On every core, limits of address space from too little to enough, a
// quarter of a megabyte apart: the run ends as without the limit or with
// the line of the funnel, never by a signal, wherever its allocations meet
// the limit (the pool's threads, the BLAS setting itself up at its first
// call, the first phase of a point, the second).
TEST(Limits, TheSquareRodExampleOnEveryCoreUnderEveryLimit) {
  const std::string deck = slurp(fs::path(LUMBAND_SOURCE_DIR) / "examples/square-rods/lumband.dat");
  TempDir free_dir;
  free_dir.write("lumband.dat", deck);
  ASSERT_EQ(run_child(LUMBAND_EXE, free_dir.path(), limit).status, 0);
  const unsigned cores = std::thread::hardware_concurrency();
  const std::string threads = "OMP_NUM_THREADS=" + std::to_string(cores > 2 ? cores : 3);
  for (rlim_t kb = 44 << 10; kb <= 72 << 10; kb += 256) {
    TempDir dir;
    dir.write("lumband.dat", deck);
    const ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit, "", {threads}, {{{RLIMIT_AS, kb << 10}}, {}, {}});
    ASSERT_TRUE(r.exited) << kb << " kB: signal " << r.signal << " " << r.err;
    if (r.status == 0) {
      EXPECT_EQ(slurp(dir.path() / "lumband.out"), slurp(free_dir.path() / "lumband.out")) << kb << " kB";
    } else {
      EXPECT_EQ(r.status, 1) << kb << " kB";
      EXPECT_EQ(r.err, " not enough memory for the run: the system or a limit (ulimit -v) refused it\n") << kb << " kB";
    }
  }
}
#endif

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The normal-vector rule takes five more matrices and shares its products
// among threads of its own: under any limit of address space the run ends as
// without the limit or with the line of the funnel, never by a signal
// (order 401: the BLAS's panels and the rule's threaded products).
TEST(Limits, TheNormalRuleShortOfMemoryStopsWithItsLine) {
  const std::string deck = DeckText().set(4, "0 -1").set(7, "401").str();
  TempDir free_dir;
  free_dir.write("lumband.dat", deck);
  ChildControl rule;
  rule.args = {"--rule=normal"};
  ASSERT_EQ(run_child(LUMBAND_EXE, free_dir.path(), limit, "", {}, rule).status, 0);
  for (const char* threads : {"1", "4"})
    for (rlim_t mb : {40u, 60u, 80u, 100u, 120u, 160u, 240u}) {
      TempDir dir;
      dir.write("lumband.dat", deck);
      ChildControl c = rule;
      c.limits = {{RLIMIT_AS, mb << 20}};
      const ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit, "", {std::string("OMP_NUM_THREADS=") + threads}, c);
      ASSERT_TRUE(r.exited) << threads << " threads, " << mb << " MB: signal " << r.signal << " " << r.err;
      if (r.status == 0) {
        EXPECT_EQ(slurp(dir.path() / "lumband.out"), slurp(free_dir.path() / "lumband.out"));
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, " not enough memory for the run: the system or a limit (ulimit -v) refused it\n")
            << threads << " threads, " << mb << " MB";
      }
    }
}
#endif

// A signal in the middle of the path: the run ends by that signal, names it,
// and every point written to the console has its light-line record on disk,
// on one thread and with the pool solving points ahead of the console.
TEST(Limits, ASignalFlushesEveryFileAndEndsTheRunByIt) {
  for (const char* threads : {"1", "4", "15"}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(threads) + " threads");
      TempDir dir;
      dir.write("lumband.dat", slow_deck());
      const fs::path log = dir.path() / "console.log";
      bool sent = false;
      ChildControl c;
      c.watch = [&](pid_t pid, double) {
        if (!sent && fs::exists(log) && count_lines(slurp(log)) >= 6) {
          kill(pid, sig);
          sent = true;
        }
      };
      const ChildResult r =
          run_child(LUMBAND_EXE, dir.path(), limit, log.string(), {std::string("OMP_NUM_THREADS=") + threads}, c);
      ASSERT_TRUE(sent) << "the run ended before it was signalled";
      EXPECT_FALSE(r.exited) << sig;
      EXPECT_EQ(r.signal, sig);
      EXPECT_EQ(r.err, std::string(" stopped by signal SIG") + sigabbrev_np(sig) + "\n");
      const std::string out = slurp(log);
      // Two set-up lines of the dielectric stage, the filling fraction line, then one line a point.
      const int points = count_lines(out) - 3;
      EXPECT_GE(points, 1);
      EXPECT_EQ(count_lines(slurp(dir.path() / "lumband_ll.out")), points) << sig;
    }
  }
}

// Killed without a chance to flush, a scan keeps the gap records of the
// passes it finished.
TEST(Limits, AScanKilledBetweenPassesKeepsItsGapRecords) {
  TempDir dir;
  dir.write("lumband.dat", DeckText().set(7, "200").set(12, "1 0.1 0.4 6").str());
  bool killed = false;
  ChildControl c;
  c.watch = [&](pid_t pid, double) {
    if (!killed && fs::exists(dir.path() / "lumbd004.out")) {
      kill(pid, SIGKILL);
      killed = true;
    }
  };
  const ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit, "", {"OMP_NUM_THREADS=1"}, c);
  ASSERT_TRUE(killed);
  EXPECT_EQ(r.signal, SIGKILL);
  // Four header lines, then one record a finished pass (at least three).
  EXPECT_GE(count_lines(slurp(dir.path() / "lumband_gapwidth.out")), 4 + 3);
  EXPECT_GE(count_lines(slurp(dir.path() / "lumband_gapedge.out")), 4 + 3);
}

// A console redirected to a file gets each progress line as its point is
// done, not in bursts of a full buffer at a time.
TEST(Limits, ProgressReachesARedirectedConsoleAsItComes) {
  TempDir dir;
  dir.write("lumband.dat", slow_deck());
  const fs::path log = dir.path() / "console.log";
  std::uintmax_t first = 0;
  bool alive = false;
  ChildControl c;
  c.watch = [&](pid_t pid, double) {
    if (first == 0 && fs::exists(log) && (first = fs::file_size(log)) > 0) {
      alive = kill(pid, 0) == 0;
      kill(pid, SIGKILL);
    }
  };
  run_child(LUMBAND_EXE, dir.path(), limit, log.string(), {"OMP_NUM_THREADS=1"}, c);
  EXPECT_TRUE(alive) << "nothing reached the console before the run ended";
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, 4096u) << "the console arrived as a full buffer";
}

}  // namespace
}  // namespace lumband::fuzz
