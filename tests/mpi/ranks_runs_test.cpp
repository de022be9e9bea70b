// One deck run by three MPI ranks: every file, the console and standard error
// exactly those of one process of the same program, whether the run ends
// well or stops; a stop met on any rank gives one line on standard error
// (written by rank 0) and exit status 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "deck_text.hpp"
#include "e2e/run_program.hpp"
#include "fuzz/child_run.hpp"

namespace lumband::testing {
namespace {

// mpirun runs as root here only when told so; -q keeps its own banners off
// standard error (without it a rank's exit status 1 adds two boxes of text);
// no binding, so that each rank's threads may use any core.
const std::string allow_root = "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1";
const std::string mpirun_args = "-q --oversubscribe --bind-to none ";

std::string ranks_args(int n) { return mpirun_args + "-n " + std::to_string(n) + " '" + LUMBAND_EXE + "'"; }
const std::string exe = std::string("'") + LUMBAND_EXE + "'";

// mpirun with these arguments in the folder of w, ended (status 124) when it
// runs past a bound far beyond what any of these runs takes: a hang fails
// the test instead of holding it.
RunResult mpirun(const Workdir& w, const std::string& env, const std::string& args) {
  return w.run("timeout", allow_root + (env.empty() ? "" : " " + env),
               "-k 10 120 '" + std::string(LUMBAND_MPIEXEC) + "' " + args);
}

// The deck run in two fresh folders, by one process and by n ranks.
struct Pair {
  Workdir a, b;
  RunResult one, many;
  explicit Pair(const std::string& deck, int n = 3, const std::string& threads = "OMP_NUM_THREADS=2") {
    a.write("lumband.dat", deck);
    b.write("lumband.dat", deck);
    one = a.run(LUMBAND_EXE, threads);
    many = mpirun(b, threads, ranks_args(n));
  }
};

// The names of the outputs (files, console, status) in which two runs differ.
std::string differing(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string names;
  for (const auto& [name, text] : a)
    if (!b.contains(name) || b.at(name) != text) names += " " + name;
  for (const auto& [name, text] : b)
    if (!a.contains(name)) names += " " + name;
  return names;
}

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

// The JSON file is rank 0's, with the field maps of points other ranks
// solved: the same file as one process writes, beside the same records.
TEST(Ranks, TheJsonFileIsThatOfOneProcess) {
  const std::string decks[] = {
      DeckText().set(4, "-1 -1").set(5, "0.0 2.0 4").set(6, "3").set(7, "13").set(8, "1 3 2").str(),
      DeckText().set(12, "1 0.1 0.3 2").set(6, "3").str(),
  };
  for (const std::string& deck : decks) {
    Workdir a, b;
    a.write("lumband.dat", deck);
    b.write("lumband.dat", deck);
    const auto one = everything(a.run(LUMBAND_EXE, "OMP_NUM_THREADS=2", "--json=run.json"));
    const auto many = everything(mpirun(b, "OMP_NUM_THREADS=2", ranks_args(3) + " --json=run.json"));
    EXPECT_EQ(differing(one, many), "") << deck;
    ASSERT_TRUE(one.contains("run.json"));
    EXPECT_NE(one.at("run.json").find("\"complete\": true"), std::string::npos);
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
    const RunResult r = mpirun(w, "OMP_NUM_THREADS=2", ranks_args(3));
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
  const RunResult r =
      mpirun(w, "", mpirun_args + "-n 1 env OMP_NUM_THREADS=2 " + exe + " : -n 2 env OMP_NUM_THREADS=x " + exe);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " OMP_NUM_THREADS must be a positive integer, not \"x\": a count of threads from 1 to 2147483647, "
                   "such as 4, or unset for every core\n");
  EXPECT_TRUE(r.has("lumband.out"));  // rank 0 had begun
}

// mpirun passes a SIGINT on to every rank as SIGTERM one second later, and
// kills them a second after that; from the SIGINT on it no longer reads the
// pseudo-terminal that is their standard output. Rank 0 names the signal,
// once, and flushes its files in that second, although its console writes
// stopped at the full terminal (points of order 80 fill it in milliseconds,
// also on a loaded machine); mpirun ends with status 1 (it does so whenever
// it was signalled itself).
TEST(Ranks, ASignalEndsEveryRankWithOneLine) {
  const std::string deck = DeckText().set(4, "-1 -1").set(5, "0.0 2.0 200").set(6, "100").set(7, "40").str();
  for (const char* threads : {"OMP_NUM_THREADS=1", "OMP_NUM_THREADS=3"}) {
    Workdir w;
    w.write("lumband.dat", deck);
    const std::string cmd = "cd '" + w.dir().string() + "' && exec env " + allow_root + " " + threads + " '" +
                            LUMBAND_MPIEXEC + "' " + ranks_args(3) + " > .stdout 2> .stderr";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The first point's line says that every rank is in the band loop.
    for (int i = 0; i < 1200 && read_file(w.dir() / ".stdout").find("    80\n") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGINT);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1200 && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << threads << ": mpirun still there a minute after the signal";
    EXPECT_TRUE(WIFEXITED(status)) << threads;
    EXPECT_EQ(WEXITSTATUS(status), 1) << threads;
    EXPECT_EQ(read_file(w.dir() / ".stderr"), " stopped by signal SIGTERM\n") << threads;
    // What rank 0 wrote reached the files: the light line of the points
    // done, to its last line.
    const std::string ll = read_file(w.dir() / "lumband_ll.out");
    EXPECT_NE(ll, "") << threads;
    EXPECT_EQ(ll.back(), '\n') << threads;
  }
}

// A rank that a memory limit leaves without its shared-memory transport
// drops what rank 0 sends it and still reaches rank 0: the first exchange
// finds it within its bound, and the run ends with one line and status 1
// instead of both ranks waiting for good.
TEST(Ranks, ARankThatRankZeroCannotReachStopsTheRunWithOneLine) {
  Workdir w;
  w.write("lumband.dat", DeckText().str());
  const RunResult r = mpirun(w, "OMP_NUM_THREADS=1",
                             mpirun_args + "-n 1 " + exe + " : -n 1 bash -c 'ulimit -v 100000; exec " + exe + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            " no message between rank 0 and rank 1 within 20 s: MPI's transport between them fails (a memory limit "
            "on that rank, ulimit -v, is one cause)\n");
}

// The options of the command line travel with the deck: every rank computes
// with rank 0's Fourier rule, whatever its own command line says, so the
// records are those of one process with rank 0's rule (TE, where the rules
// differ).
TEST(Ranks, EveryRankTakesTheOptionsOfRankZero) {
  const std::string deck = DeckText().set(4, "0 -1").set(6, "3").set(7, "21").str();
  // (--group-velocity also sends every point's velocities to rank 0)
  for (const std::string rule : {"--rule=normal", "--rule=inverse", "--group-velocity"}) {
    const std::string other = rule == "--rule=inverse" ? "--rule=normal" : "";
    Workdir a, b;
    a.write("lumband.dat", deck);
    b.write("lumband.dat", deck);
    const auto one = everything(a.run(LUMBAND_EXE, "OMP_NUM_THREADS=1", rule));
    const auto mixed = everything(
        mpirun(b, "OMP_NUM_THREADS=1", mpirun_args + "-n 1 " + exe + " " + rule + " : -n 2 " + exe + " " + other));
    EXPECT_EQ(differing(one, mixed), "") << rule;
    EXPECT_EQ(one.at("<status>"), "0") << rule;
  }
}

// Only rank 0 reads the cell file; the others take its text with the deck,
// whatever their own command line names: here a file they do not have. The
// ellipse off the origin leaves the cell without a centre of inversion, so
// the ranks solve the real form too.
TEST(Ranks, EveryRankTakesTheCellFileOfRankZero) {
  const std::string deck = DeckText().set(4, "0 -1").set(6, "3").set(7, "21").set(8, "1 2 2").str();
  const std::string cell =
      "[lattice]\na1 = [1.0, 0.0]\na2 = [0.0, 1.0]\nbackground = 1.0\n"
      "[[shape]]\ntype = \"ellipse\"\ncenter = [0.1, 0.05]\nsemi_axes = [0.3, 0.15]\nangle = 25.0\neps = 8.9\n";
  Workdir a, b;
  for (const Workdir* w : {&a, &b}) {
    w->write("lumband.dat", deck);
    w->write("c.toml", cell);
  }
  const auto one = everything(a.run(LUMBAND_EXE, "OMP_NUM_THREADS=1", "--cell=c.toml"));
  const auto many = everything(mpirun(b, "OMP_NUM_THREADS=1",
                                      mpirun_args + "-n 1 " + exe + " --cell=c.toml : -n 2 " + exe + " --cell=none.toml"));
  EXPECT_EQ(differing(one, many), "");
  EXPECT_EQ(one.at("<status>"), "0") << one.at("<stderr>");
  EXPECT_TRUE(one.contains("lumband_map18.out"));
}

// --dos on rank 0's command line, another grid on the others': every rank
// counts rank 0's grid, and the density of states (every pass and kz value)
// is that of one process.
TEST(Ranks, TheDensityOfStatesIsThatOfOneProcess) {
  const std::string deck = DeckText().set(4, "-1 -1").set(5, "0.0 1.5 1").set(12, "1 0.15 0.25 1").str();
  Workdir a, b;
  a.write("lumband.dat", deck);
  b.write("lumband.dat", deck);
  const auto one = everything(a.run(LUMBAND_EXE, "OMP_NUM_THREADS=2", "--dos=8"));
  const auto mixed = everything(
      mpirun(b, "OMP_NUM_THREADS=2", mpirun_args + "-n 1 " + exe + " --dos=8 : -n 2 " + exe + " --dos=3"));
  EXPECT_EQ(differing(one, mixed), "");
  EXPECT_EQ(one.at("<status>"), "0");
  EXPECT_TRUE(one.contains("lumband_dos.out"));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The program of this build alone, at limits of address space from where
// its libraries fit (`lumband --version` gets through) to where MPI_Init
// needs more: the start of the ranks ends with the memory line and status 1,
// never a signal (it aborted or crashed on its first refused allocation);
// past that MPI_Init's own failure, also with status 1.
TEST(Ranks, TheStartWithAlmostNoMemoryEndsWithTheMemoryLine) {
  fuzz::TempDir dir;
  dir.write("lumband.dat", DeckText().str());
  int memory_lines = 0;
  for (rlim_t kb = 18 << 10; kb <= 26 << 10; kb += 32) {
    fuzz::ChildControl c;
    c.limits = {{RLIMIT_AS, kb << 10}};
    // Where not even the libraries fit, the dynamic loader refuses or crashes.
    fuzz::ChildControl version = c;
    version.args = {"--version"};
    const fuzz::ChildResult v = fuzz::run_child(LUMBAND_EXE, dir.path(), 60, "", {}, version);
    if (!v.exited || v.status != 0) continue;
    const fuzz::ChildResult r = fuzz::run_child(LUMBAND_EXE, dir.path(), 60, "", {}, c);
    ASSERT_TRUE(r.exited) << kb << " kB: signal " << r.signal << ": " << r.err;
    EXPECT_EQ(r.status, 1) << kb << " kB: " << r.err;
    if (r.err.starts_with(" not enough memory")) {
      EXPECT_EQ(r.err, " not enough memory for the run: the system or a limit (ulimit -v) refused it\n") << kb;
      ++memory_lines;
    }
  }
  EXPECT_GT(memory_lines, 0) << "no limit of the range reached the start of the ranks";
}
#endif

}  // namespace
}  // namespace lumband::testing
