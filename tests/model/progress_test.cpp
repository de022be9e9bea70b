// What the progress line says: the time left estimated from the points
// alone, whatever the set-up took, and a text that fits the terminal.
#include "model/progress.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumband {
namespace {

// The estimate the line shows at t seconds ("" when it shows none).
std::string left_of(const ProgressLine& line, double t) {
  const std::string s = line.text(t, 0);
  const std::size_t a = s.find("about "), b = s.find(" left");
  return a == std::string::npos ? "" : s.substr(a + 6, b - a - 6);
}

TEST(ProgressLine, TheTimeLeftComesFromThePointsNotFromTheSetUp) {
  struct Case {
    const char* what;
    double setup;   // seconds before the first point is done
    double point;   // seconds a point, after the first
    int npass, nkz, nktot;
    int pass, ikz, ik;  // the last point done
    const char* left;
  } cases[] = {
      // 100 points, a set-up of 20 minutes: 90 points of a second are left.
      {"one pass", 1200, 1.0, 1, 0, 100, 1, 0, 10, "1:30"},
      // A set-up of 20 s before 383 points of half a second: 381 are left.
      {"two points", 20, 0.5, 1, 0, 383, 1, 0, 2, "3:11"},
      // Three kz values of 50 points, two passes: 100 of 300 done at 2 s each.
      {"kz values and passes", 60, 2.0, 2, 2, 50, 1, 1, 50, "6:40"},
      // From an hour on, h:mm:ss.
      {"hours", 5, 30.0, 1, 0, 200, 1, 0, 11, "1:34:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressLine line;
    line.pass(1, c.npass);
    // Every point from the first of the run to the last one done, in order.
    double t = c.setup;
    bool first = true;
    for (int p = 1; p <= c.pass; ++p) {
      line.pass(p, c.npass);
      for (int kz = 0; kz <= c.nkz; ++kz)
        for (int k = 1; k <= c.nktot; ++k) {
          if (p == c.pass && (kz > c.ikz || (kz == c.ikz && k > c.ik))) continue;
          line.point(t, kz, c.nkz, k, c.nktot);
          if (first) {
            // One point gives no rate yet: no estimate.
            EXPECT_EQ(left_of(line, t), "");
            first = false;
          }
          t += c.point;
        }
    }
    EXPECT_EQ(left_of(line, t - c.point), c.left) << line.text(t - c.point, 0);
  }
}

TEST(ProgressLine, SettingUpUntilTheFirstPoint) {
  ProgressLine line;
  line.pass(1, 4);
  EXPECT_EQ(line.text(5.2, 0), " pass 1/4  setting up  0:05 elapsed");
  EXPECT_FALSE(line.started());
  line.point(7, 0, 0, 1, 10);
  EXPECT_EQ(line.text(7, 0), " pass 1/4  kz 1/1  point 1/10  0:07 elapsed");
}

TEST(ProgressLine, TheTextFitsTheTerminal) {
  ProgressLine line;
  line.pass(3, 12);
  line.point(40, 4, 20, 120, 301);
  line.point(41, 4, 20, 121, 301);
  const std::string whole = line.text(41, 0);
  EXPECT_EQ(whole, " pass 3/12  kz 5/21  point 121/301  0:41 elapsed, about 17:11:25 left");
  // One column is left free: a character in the last one wraps on some terminals.
  for (int columns : {150, 70, 60, 30, 2}) {
    const std::string s = line.text(41, columns);
    EXPECT_EQ(s, whole.substr(0, static_cast<std::size_t>(columns - 1))) << columns;
  }
}

}  // namespace
}  // namespace lumband
