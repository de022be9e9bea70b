// The band loop solves points on several threads; every file and console
// line must be exactly what one thread writes, also when the run stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "../deck_text.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

TEST(Threads, EveryOutputIsTheSameWithOneThreadOrMany) {
  struct Case {
    const char* name;
    DeckText deck;
  } cases[] = {
      {"scan", DeckText().set(12, "1 0.1 0.3 2").set(6, "3")},
      {"kz sweep", DeckText().set(4, "-1 -1").set(5, "0.0 2.0 3").set(6, "3").set(7, "13")},
      // The selected point of each kz value writes the same eigenvectors.
      {"kz sweep with field maps", DeckText().set(4, "-1 -1").set(5, "0.0 2.0 3").set(7, "13").set(8, "1 2 2")},
      {"scan of kz sweeps", DeckText().set(12, "1 0.1 0.3 1").set(5, "0.0 1.0 2").set(4, "-1 -1").set(7, "13")},
      {"split with field maps", DeckText().set(4, "1 0").set(7, "21").set(13, "21").set(8, "1 4 2")},
      {"field maps", DeckText().set(8, "1 7 1").set(6, "4")},
      // ibsel beyond the even block of 21 plane waves along X-Gamma, at point 4
      {"stop in the loop", DeckText().set(4, "1 0").set(7, "21").set(13, "21").set(8, "1 4 20")},
      {"stop at the first point", DeckText().set(4, "1 0").set(7, "21").set(13, "21").set(8, "1 1 20")},
  };
  const std::string all = std::to_string(std::max(2u, std::thread::hardware_concurrency()));
  for (const Case& c : cases) {
    Workdir one;
    one.write("lumband.dat", c.deck.str());
    const auto a = everything(one.run(LUMBAND_EXE, "OMP_NUM_THREADS=1"));
    EXPECT_GT(a.size(), 10u) << c.name;
    // These points are cheap enough for one thread: the plan of the pass is
    // forced, one point a claim and three.
    for (const std::string& threads : {std::string("2"), std::string("5"), all})
      for (const char* chunk : {",1", ",3"}) {
        Workdir many;
        many.write("lumband.dat", c.deck.str());
        const auto b =
            everything(many.run(LUMBAND_EXE, "OMP_NUM_THREADS=" + threads + " LUMBAND_JOB_PLAN=" + threads + chunk));
        EXPECT_EQ(a, b) << c.name << ", " << threads << " threads, chunk" << chunk;
      }
  }
}

