// The band loop solves points on several threads; every file and console
// line must be exactly what one thread writes, also when the run stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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
      {"split with field maps", DeckText().set(4, "1 0").set(7, "21").set(13, "21").set(8, "1 4 2")},
      {"field maps", DeckText().set(8, "1 7 1").set(6, "4")},
      {"stop in the loop", DeckText().set(8, "1 9 50")},  // ibsel beyond nham at point 9
      {"stop at the first point", DeckText().set(4, "0 1").set(7, "11").set(13, "21")},
  };
  for (const Case& c : cases) {
    Workdir one, many;
    one.write("lumband.dat", c.deck.str());
    many.write("lumband.dat", c.deck.str());
    const auto a = everything(one.run(LUMBAND_EXE, "OMP_NUM_THREADS=1"));
    const auto b = everything(many.run(LUMBAND_EXE, "OMP_NUM_THREADS=5"));
    EXPECT_EQ(a, b) << c.name;
    EXPECT_GT(a.size(), 10u) << c.name;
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
