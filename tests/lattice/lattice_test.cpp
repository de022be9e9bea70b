// Lattice vectors, the supercell period and the plane-wave set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>
#include <numbers>

#include "lattice/lattice.hpp"
#include "lattice/planewave.hpp"
#include "model/limits.hpp"
#include "model/stop.hpp"

namespace lumband {
namespace {

// Checks the cell geometry first and then the plane-wave list built from it. setup_lattice turns a
// lattice number and a Length into direct and reciprocal vectors, and generate passes the
// reciprocal ones to generate_planewaves, which fills the arrays of a List through its view and
// returns the number of entries. Entries count from 1. Refused input arrives as a thrown Stop
// whose exact message is compared.
constexpr double twopi = 2 * std::numbers::pi;

TEST(Lattice, ReciprocalVectorsAreDualToTheDirectOnes) {
  for (int jl : {1, 2, 4}) {
    DirLattice d;
    RecLattice r;
    Length l;
    l.alength2 = 0.5, l.alength3 = 5;
    setup_lattice(jl, l, d, r);
    EXPECT_NEAR(d.a1x * r.b1x + d.a1y * r.b1y, twopi, 1e-14);
    EXPECT_NEAR(d.a2x * r.b2x + d.a2y * r.b2y, twopi, 1e-13);
    EXPECT_NEAR(d.a1x * r.b2x + d.a1y * r.b2y, 0, 1e-14);
    EXPECT_NEAR(d.a2x * r.b1x + d.a2y * r.b1y, 0, 1e-13);
    EXPECT_NEAR(r.bzarea * d.ucarea, 4 * std::numbers::pi * std::numbers::pi, 1e-12);
  }
}

// Lattice 2 has a2 = (1/2, sqrt(3)/2), so b1 needs the negative y part -2 pi / sqrt(3) to stay
// orthogonal to a2.
TEST(Lattice, KnownCells) {
  DirLattice d;
  RecLattice r;
  Length l;
  setup_lattice(1, l, d, r);
  EXPECT_EQ(d.ucarea, 1.0);
  EXPECT_EQ(r.b1x, twopi);
  EXPECT_EQ(r.b2y, twopi);
  setup_lattice(2, l, d, r);
  EXPECT_EQ(d.ucarea, 0.8660254037844386);
  EXPECT_NEAR(r.b1y, -twopi / std::sqrt(3.0), 1e-14);
  EXPECT_NEAR(r.b2y, 2 * twopi / std::sqrt(3.0), 1e-14);
  l.alength2 = 0.5, l.alength3 = 5;
  setup_lattice(4, l, d, r);
  EXPECT_EQ(d.a2y, 1.7320508075688772 * 5.5);
  EXPECT_EQ(d.ucarea, d.a2y);
  try {
    // 3 lies between accepted numbers, so a check of the range 1 to 4 alone would let it through.
    setup_lattice(3, l, d, r);
    FAIL();
  } catch (const Stop& s) {
    EXPECT_EQ(s.message, " jlattice must be 1,2 or 4: line 1 asks for lattice 3");
  }
}

TEST(Lattice, SupercellPeriodOfTheStripeSupercellOnly) {
  Length l;
  l.alength1 = 0.5, l.alength2 = 1, l.alength3 = 3;
  EXPECT_EQ(supercell_period(1, 98, l), 3.5);
  // The period holds alength1: a scan pass has its own.
  l.alength1 = 0.25;
  EXPECT_EQ(supercell_period(1, 98, l), 3.25);
  EXPECT_EQ(supercell_period(1, 99, l), 1.0);
  EXPECT_EQ(supercell_period(4, 1, l), 1.0);
  // 1e30 is a whole number as a double and is still refused, while 0 passes the integer test and
  // meets the second message.
  struct Bad {
    double alength3;
    const char* message;
  } bad[] = {{2.5, " supercell: alength3 must be integer: line 2 asks for 2.5 stripes"},
             {std::nan(""), " supercell: alength3 must be integer: line 2 asks for nan stripes"},
             {1e30, " supercell: alength3 must be integer: line 2 asks for 1e+30 stripes"},
             {0, " supercell: alength3 must be at least 1: line 2 asks for 0 stripes"}};
  for (const Bad& b : bad) {
    l.alength3 = b.alength3;
    try {
      supercell_period(1, 98, l);
      // Unlike FAIL, this does not return, so the remaining bad values still run.
      ADD_FAILURE() << b.alength3;
    } catch (const Stop& s) {
      EXPECT_EQ(s.message, b.message);
    }
  }
}

// Owns the storage that view points into. The arrays have cap + 1 elements so that indices 1 to
// cap are valid. A copied List would still view the arrays of its source.
struct List {
  explicit List(int cap)
      : gx(cap + 1), gy(cap + 1), gmod(cap + 1), wksp(cap + 1), n1(cap + 1), n2(cap + 1), iw(cap + 1),
        nw(cap + 1), view{gx.data(), gy.data(), gmod.data(), n1.data(), n2.data(),
                          wksp.data(), iw.data(), nw.data(), cap} {}
  std::vector<double> gx, gy, gmod, wksp;
  std::vector<int> n1, n2, iw, nw;
  // Must stay the last member: members are initialised in declaration order, and view takes the
  // data pointers of the vectors above.
  PlaneWaveList view;
};

int generate(int jlattice, int jbasis, double a2, double a3, List& list) {
  DirLattice d;
  RecLattice r;
  Length l;
  l.alength2 = a2, l.alength3 = a3;
  setup_lattice(jlattice, l, d, r);
  return generate_planewaves(r, jlattice, jbasis, list.view);
}

TEST(PlaneWaves, BoxSizesOfEveryLattice) {
  List list(maxg);
  EXPECT_EQ(generate(1, 1, 0, 0, list), 10201);
  EXPECT_EQ(generate(2, 1, 0, 0, list), 10201);
  EXPECT_EQ(generate(1, 99, 0, 0, list), 101);
  EXPECT_EQ(generate(1, 98, 0, 0, list), 101);
  for (int j = 1; j <= 101; ++j) EXPECT_EQ(list.gy[j], 0.0);
  // The counts fit 101 * (2 * floor(50 * a2y) + 1): a2y = 1.732 * 5.5 = 9.526 gives 476, hence
  // 953. With lengths 0.45 and 11 the same rule gives 101 * 1983 = 200283, too many for the list.
  EXPECT_EQ(generate(4, 1, 0.5, 5, list), 101 * 953);
  EXPECT_EQ(generate(4, 1, 0.43, 11, list), 101 * (2 * 989 + 1));
  try {
    generate(4, 1, 0.45, 11, list);
    FAIL();
  } catch (const Stop& s) {
    EXPECT_EQ(s.message, " j>maxg");
  }
}

TEST(PlaneWaves, ListIsOrderedAndEveryArrayFollowsThePermutation) {
  List list(maxg);
  const int ng = generate(2, 1, 0, 0, list);
  EXPECT_EQ(list.gmod[1], 0.0);
  for (int j = 2; j <= ng; ++j) {
    EXPECT_LE(list.gmod[j - 1], list.gmod[j]);
    EXPECT_GT(list.gmod[j], 0.0);
  }
  const double b1x = twopi, b1y = -(twopi / 0.8660254037844386 * 0.5), b2y = twopi / 0.8660254037844386;
  // Rebuilding each vector from its own n1 and n2 fails if the sort moved gx or gy without the
  // indices.
  for (int j = 1; j <= 200; ++j) {
    EXPECT_EQ(list.gx[j], list.n1[j] * b1x + list.n2[j] * 0.0);
    EXPECT_NEAR(list.gy[j], list.n1[j] * b1y + list.n2[j] * b2y, 1e-12);
  }
}

TEST(PlaneWaves, IndexxSortsAndKeepsItsInput) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> small(0, 5);  // many ties
  for (int n : {2, 3, 10, 257}) {
    std::vector<double> a(n + 1);
    for (int j = 1; j <= n; ++j) a[j] = small(rng);
    const std::vector<double> before = a;
    std::vector<int> idx(n + 1);
    indexx(n, a.data(), idx.data());
    EXPECT_EQ(a, before);
    std::vector<int> seen(idx.begin() + 1, idx.end());
    std::sort(seen.begin(), seen.end());
    // The sorted indices must be exactly 1 to n, which rules out an index repeated or dropped
    // among ties.
    for (int j = 0; j < n; ++j) EXPECT_EQ(seen[j], j + 1);
    for (int j = 2; j <= n; ++j) EXPECT_LE(a[idx[j - 1]], a[idx[j]]);
  }
}

}  // namespace
}  // namespace lumband

namespace lumband {
namespace {

// The height goes with a2 + a3, so 2.0 vanishes beside 1e300 and the outer two cases differ only
// in sign.
TEST(PlaneWaves, ADegenerateOrHugeCellOverflowsTheListInsteadOfTheIndexBox) {
  // A supercell of height 1e300 or 0 gives a box ratio beyond any int (or not
  // a number): the run must stop on the capacity of the list.
  for (auto [a2, a3] : {std::pair{1e300, 2.0}, std::pair{0.0, 0.0}, std::pair{-1e300, 2.0}}) {
    List list(maxg);
    try {
      generate(4, 1, a2, a3, list);
      FAIL() << a2;
    } catch (const Stop& s) {
      EXPECT_EQ(s.message, " j>maxg");
    }
  }
}

}  // namespace
}  // namespace lumband