// The runs above stay below order 400, where the dielectric stage and the
// solver take their threaded and blocked paths: at 401 plane waves the
// Cholesky factorisation and inverse run in tiles on the pool, the rule's
// products in blocks on the pool, and the eigensolver reduces in panels on
// the BLAS and accumulates its reflections in blocks (order 401 in TE, 802
// coupled); a scan makes the next pass's matrices on the calling thread
// while the pool solves the points. Every file, the zero mode at Gamma and
// the field maps of the selected point included, is the same on any number
// of threads: a build computes the same bits whatever the thread count.
TEST(Threads, LargeRunsUnderTheNormalRuleAreTheSameOnAnyNumberOfThreads) {
  struct Case {
    const char* name;
    DeckText deck;
  } cases[] = {
      {"TE scan, field maps at Gamma",
       DeckText().set(4, "0 -1").set(6, "2").set(7, "401").set(8, "1 1 2").set(10, "0.0 1.0 0.0 1.0 4")
           .set(12, "1 0.2 0.25 1")},
      {"coupled scan, field maps at X",
       DeckText().set(4, "-1 -1").set(5, "0.5 0.5 0").set(6, "1").set(7, "401").set(8, "1 2 2")
           .set(10, "0.0 1.0 0.0 1.0 4").set(12, "1 0.2 0.25 1")},
  };
  // Four, fifteen (more blocks than threads and the other way round, on any
  // machine) and every core.
  std::vector<std::string> counts{"4", "15"};
  const std::string all = std::to_string(std::max(2u, std::thread::hardware_concurrency()));
  if (all != "4" && all != "15") counts.push_back(all);
  for (const Case& c : cases) {
    Workdir one;
    one.write("lumband.dat", c.deck.str());
    const auto a = everything(one.run(LUMBAND_EXE, "OMP_NUM_THREADS=1", "--rule=normal"));
    ASSERT_EQ(a.at("<status>"), "0") << c.name << a.at("<stderr>");
    EXPECT_TRUE(a.count("lumbd002.out") && a.count("lumband_map18.out")) << c.name;
    for (const std::string& threads : counts) {
      Workdir many;
      many.write("lumband.dat", c.deck.str());
      EXPECT_EQ(everything(many.run(LUMBAND_EXE, "OMP_NUM_THREADS=" + threads, "--rule=normal")), a)
          << c.name << ", " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace lumband::testing

namespace lumband::testing {
namespace {

TEST(Threads, FieldMapsLeaveTheBandTablesAsTheyAre) {
  // With eigenvectors the selected point is solved with its vectors and all
  // others for values only; every band file must be that of a values-only run.
  for (const char* l4 : {"1 -1", "0 0", "-1 -1"}) {
    DeckText deck = DeckText().set(4, l4).set(7, "21");
    if (std::string(l4) == "0 0") deck.set(13, "21");
    Workdir a, b;
    RunResult values = run_deck(a, deck.str());
    RunResult vectors = run_deck(b, deck.set(8, "1 3 2").str());
    ASSERT_EQ(values.status, 0) << values.err;
    ASSERT_EQ(vectors.status, 0) << vectors.err;
    for (const char* f : {"lumband.out", "lumband_gapwidth.out", "lumband_gapedge.out", "lumband_ll.out",
                          "lumband_refrindex.out"})
      EXPECT_EQ(values.file(f), vectors.file(f)) << l4 << " " << f;
    EXPECT_TRUE(vectors.has("lumband_map18.out"));
  }
}

}  // namespace
}  // namespace lumband::testing

namespace lumband::testing {
namespace {

// On a terminal, standard error shows where the run is on one line that
// overwrites itself and is erased at the end; every file and the console
// stay those of a run whose standard error is redirected.
TEST(Progress, ATerminalSeesTheLineAndNoFileDoes) {
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
  const std::string deck = DeckText().set(12, "1 0.1 0.3 1").set(5, "0.0 1.0 2").set(4, "-1 -1").set(7, "13").str();
  Workdir plain, tty;
  const auto a = everything(run_deck(plain, deck));
  tty.write("lumband.dat", deck);
  // script(1) gives the run a terminal; its standard output goes to a file there.
  const std::string cmd = "cd '" + tty.dir().string() + "' && script -q -e -c \"OMP_NUM_THREADS=3 '" +
                          std::string(LUMBAND_EXE) + "' > .stdout\" /dev/null > ../" +
                          tty.dir().filename().string() + ".tty";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const fs::path seen_path = tty.dir().parent_path() / (tty.dir().filename().string() + ".tty");
  const std::string seen = read_file(seen_path);
  fs::remove(seen_path);
  RunResult r;
  r.dir = tty.dir();
  r.status = 0;
  r.out = read_file(tty.dir() / ".stdout");
  fs::remove(tty.dir() / ".stdout");
  auto b = everything(r);
  b["<stderr>"] = a.at("<stderr>");
  EXPECT_EQ(a, b);
  EXPECT_NE(seen.find("\r pass 1/2  kz 1/3  point 1/"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r pass 2/2  kz 3/3  point 13/13  "), std::string::npos) << seen;
  EXPECT_NE(seen.find(" left\033[K"), std::string::npos);
  // Erased at the end: the last thing the terminal got.
  EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K");
  EXPECT_EQ(a.at("<stderr>"), "");
}

}  // namespace
}  // namespace lumband::testing
