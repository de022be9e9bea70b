// lumband --eps-map: the dielectric function as the run's plane waves see it
// on the field-map grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../deck_text.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

// (x, y, eps) of every line of lumband_eps.out.
std::vector<std::array<double, 3>> eps_points(const RunResult& r) {
  std::vector<std::array<double, 3>> out;
  for (const std::string& line : r.lines("lumband_eps.out")) {
    std::istringstream in(line);
    std::array<double, 3> p{};
    if (in >> p[0] >> p[1] >> p[2]) out.push_back(p);
  }
  return out;
}

TEST(EpsMap, TheSeriesHasTheCellsMeanAndItsRodAtTheCentre) {
  // Square rods eps 8.9, r 0.2, at 401 plane waves (|n1|, |n2| up to 12) on
  // a grid of 32 x 32 points a period apart, without the repeated edge: the
  // mean over it of every exp(i G.r) but G = 0 vanishes, so the mean of the
  // map is eps(0) = 1 + 7.9 pi 0.04, whatever the ringing. Inside the rod
  // the series rings: above 8.9 near its edge (Gibbs), 7.8 at its centre (a
  // partial sum over a disc of G converges slowly at the centre of a disc).
  Workdir w;
  w.write("lumband.dat", DeckText().set(7, "401").set(10, "0.0 0.96875 0.0 0.96875 31").str());
  const RunResult r = w.run(LUMBAND_EXE, "", "--eps-map");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto p = eps_points(r);
  ASSERT_EQ(p.size(), 1024u);
  double mean = 0.0, top = 0.0;
  for (const auto& q : p) {
    mean += q[2] / 1024.0;
    top = std::max(top, q[2]);
  }
  EXPECT_NEAR(mean, 1.0 + 7.9 * std::acos(-1.0) * 0.04, 2e-6);  // six digits a value
  EXPECT_GT(top, 8.9);
  EXPECT_GT(p[0][2], 7.0);
  // Without the option the run writes no such file.
  Workdir plain;
  plain.write("lumband.dat", DeckText().str());
  EXPECT_FALSE(plain.run().has("lumband_eps.out"));
}

TEST(EpsMap, ACellMovedOffItsCentreOrInTheRealFormDrawsTheSameFunction) {
  // A turned ellipse at (0.13, 0.07): the run moves it to the origin, or, in
  // the real form of its complex coefficients, keeps it where it is; both
  // draw the eps(r) of the cell as the file places it, the grid moved with it.
  const std::string cell = "[lattice]\na1 = [1.0, 0.0]\na2 = [0.0, 1.0]\nbackground = 1.0\n"
                           "[[shape]]\ntype = \"ellipse\"\nsemi_axes = [0.3, 0.15]\nangle = 25.0\neps = 8.9\n";
  const DeckText deck = DeckText().set(7, "97");
  Workdir a, b, c;
  a.write("lumband.dat", DeckText(deck).set(10, "0.0 1.0 0.0 1.0 4").str());
  a.write("c.toml", cell + "center = [0.0, 0.0]\n");
  for (const Workdir* w : {&b, &c}) {
    w->write("lumband.dat", DeckText(deck).set(10, "0.13 1.13 0.07 1.07 4").str());
    w->write("c.toml", cell + "center = [0.13, 0.07]\n");
  }
  const auto pa = eps_points(a.run(LUMBAND_EXE, "", "--cell=c.toml --eps-map"));
  const auto pb = eps_points(b.run(LUMBAND_EXE, "", "--cell=c.toml --eps-map"));
  const auto pc = eps_points(c.run(LUMBAND_EXE, "LUMBAND_REAL_FORM=1", "--cell=c.toml --eps-map"));
  ASSERT_EQ(pa.size(), 25u);
  ASSERT_EQ(pb.size(), pa.size());
  ASSERT_EQ(pc.size(), pa.size());
  for (std::size_t i = 0; i < pa.size(); ++i) {
    EXPECT_NEAR(pb[i][2], pa[i][2], 2e-6 * std::fabs(pa[i][2])) << "centred, point " << i;
    EXPECT_NEAR(pc[i][2], pa[i][2], 2e-6 * std::fabs(pa[i][2])) << "real form, point " << i;
  }
}

}  // namespace
}  // namespace lumband::testing
