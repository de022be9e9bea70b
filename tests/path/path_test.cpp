// The wavevector path: corner points, segment sampling, the table of paths,
// path coordinate, mirror lines and the capacity and path-code checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "path/kline.hpp"
#include "path/path.hpp"
#include "path/path_table.hpp"
#include "path/points.hpp"
#include "model/stop.hpp"

namespace lumband {
namespace {

using std::numbers::pi;
constexpr double tiny = 1e-12;
constexpr double eps = std::numeric_limits<double>::epsilon();

// A corner as the path stores it: components below 1e-12 moved to 1e-12.
Point shifted(Point c) {
  if (std::fabs(c.x) < tiny) c.x += tiny;
  if (std::fabs(c.y) < tiny) c.y += tiny;
  return c;
}

std::string stop_message(int jlattice, int jbasis, int jpath, int nk) {
  Path path;
  try {
    setup_path(path, jlattice, jbasis, jpath, nk, Length{});
  } catch (const Stop& s) {
    return s.message;
  }
  return "(no stop)";
}

TEST(CornerPoints, GeometryOfTheZones) {
  Point g, x, m, k;
  square_points(g, x, m);
  EXPECT_EQ(g.x, 0.0);
  EXPECT_EQ(g.y, 0.0);
  EXPECT_EQ(x.x, pi);
  EXPECT_EQ(x.y, 0.0);
  EXPECT_EQ(m.x, pi);
  EXPECT_EQ(m.y, pi);

  // Triangular zone: M at half a reciprocal vector of length 4 pi / sqrt 3,
  // K a hexagon corner at 4 pi / 3 from Gamma, and |MK| = |GK| / 2.
  triang_points(g, m, k);
  EXPECT_EQ(g.x, 0.0);
  EXPECT_EQ(m.x, 0.0);
  EXPECT_NEAR(m.y, 2 * pi / std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(std::hypot(k.x, k.y), 4 * pi / 3, 1e-14);
  EXPECT_NEAR(std::hypot(k.x - m.x, k.y - m.y), 2 * pi / 3, 1e-14);

  // Supercell of height sqrt 3 (a2 + a3): the zone edge across the guide.
  Point p1, p2, p3, p4;
  w1_points(p1, p2, p3, p4, Length{0.3, 0.5, 5.0, 0.0});
  EXPECT_EQ(p1.x, 0.0);
  EXPECT_EQ(p1.y, 0.0);
  EXPECT_EQ(p2.x, pi);
  EXPECT_EQ(p2.y, 0.0);
  EXPECT_NEAR(p3.y, pi / (std::sqrt(3.0) * 5.5), 1e-15);
  EXPECT_EQ(p3.x, 0.0);
  EXPECT_EQ(p4.x, pi);
  EXPECT_EQ(p4.y, p3.y);
}

TEST(Kline, WritesOnlyItsSegmentAndContinuesTheCoordinate) {
  std::vector<double> kx(12, -7.0), ky(12, -7.0), kp(12, -7.0);
  kp[3] = 2.5;  // coordinate reached by an earlier segment
  kline({1.0, 2.0}, {3.0, -2.0}, kx.data(), ky.data(), kp.data(), 11, 4, 3);
  const double len = std::sqrt(20.0);
  for (int i = 0; i <= 4; ++i) {
    EXPECT_NEAR(kx[3 + i], 1.0 + 0.5 * i, 1e-15) << i;
    EXPECT_NEAR(ky[3 + i], 2.0 - 1.0 * i, 1e-15) << i;
    EXPECT_NEAR(kp[3 + i], 2.5 + len * i / 4, 1e-14) << i;
  }
  EXPECT_EQ(kx[3], 1.0);  // the start corner exactly
  EXPECT_EQ(ky[7], -2.0);
  for (int i : {0, 1, 2, 8, 9, 10, 11}) {
    EXPECT_EQ(kx[i], -7.0) << i;
    EXPECT_EQ(ky[i], -7.0) << i;
    EXPECT_EQ(kp[i], -7.0) << i;
  }

  // nk = 0: only the start point, no step needed (no 0/0 or 0*inf).
  kline({4.0, 5.0}, {6.0, 7.0}, kx.data(), ky.data(), kp.data(), 11, 0, 9);
  EXPECT_EQ(kx[9], 4.0);
  EXPECT_EQ(ky[9], 5.0);
  EXPECT_EQ(kp[9], -7.0);
  EXPECT_EQ(kx[10], -7.0);

  // The capacity is tested before anything is written.
  try {
    kline({0, 0}, {1, 1}, kx.data(), ky.data(), kp.data(), 11, 3, 9);
    FAIL() << "no stop";
  } catch (const Stop& s) {
    EXPECT_EQ(s.message, " from kline: jstart+nk>maxk: a segment of 3 steps from point 9 ends past point 11; a smaller nk on line 6");
  }
  EXPECT_EQ(kx[9], 4.0);
  EXPECT_EQ(kx[11], -7.0);
}

// Every row of the path table, sampled with nk = 6: number of points,
// corners at every nk-th index (and the end), mirror line, coordinate range.
struct PathCase {
  int jlattice, jbasis, jpath;
  std::vector<char> corners;  // G X M (square), G M K (triangular), P P2
  MirrorLine mirror;
  double first, last;  // kpath(1), kpath(nktot)
};

Point corner(int jlattice, char c) {
  Point g, a, b, p3, p4;
  if (jlattice == 1) square_points(g, a, b);  // a = X, b = M
  if (jlattice == 2) triang_points(g, a, b);  // a = M, b = K
  if (jlattice == 4) w1_points(g, a, p3, p4, Length{0.3, 0.5, 5.0, 0.0});
  if (jlattice == 1) return c == 'G' ? g : c == 'X' ? a : b;
  if (jlattice == 2) return c == 'G' ? g : c == 'M' ? a : b;
  return c == 'G' ? g : a;
}

TEST(SetupPath, EveryPathOfTheTable) {
  // Fractions of the two-segment paths X-G-M and M-G-K taken by the first leg.
  const double sq = 1 / (1 + std::sqrt(2.0));
  const double tr = 2 * std::sqrt(3.0) - 3;
  const std::vector<PathCase> cases = {
      {1, 99, 13, {'G', 'X'}, MirrorLine::x_axis, 0.0, 1.0},
      {1, 1, 21, {'X', 'G'}, MirrorLine::x_axis, 0.0, sq},
      {1, 2, 13, {'G', 'M'}, MirrorLine::diagonal, sq, 1.0},
      {1, 3, 2132, {'X', 'G', 'M', 'X'}, MirrorLine::none, 0.0, 1.0},
      {1, 98, 1231, {'G', 'X', 'M', 'G'}, MirrorLine::none, 0.0, 1.0},
      {2, 1, 21, {'M', 'G'}, MirrorLine::y_axis, 0.0, tr},
      {2, 1, 13, {'G', 'K'}, MirrorLine::sixty, tr, 1.0},
      {2, 2, 32, {'K', 'M'}, MirrorLine::zone_edge, 0.0, 1.0},
      {2, 1, 213, {'M', 'G', 'K'}, MirrorLine::none, 0.0, 1.0},
      {2, 1, 2132, {'M', 'G', 'K', 'M'}, MirrorLine::none, 0.0, 1.0},
      {2, 1, 1231, {'G', 'M', 'K', 'G'}, MirrorLine::none, 0.0, 1.0},
      {4, 0, 1231, {'G', 'X'}, MirrorLine::x_axis, 0.0, 1.0},
  };
  const int nk = 6;
  for (const PathCase& c : cases) {
    SCOPED_TRACE("jlattice " + std::to_string(c.jlattice) + " jpath " + std::to_string(c.jpath));
    Path path;
    // A stale mirror line must not survive.
    path.mirror = c.mirror == MirrorLine::zone_edge ? MirrorLine::diagonal : MirrorLine::zone_edge;
    setup_path(path, c.jlattice, c.jbasis, c.jpath, nk, Length{0.3, 0.5, 5.0, 0.0});
    const int segs = static_cast<int>(c.corners.size()) - 1;
    const int expected = c.jpath == 2132 && c.jlattice != 4 ? 2 * nk + nk / 2 + 1 : segs * nk + 1;
    ASSERT_EQ(path.nktot, expected);
    EXPECT_EQ(path.mirror, c.mirror);
    for (int s = 0; s <= segs; ++s) {
      const int ik = s < segs ? 1 + s * nk : path.nktot;
      const Point want = shifted(corner(c.jlattice, c.corners[s]));
      EXPECT_NEAR(path.kx[ik], want.x, 4e-16 * pi) << "corner " << s;
      EXPECT_NEAR(path.ky[ik], want.y, 4e-16 * pi) << "corner " << s;
    }
    EXPECT_NEAR(path.kpath[1], c.first, 1e-15);
    EXPECT_NEAR(path.kpath[path.nktot], c.last, 1e-15);
    for (int ik = 1; ik < path.nktot; ++ik) EXPECT_LT(path.kpath[ik], path.kpath[ik + 1]) << ik;
    for (int ik = 1; ik <= path.nktot; ++ik) {
      EXPECT_GE(std::fabs(path.kx[ik]), tiny) << ik;
      EXPECT_GE(std::fabs(path.ky[ik]), tiny) << ik;
    }
  }
}

// The point count of every row of every lattice's table, derived from the
// steps of its segments, is the number of points the segments sample: the
// indices 1 ... nktot written without a gap, none beyond. With nk = 0 every
// segment rewrites index 1; with nk = 1 the closing leg of 2132 has no step.
TEST(PathTable, PointCountIsWhatTheSegmentsSample) {
  const struct {
    int jlattice, jbasis;
  } lattices[] = {{1, 1}, {1, 99}, {2, 1}, {4, 0}};
  const double unwritten = std::numeric_limits<double>::quiet_NaN();
  for (const auto& l : lattices)
    for (const PathRow& row : path_offer(l.jlattice, l.jbasis).rows) {
      for (int nk : {0, 1, 2, 3, 6, 7}) {
        SCOPED_TRACE("jlattice " + std::to_string(l.jlattice) + " jbasis " +
                     std::to_string(l.jbasis) + " jpath " + std::to_string(row.jpath) + " nk " +
                     std::to_string(nk));
        Path path;
        path.kx.fill(unwritten);
        setup_path(path, l.jlattice, l.jbasis, row.jpath, nk, Length{0.3, 0.5, 5.0, 0.0});
        int written = 0, last = 0;
        for (int ik = 1; ik <= maxk; ++ik)
          if (!std::isnan(path.kx[ik])) {
            ++written;
            last = ik;
          }
        EXPECT_EQ(row.points(nk), path.nktot);
        EXPECT_EQ(path.nktot, last);
        EXPECT_EQ(written, last);
      }
      // Far beyond the capacity the count is clamped, not overflowed.
      EXPECT_EQ(row.points(std::numeric_limits<int>::max()), maxk + 1) << row.jpath;
    }
}

TEST(SetupPath, SquareLoopCornersAndCoordinates) {
  Path path;
  setup_path(path, 1, 1, 1231, 4, Length{});
  ASSERT_EQ(path.nktot, 13);
  // Gamma -> X -> M -> Gamma: legs pi, pi, pi sqrt 2.
  const double total = 2 * pi + pi * std::sqrt(2.0);
  const int idx[] = {1, 5, 9, 13};
  const double xs[] = {tiny, pi, pi, tiny}, ys[] = {tiny, tiny, pi, tiny};
  const double coord[] = {0.0, pi / total, 2 * pi / total, 1.0};
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(path.kx[idx[c]], xs[c], 1e-15) << c;
    EXPECT_NEAR(path.ky[idx[c]], ys[c], 1e-15) << c;
    EXPECT_NEAR(path.kpath[idx[c]], coord[c], 1e-15) << c;
  }
  // Gamma at both ends comes out as exactly (1e-12, 1e-12).
  EXPECT_EQ(path.kx[1], tiny);
  EXPECT_EQ(path.ky[1], tiny);
  EXPECT_EQ(path.kx[13], tiny);
  EXPECT_EQ(path.ky[13], tiny);
  EXPECT_EQ(path.kpath[13], 1.0);
}

TEST(SetupPath, ShortClosingLegOf2132) {
  Path path;
  setup_path(path, 1, 1, 2132, 5, Length{});
  ASSERT_EQ(path.nktot, 13);  // 5 + 5 + 2 steps
  EXPECT_EQ(path.kx[13], pi);  // back at X
  EXPECT_EQ(path.ky[13], tiny);
  EXPECT_EQ(path.kx[12], pi);
  EXPECT_NEAR(path.ky[12], pi / 2, 1e-15);

  // nk = 1: the closing leg has no step and rewrites M at index 3.
  setup_path(path, 1, 1, 2132, 1, Length{});
  ASSERT_EQ(path.nktot, 3);
  EXPECT_EQ(path.kx[3], pi);
  EXPECT_EQ(path.ky[3], pi);
  EXPECT_EQ(path.kpath[3], 1.0);
}

TEST(SetupPath, SingleSegmentRanges) {
  Path path;
  setup_path(path, 1, 1, 21, 10, Length{});
  EXPECT_EQ(path.kpath[1], 0.0);
  EXPECT_EQ(path.kpath[11], 0.4142135623730951);
  EXPECT_EQ(path.kx[11], tiny);  // Gamma at the end
  setup_path(path, 1, 1, 13, 10, Length{});
  EXPECT_EQ(path.kpath[1], 0.4142135623730951);
  // M at pathspan + pathstart, which in doubles is one ulp above 1.
  EXPECT_EQ(path.kpath[11], 0.5857864376269051 + 0.4142135623730951);
  EXPECT_EQ(path.kpath[11], 1.0 + eps);
  EXPECT_EQ(path.kx[1], tiny);  // Gamma at the start
  // Equal steps along the leg.
  for (int ik = 1; ik <= 10; ++ik)
    EXPECT_NEAR(path.kpath[ik + 1] - path.kpath[ik], 0.05857864376269051, 1e-15) << ik;
}

TEST(SetupPath, NoStepsGiveOneUnscaledPoint) {
  const struct {
    int jlattice, jbasis, jpath;
    Point start;
  } cases[] = {
      {1, 1, 21, {pi, 0.0}}, {1, 1, 13, {0.0, 0.0}}, {1, 99, 21, {0.0, 0.0}},
      {2, 1, 32, {2 * pi / 3.0, 2 * pi / 1.7320508075688772}}, {4, 1, 0, {0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.jlattice) + " " + std::to_string(c.jpath));
    Path path;
    setup_path(path, c.jlattice, c.jbasis, c.jpath, 0, Length{0, 0.5, 5.0, 0});
    ASSERT_EQ(path.nktot, 1);
    EXPECT_EQ(path.kpath[1], 0.0);
    EXPECT_EQ(path.kx[1], shifted(c.start).x);
    EXPECT_EQ(path.ky[1], shifted(c.start).y);
  }
}

TEST(SetupPath, StripesAndWaveguideIgnoreThePathCode) {
  for (int jpath : {21, 13, 32, 2132, 0}) {
    Path path;
    setup_path(path, 1, 99, jpath, 8, Length{});
    ASSERT_EQ(path.nktot, 9);
    EXPECT_EQ(path.mirror, MirrorLine::x_axis);
    EXPECT_EQ(path.kx[1], tiny);
    EXPECT_EQ(path.ky[1], tiny);
    EXPECT_EQ(path.kx[9], pi);
    EXPECT_EQ(path.kpath[9], 1.0);

    setup_path(path, 4, 0, jpath, 8, Length{0.3, 0.5, 5.0, 0.0});
    ASSERT_EQ(path.nktot, 9);
    EXPECT_EQ(path.mirror, MirrorLine::x_axis);
    EXPECT_EQ(path.kx[9], pi);
    for (int ik = 1; ik <= 9; ++ik) EXPECT_EQ(path.ky[ik], tiny) << ik;
  }
}

TEST(SetupPath, Capacity) {
  // Accepted up to exactly maxk points, single and multi-segment.
  Path path;
  setup_path(path, 1, 1, 21, 999, Length{});
  EXPECT_EQ(path.nktot, 1000);
  EXPECT_EQ(path.kpath[1000], 0.4142135623730951);
  setup_path(path, 2, 1, 1231, 333, Length{});
  EXPECT_EQ(path.nktot, 1000);
  // One point more: kline refuses the segment before writing it.
  const std::string kline = " from kline: jstart+nk>maxk: a segment of ";
  EXPECT_EQ(stop_message(1, 1, 21, 1000), kline + "1000 steps from point 1 ends past point 1000; a smaller nk on line 6");
  EXPECT_EQ(stop_message(2, 1, 1231, 334), kline + "334 steps from point 669 ends past point 1000; a smaller nk on line 6");
  // The closing segment of 2132 takes nk/2 steps.
  EXPECT_EQ(stop_message(1, 1, 2132, 400), kline + "200 steps from point 801 ends past point 1000; a smaller nk on line 6");
  // At the largest nk the first segment already stops; no later start is formed.
  EXPECT_EQ(stop_message(2, 1, 2132, std::numeric_limits<int>::max()),
            kline + "2147483647 steps from point 1 ends past point 1000; a smaller nk on line 6");
}

TEST(SetupPath, PathCodesNotOfferedByTheLattice) {
  const std::string sq = " jpath must be 21, 13, 2132 or 1231 when jlattice=1";
  const std::string tr = " jpath must be 21, 13, 32, 213, 2132 or 1231 when jlattice=2";
  const struct {
    int jlattice, jbasis, jpath;
    const std::string& message;
  } cases[] = {
      {1, 1, 32, sq}, {1, 1, 213, sq}, {1, 98, 0, sq}, {1, 2, 12, sq},
      {2, 1, 0, tr},  {2, 1, 12, tr},  {2, 99, 3, tr},
  };
  for (const auto& c : cases)
    for (int nk : {4, 5000})  // the code is judged before the capacity
      EXPECT_EQ(stop_message(c.jlattice, c.jbasis, c.jpath, nk), c.message)
          << c.jlattice << " " << c.jbasis << " " << c.jpath << " nk " << nk;

  Path path;
  EXPECT_THROW(setup_path(path, 3, 1, 21, 4, Length{}), std::logic_error);
}

}  // namespace
}  // namespace lumband

namespace lumband {
namespace {

// Refused before anything else, also a path code the lattice does not offer
// and a lattice without paths.
TEST(PathSetUp, ANegativeStepCountIsRefused) {
  Path p;
  Length l;
  const struct {
    int jlattice, jpath;
  } cases[] = {{1, 21}, {1, 2132}, {1, 1231}, {1, 32}, {2, 12}, {3, 21}};
  for (const auto& c : cases) {
    try {
      setup_path(p, c.jlattice, 1, c.jpath, -1, l);
      FAIL() << c.jlattice << " " << c.jpath;
    } catch (const Stop& s) {
      EXPECT_EQ(s.message, " nk must not be negative: line 6 asks for -1 steps");
    }
  }
}

}  // namespace
}  // namespace lumband
