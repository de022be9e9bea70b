// One deck run by three MPI ranks: every file, the console and standard error
// exactly those of one process of the same program, whether the run ends
// well or stops; a stop met on any rank gives one line on standard error
// (written by rank 0) and exit status 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "deck_text.hpp"
#include "e2e/run_program.hpp"

namespace lumband::testing {
namespace {

// mpirun runs as root here only when told so; -q keeps its own banners off
// standard error (without it a rank's exit status 1 adds two boxes of text);
// no binding, so that each rank's threads may use any core.
const std::string allow_root = "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1";
const std::string mpirun_args = "-q --oversubscribe --bind-to none ";

std::string ranks_args(int n) { return mpirun_args + "-n " + std::to_string(n) + " '" + LUMBAND_EXE + "'"; }

// The deck run in two fresh folders, by one process and by n ranks.
struct Pair {
  Workdir a, b;
  RunResult one, many;
  explicit Pair(const std::string& deck, int n = 3, const std::string& threads = "OMP_NUM_THREADS=2") {
    a.write("lumband.dat", deck);
    b.write("lumband.dat", deck);
    one = a.run(LUMBAND_EXE, threads);
    many = b.run(LUMBAND_MPIEXEC, allow_root + " " + threads, ranks_args(n));
  }
};

std::string example(const std::string& name) {
  return read_file(fs::path(LUMBAND_SOURCE_DIR) / "examples" / name / "lumband.dat");
}

TEST(Ranks, EveryOutputIsThatOfOneProcess) {
  struct Case {
    const char* name;
    std::string deck;
  } cases[] = {
      {"kz sweep", DeckText().set(4, "-1 -1").set(5, "0.0 2.0 4").set(6, "3").set(7, "13").str()},
      // the selected point g = 10 ikz + 3 falls to ranks 2, 0, 1, 2, 0 in turn
      {"kz sweep with field maps",
       DeckText().set(4, "-1 -1").set(5, "0.0 2.0 4").set(6, "3").set(7, "13").set(8, "1 3 2").str()},
      {"scan", DeckText().set(12, "1 0.1 0.3 2").set(6, "3").str()},
      {"field-map example", example("field-map")},
      {"waveguide example", example("waveguide")},
      // ibsel beyond the even block of 21 plane waves along X-Gamma: the stop
      // of the selected point 9, which rank 2 solves
      {"stop in the loop", DeckText().set(4, "1 0").set(6, "8").set(7, "21").set(13, "21").set(8, "1 9 20").str()},
      // Gamma-K is no mirror of the two rods of a triangular cell: every rank
      // stops at the first point
      {"stop at the first point",
       DeckText().set(1, "2").set(2, "2 0.2 0 0 0").set(4, "0 0").set(7, "19").set(13, "13").str()},
      // every rank reads the deck, rank 0 alone writes its warning
      {"a decimal comma", DeckText().set(3, "8,9 1.0").str()},
  };
  for (const Case& c : cases) {
    const Pair p(c.deck);
    const auto a = everything(p.one);
    const auto b = everything(p.many);
    EXPECT_EQ(a, b) << c.name;
    EXPECT_GT(a.size(), 10u) << c.name;  // the files were there to compare
  }
}

// One rank is the plain program; two leave one worker, five more ranks than
// the path of one point has points.
TEST(Ranks, AnyNumberOfRanksWritesTheSame) {
  const std::string deck = DeckText().set(4, "0 -1").set(6, "0").str();  // one path point
  for (int n : {1, 2, 5}) {
    const Pair p(deck, n, "OMP_NUM_THREADS=1");
    EXPECT_EQ(everything(p.one), everything(p.many)) << n << " ranks";
  }
}

// The program built with MPI, run alone, is the default program: the same
// records and console (MPI adds nothing to them).
TEST(Ranks, OneProcessOfTheMpiBuildIsTheDefaultProgram) {
  const std::string plain = LUMBAND_PLAIN_EXE;
  if (plain.empty()) GTEST_SKIP() << "no default build given (-DLUMBAND_PLAIN_EXE)";
  for (const char* name : {"field-map", "off-plane"}) {
    Workdir a, b;
    a.write("lumband.dat", example(name));
    b.write("lumband.dat", example(name));
    const auto x = everything(a.run(plain, "OMP_NUM_THREADS=2"));
    const auto y = everything(b.run(LUMBAND_EXE, "OMP_NUM_THREADS=2"));
    EXPECT_EQ(x, y) << name;
    EXPECT_EQ(x.at("<status>"), "0") << name;
  }
}

TEST(Ranks, ARefusedDeckGivesOneLineAndStatusOne) {
  struct Case {
    const char* name;
    std::string deck;
    const char* line;
  } cases[] = {
      {"npw beyond the capacity", DeckText().set(7, "5000").str(), " npw>maxpw: line 7 asks for 5000 plane waves, at most 1000\n"},
      {"a token that is no number", DeckText().set(3, "8.9 one").str(),
       " error reading lumband.dat line 3: \"one\" is not a real number\n"},
      {"no deck at all", "", " cannot open lumband.dat: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    Workdir w;
    if (!c.deck.empty()) w.write("lumband.dat", c.deck);
    const RunResult r = w.run(LUMBAND_MPIEXEC, allow_root + " OMP_NUM_THREADS=2", ranks_args(3));
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.line) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

// A stop that only another rank meets reaches rank 0 as a message: here the
// other ranks get a thread count they refuse, rank 0 a good one.
TEST(Ranks, AStopOnAnotherRankEndsTheRunWithItsLine) {
  Workdir w;
  w.write("lumband.dat", DeckText().set(6, "30").str());
  const std::string exe = std::string("'") + LUMBAND_EXE + "'";
  const RunResult r = w.run(LUMBAND_MPIEXEC, allow_root,
                            mpirun_args + "-n 1 env OMP_NUM_THREADS=2 " + exe + " : -n 2 env OMP_NUM_THREADS=x " + exe);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " OMP_NUM_THREADS must be a positive integer, not \"x\": a count of threads from 1 to 2147483647, "
                   "such as 4, or unset for every core\n");
  EXPECT_TRUE(r.has("lumband.out"));  // rank 0 had begun
}

// mpirun passes a SIGINT on to every rank as SIGTERM: rank 0 names it, once,
// and mpirun ends with status 1 (it does so whenever it was signalled itself).
TEST(Ranks, ASignalEndsEveryRankWithOneLine) {
  Workdir w;
  w.write("lumband.dat", DeckText().set(4, "-1 -1").set(5, "0.0 2.0 200").set(6, "30").set(7, "150").str());
  const std::string cmd = "cd '" + w.dir().string() + "' && exec env " + allow_root + " OMP_NUM_THREADS=1 '" +
                          LUMBAND_MPIEXEC + "' " + ranks_args(3) + " > .stdout 2> .stderr";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The first progress line says that every rank is in the band loop.
  for (int i = 0; i < 600 && read_file(w.dir() / ".stdout").find('\n') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file(w.dir() / ".stderr"), " stopped by signal SIGTERM\n");
  // What rank 0 wrote reached the files: the light line of the points done.
  EXPECT_NE(read_file(w.dir() / "lumband_ll.out"), "");
}

}  // namespace
}  // namespace lumband::testing
