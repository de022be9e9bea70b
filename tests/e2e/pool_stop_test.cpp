// A run that stops in the band loop while other points are still being
// solved on many threads: the stop waits for them, so the run ends with the
// one stop line and status 1, and every file holds exactly what the run on
// one thread wrote before the same stop. (The suite also runs under the
// address sanitizer, which reports a point still solving into scratch the
// stop has freed.)
#include <gtest/gtest.h>

#include "../deck_text.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

TEST(PoolStop, AStopInTheLoopWaitsForThePointsInFlight) {
  struct Case {
    const char* name;
    DeckText deck;
  } cases[] = {
      // Order 400, 31 points: fifteen threads take the points after the
      // selected point 9 while its field maps refuse ibsel 500 > nham.
      {"TM, order 400", DeckText().set(7, "400").set(6, "10").set(8, "1 9 500")},
      // Order 400 from 200 plane waves coupled by kz, 13 points at each of
      // three kz values in one queue: the stop at the first kz value, with
      // points of the next ones in flight.
      {"kz sweep, order 400",
       DeckText().set(4, "-1 -1").set(5, "0.0 1.0 2").set(7, "200").set(6, "4").set(8, "1 9 500")},
  };
  for (const Case& c : cases) {
    Workdir one, many;
    one.write("lumband.dat", c.deck.str());
    many.write("lumband.dat", c.deck.str());
    const auto a = everything(one.run(LUMBAND_EXE, "OMP_NUM_THREADS=1"));
    const auto b = everything(many.run(LUMBAND_EXE, "OMP_NUM_THREADS=15"));
    EXPECT_EQ(a.at("<status>"), "1") << c.name;
    EXPECT_EQ(a.at("<stderr>"), " ibsel must be between 1 and nham\n") << c.name;
    EXPECT_EQ(a, b) << c.name;
  }
}

}  // namespace
}  // namespace lumband::testing
