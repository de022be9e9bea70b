// The linear-triangle density of states: the share of one triangle below a
// frequency against a dense sampling of the triangle, and the states of a
// whole grid (every triangle, the periodic closing rows, the bins).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "eigenproblem/triangle_dos.hpp"

namespace lumband {
namespace {

// The share of the triangle's area where the linear function with corner
// values f1, f2, f3 lies below x, by the midpoints of m^2 equal sub-triangles.
double sampled_share(double f1, double f2, double f3, double x, int m) {
  long below = 0, all = 0;
  for (int a = 0; a < m; ++a)
    for (int b = 0; a + b < m; ++b) {
      // the upright sub-triangle at (a, b) and, where there is one, the inverted one beside it
      for (int up = 0; up < 2; ++up) {
        if (up == 1 && a + b + 1 >= m) continue;
        const double u = (a + (up ? 2.0 : 1.0) / 3.0) / m, v = (b + (up ? 2.0 : 1.0) / 3.0) / m;
        const double f = f1 + (f2 - f1) * u + (f3 - f1) * v;
        ++all;
        if (f < x) ++below;
      }
    }
  return static_cast<double>(below) / all;
}

TEST(TriangleDos, TheShareBelowAFrequencyIsThatOfTheSampledTriangle) {
  struct Case {
    const char* what;
    double f1, f2, f3;
  } cases[] = {
      {"three corners apart", 0.2, 0.5, 0.9},
      {"corners in another order", 0.9, 0.2, 0.5},
      {"the two lowest equal", 0.3, 0.3, 0.8},
      {"the two highest equal", 0.1, 0.6, 0.6},
  };
  const int m = 600;  // sampling error some 1/m of the share
  for (const Case& c : cases) {
    for (double x = 0.0; x <= 1.0; x += 0.05) {
      const double share = triangle_fraction_below(c.f1, c.f2, c.f3, x);
      EXPECT_NEAR(share, sampled_share(c.f1, c.f2, c.f3, x, m), 3.0 / m) << c.what << " at " << x;
      EXPECT_TRUE(share >= 0.0 && share <= 1.0) << c.what << " at " << x;
    }
  }
  // A flat triangle is a step at its value.
  EXPECT_EQ(triangle_fraction_below(0.4, 0.4, 0.4, 0.4), 0.0);
  EXPECT_EQ(triangle_fraction_below(0.4, 0.4, 0.4, 0.4000001), 1.0);
}

// A grid of n x n points with nb bands, band b of point (i, j) from f(i, j, b).
template <class F>
TriangleDos grid_dos(int n, int nb, double df, bool plus, F f) {
  TriangleDos dos(n, nb, df, plus);
  std::vector<double> row(static_cast<std::size_t>(n) * nb);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j)
      for (int b = 0; b < nb; ++b) row[static_cast<std::size_t>(j) * nb + b] = f(i, j, b);
    dos.add_row(row.data());
  }
  return dos;
}

double states(const TriangleDos& dos) {
  const std::vector<double> d = dos.density();
  return std::accumulate(d.begin(), d.end(), 0.0) * dos.df();
}

TEST(TriangleDos, TheBinsHoldEveryBandOfEveryTriangle) {
  const double pi = 3.141592653589793;
  // A periodic band and one above it, on either diagonal, on grids of one
  // point (every triangle flat), an odd and an even size: each band is one
  // state per cell, so the bins hold two, whatever the rows that close the zone.
  for (int n : {1, 5, 8})
    for (bool plus : {true, false}) {
      const TriangleDos dos = grid_dos(n, 2, 0.05, plus, [&](int i, int j, int b) {
        return 0.3 + 0.2 * std::sin(2 * pi * i / n) * std::cos(2 * pi * j / n) + 0.5 * b;
      });
      EXPECT_NEAR(states(dos), 2.0, 1e-12) << n << (plus ? " +" : " -");
      EXPECT_EQ(dos.skipped_triangles(), 0);
    }
  // A flat band is one state in one bin, the one of its frequency (on a bin
  // edge rounding may pick either side).
  for (double f : {0.33, 0.35, 0.0}) {
    const TriangleDos dos = grid_dos(4, 1, 0.05, true, [&](int, int, int) { return f; });
    const std::vector<double> d = dos.density();
    ASSERT_FALSE(d.empty());
    const std::size_t bin = d.size() - 1;
    EXPECT_NEAR(d[bin] * 0.05, 1.0, 1e-12) << f;
    EXPECT_NEAR(std::accumulate(d.begin(), d.end(), 0.0) * 0.05, 1.0, 1e-12) << f;
    EXPECT_TRUE(bin * 0.05 <= f + 1e-12 && f - 1e-12 <= (bin + 1) * 0.05) << f << " in bin " << bin;
  }
  // The top band's lowest value bounds where every band is counted; a
  // negative corner (the mark of a negative eigenvalue) counts no state.
  const TriangleDos dos = grid_dos(3, 2, 0.05, true, [](int i, int j, int b) {
    return b == 1 ? 0.6 + 0.1 * i : (i == 1 && j == 1 ? -99.0 : 0.2);
  });
  EXPECT_DOUBLE_EQ(dos.complete_below(), 0.6);
  EXPECT_EQ(dos.skipped_triangles(), 6);  // the six triangles around (1, 1)
  EXPECT_NEAR(states(dos), 1.0 + 12.0 / 18.0, 1e-12);
}

// A band linear in k along b1 within each half of the zone (a tent, periodic)
// fills its range evenly: the density of states of a uniform spread.
TEST(TriangleDos, ALinearBandSpreadsEvenly) {
  const int n = 16;
  const TriangleDos dos = grid_dos(n, 1, 0.1, false, [&](int i, int, int) {
    return 1.0 + 0.8 * std::abs(i - n / 2) / (n / 2.0);  // 1.0 at i = n/2 up to 1.8 at i = 0
  });
  const std::vector<double> d = dos.density();
  ASSERT_EQ(d.size(), 18u);
  for (std::size_t b = 10; b < 18; ++b) EXPECT_NEAR(d[b], 1.0 / 0.8, 1e-9) << b;
  for (std::size_t b = 0; b < 10; ++b) EXPECT_EQ(d[b], 0.0) << b;
}

TEST(TriangleDos, TheShorterDiagonalCutsTheSquares) {
  const double pi = 3.141592653589793, s3 = 1.7320508075688772;
  // triangular lattice: b1 and b2 at 120 degrees, b1 + b2 the short diagonal
  EXPECT_TRUE(cut_along_b1_plus_b2(2 * pi, -2 * pi / s3, 0, 4 * pi / s3));
  // at 60 degrees the other one
  EXPECT_FALSE(cut_along_b1_plus_b2(2 * pi, 2 * pi / s3, 0, 4 * pi / s3));
  // the bin width: one grid step of light in vacuum along the longer vector, times factor
  RecLattice r;
  r.b1x = 2 * pi;
  r.b2y = 4 * pi;
  EXPECT_DOUBLE_EQ(dos_bin_width(r, 0.5, 8), 0.5 * 2.0 / 8);
}

}  // namespace
}  // namespace lumband
