// Whole runs at the limits of their surroundings: a mistyped thread count, an
// oversized deck, a folder another run is writing in, a file-size limit, the
// signals that end a run, a scan killed between passes, and a console
// redirected to a file. Each ends as a user would expect: one line naming
// what happened, nothing written lost, a normal exit only on success.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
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
    const char* value;
  } cases[] = {
      {"letters", {"OMP_NUM_THREADS=abc"}, "abc"},
      {"zero", {"OMP_NUM_THREADS=0"}, "0"},
      {"negative", {"OMP_NUM_THREADS=-1"}, "-1"},
      {"trailing text", {"OMP_NUM_THREADS=4abc"}, "4abc"},
      {"empty", {"OMP_NUM_THREADS="}, ""},
  };
  const std::string range = ": a count of threads from 1 to 2147483647, such as 4, or unset for every core\n";
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("lumband.dat", DeckText().str());
    const ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit, "", c.env);
    EXPECT_TRUE(r.exited && r.status == 1) << c.what;
    EXPECT_EQ(r.err, " OMP_NUM_THREADS must be a positive integer, not \"" + std::string(c.value) + "\"" + range) << c.what;
    EXPECT_TRUE(folder_holds_only_the_deck(dir)) << c.what;
  }
  {
    // A deck beyond any deck's size is refused, not read until memory runs out.
    TempDir dir;
    dir.write("lumband.dat", DeckText().str() + std::string(1 << 20, ' '));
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
// Limits of address space from too little to enough, a quarter of a megabyte
// apart: the run ends as without the limit or with the line of the funnel,
// never by a signal, wherever its allocations meet the limit (the pool's
// threads, the BLAS setting itself up at its first call, the first phase of
// a point, the second, and under the normal-vector rule the BLAS's buffers
// at the rule's first product, which is small in these examples and runs on
// the calling thread). The square-rod example on every core; its TE twin
// under the rule on one thread and on every core, over ranges that grow with
// the threads as the run's needs do (measured on 15 cores: the BLAS aborted
// the rule between 31 and 48 MB on one thread and between 60 and 77 MB on
// fifteen; the run gets through from 52 and 84 MB).
TEST(Limits, TheSquareRodExamplesUnderEveryLimit) {
  const unsigned cores = std::thread::hardware_concurrency();
  const rlim_t all = cores > 2 ? cores : 3;
  struct Case {
    const char* example;
    const char* rule;  // empty: the default
    rlim_t threads;
    rlim_t from_mb, to_mb;
  } cases[] = {
      {"square-rods", "", all, 44, 72},
      {"square-rods-te", "--rule=normal", 1, 24, 56},
      {"square-rods-te", "--rule=normal", all, 24 + 2 * (all - 1), 56 + 3 * (all - 1)},
  };
  for (const Case& c : cases) {
    const std::string threads = std::to_string(c.threads);
    const std::string what = std::string(c.example) + " " + c.rule + " on " + threads + " threads";
    const std::string deck = slurp(fs::path(LUMBAND_SOURCE_DIR) / "examples" / c.example / "lumband.dat");
    ChildControl control;
    if (*c.rule) control.args = {c.rule};
    TempDir free_dir;
    free_dir.write("lumband.dat", deck);
    ASSERT_EQ(run_child(LUMBAND_EXE, free_dir.path(), limit, "", {}, control).status, 0) << what;
    const std::string expected = slurp(free_dir.path() / "lumband.out");
    std::vector<rlim_t> kbs;
    for (rlim_t kb = c.from_mb << 10; kb <= c.to_mb << 10; kb += 256) kbs.push_back(kb);
    // Four children at a time: each is short, and the limits are independent.
    struct Outcome {
      ChildResult r;
      std::string out;
    };
    std::vector<Outcome> outcomes(kbs.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t k; (k = next++) < kbs.size();) {
        TempDir dir;
        dir.write("lumband.dat", deck);
        ChildControl limited = control;
        limited.limits = {{RLIMIT_AS, kbs[k] << 10}};
        outcomes[k].r = run_child(LUMBAND_EXE, dir.path(), limit, "", {"OMP_NUM_THREADS=" + threads}, limited);
        if (outcomes[k].r.exited && outcomes[k].r.status == 0) outcomes[k].out = slurp(dir.path() / "lumband.out");
      }
    };
    std::vector<std::thread> runners;
    for (int t = 0; t < 4; ++t) runners.emplace_back(work);
    for (std::thread& t : runners) t.join();
    int ran = 0;
    for (std::size_t k = 0; k < kbs.size(); ++k) {
      const ChildResult& r = outcomes[k].r;
      const std::string at = what + ", " + std::to_string(kbs[k]) + " kB";
      ASSERT_TRUE(r.exited) << at << ": signal " << r.signal << " " << r.err;
      if (r.status == 0) {
        ++ran;
        EXPECT_EQ(outcomes[k].out, expected) << at;
      } else {
        EXPECT_EQ(r.status, 1) << at;
        EXPECT_EQ(r.err, " not enough memory for the run: the system or a limit (ulimit -v) refused it\n") << at;
      }
    }
    // The range reaches the limits under which the run gets through.
    EXPECT_GT(ran, 0) << what;
  }
}
#endif

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under a small stack limit (ulimit -s 80, the main thread's stack; the pool
// gives its threads stacks of its own) the run ends as without the limit or
// with the memory line, never by a signal: what grows with the plane waves
// lives on the heap, the matrix's table of plane-wave terms included. (The
// sanitizers' frames are larger than a release build's.)
TEST(Limits, ASmallStackOfTheMainThreadIsEnough) {
  const unsigned cores = std::thread::hardware_concurrency();
  const std::string all = std::to_string(cores > 2 ? cores : 3);
  struct Case {
    const char* what;
    std::string deck;
    const char* rule;
  } cases[] = {
      {"TE", slurp(fs::path(LUMBAND_SOURCE_DIR) / "examples/square-rods-te/lumband.dat"), ""},
      {"TE, normal rule", slurp(fs::path(LUMBAND_SOURCE_DIR) / "examples/square-rods-te/lumband.dat"), "--rule=normal"},
      {"coupled with field maps, normal rule",
       DeckText().set(4, "-1 -1").set(5, "0.5 0.5 0").set(7, "101").set(8, "1 3 2").str(), "--rule=normal"},
  };
  for (const Case& c : cases) {
    ChildControl control;
    if (*c.rule) control.args = {c.rule};
    TempDir free_dir;
    free_dir.write("lumband.dat", c.deck);
    ASSERT_EQ(run_child(LUMBAND_EXE, free_dir.path(), limit, "", {}, control).status, 0) << c.what;
    control.limits = {{RLIMIT_STACK, 80u << 10}};
    for (const std::string& threads : {std::string("1"), all}) {
      TempDir dir;
      dir.write("lumband.dat", c.deck);
      const ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit, "", {"OMP_NUM_THREADS=" + threads}, control);
      ASSERT_TRUE(r.exited) << c.what << ", " << threads << " threads: signal " << r.signal << " " << r.err;
      if (r.status == 0) {
        EXPECT_EQ(slurp(dir.path() / "lumband.out"), slurp(free_dir.path() / "lumband.out")) << c.what;
        EXPECT_EQ(slurp(dir.path() / "lumband_map18.out"), slurp(free_dir.path() / "lumband_map18.out")) << c.what;
      } else {
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, " not enough memory for the run: the system or a limit (ulimit -v) refused it\n") << c.what;
      }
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
