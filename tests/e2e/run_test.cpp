// Whole runs: the file schedule, the stops and the record layouts of a run.
#include <gtest/gtest.h>

#include <cstdio>

#include "../deck_text.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

// Both tests below walk this list, one expecting each name to exist and the other expecting none,
// so an output missing here is checked by neither.
const char* const named_files[] = {"lumband.out",          "lumband_gvec.out",    "lumband_vl.out",
                                   "lumband_refrindex.out", "lumband_gapwidth.out", "lumband_gapedge.out",
                                   "lumband_offplane.out",  "lumband_ll.out"};

// Calls run() directly because run_deck would write lumband.dat. The deck has to be opened before
// any output is created, or a failed start would leave files behind.
TEST(Run, AMissingDeckCreatesNothing) {
  Workdir w;
  RunResult r = w.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " cannot open lumband.dat: No such file or directory\n");
  for (const char* f : named_files) EXPECT_FALSE(r.has(f)) << f;
}

TEST(Run, StopsOfTheSetUpInTheirOrder) {
  struct Case {
    const char* name;
    DeckText deck;
    const char* err;
    const char* out;  // console before the stop
  } cases[] = {
      {"jlattice", DeckText().set(1, "3"), " jlattice must be 1,2 or 4: line 1 asks for lattice 3\n", ""},
      {"supercell count", DeckText().set(2, "98 0.5 1.0 2.5 0"),
       " supercell: alength3 must be integer: line 2 asks for 2.5 stripes\n", ""},
      {"supercell without stripes", DeckText().set(2, "98 0.5 1.0 0 0"),
       " supercell: alength3 must be at least 1: line 2 asks for 0 stripes\n", ""},
      {"waveguide with a negative row count", DeckText().set(1, "4").set(2, "1 0.2 1.5 -1 0").set(3, "1.0 12.0"),
       " from ft41: alength3 must not be negative: line 2 asks for alength3 -1 rows on each side\n", ""},
      // Refused with the deck, before the set-up writes its lines.
      {"scan check before the supercell line", DeckText().set(2, "98 0.5 1.0 3 0").set(12, "0 0.1 0.2 3"),
       "no loop over VAR if JLOOP=0: line 12 asks for NVAR 3 without a scan, NVAR must be 0\n", ""},
      {"scan too long", DeckText().set(12, "1 0.1 0.2 99"),
       " NVAR must not exceed 98 when JLOOP=1: line 12 asks for 99 steps, at most 98\n", ""},
      {"stripes beyond the list", DeckText().set(2, "99 0.5 0 0 0").set(7, "102"),
       " npw>ng: line 7 asks for 102 plane waves, this lattice has 101\n", ""},
      // The lattice has no such geometry, whatever its lengths.
      {"basis of the lattice", DeckText().set(1, "2").set(2, "3 0.9 0 0 0"),
       " when jlattice=2 jbasis must be 1 or 2: line 2 asks for jbasis 3\n", ""},
      {"iksel off the path", DeckText().set(8, "1 14 1"),
       " iksel must be between 1 and nktot: line 8 asks for point 14, the path has 13\n", ""},
      // No kz value at all would end as a success with empty tables.
      {"negative nkz", DeckText().set(5, "0 0 -1"), " nkz must not be negative: line 5 gives -1\n", ""},
  };
  for (const Case& c : cases) {
    Workdir w;
    RunResult r = run_deck(w, c.deck.str());
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

TEST(Run, TheListingOfTheSquareLatticeFollowsTheHeapSort) {
  Workdir w;
  RunResult r = run_deck(w, DeckText().str());
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> lines = r.lines("lumband_gvec.out");
  ASSERT_EQ(lines.size(), 90u);
  const int expect[13][2] = {{0, 0},  {0, -1}, {1, 0},   {-1, 0}, {0, 1},  {1, 1}, {1, -1},
                             {-1, -1}, {-1, 1}, {-2, 0}, {0, -2}, {2, 0}, {0, 2}};
  for (int i = 0; i < 13; ++i) {
    int pos, n1, n2;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d %d %d", &pos, &n1, &n2), 3);
    EXPECT_EQ(pos, i + 1);
    EXPECT_EQ(n1, expect[i][0]) << "line " << i + 1;
    EXPECT_EQ(n2, expect[i][1]) << "line " << i + 1;
  }
  EXPECT_EQ(lines[1], "    2      0   -1        0.0000     -6.2832            6.2832");
}

TEST(Run, TheStripeListingShowsZerosBeyondTheGeneratedVectors) {
  Workdir w;
  RunResult r = run_deck(w, DeckText().set(2, "99 0.5 0 0 0").set(7, "20").str());
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> lines = r.lines("lumband_gvec.out");
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines[100].substr(0, 5), "  101");
  EXPECT_NE(lines[100], "  101      0    0        0.0000      0.0000            0.0000");
  EXPECT_EQ(lines[101], "  102      0    0        0.0000      0.0000            0.0000");
  EXPECT_EQ(lines[199], "  200      0    0        0.0000      0.0000            0.0000");
}

}  // namespace
}  // namespace lumband::testing
