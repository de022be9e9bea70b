#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "dielectric/coef_rods.hpp"
#include "dielectric/coef_waveguide.hpp"
#include "dielectric/dielectric_matrix.hpp"
#include "model/limits.hpp"
#include "support.hpp"

namespace lumband {
namespace {

using test::pi;
using test::stop_message;

const double nan = std::numeric_limits<double>::quiet_NaN();

// The run's storage: both matrices at leading dimension 1000, every element
// not a number to begin with, so that a write outside the npw block shows.
struct Storage {
  std::vector<double> ft = std::vector<double>(static_cast<size_t>(ldft) * ldft, nan);
  std::vector<double> ftinv = std::vector<double>(static_cast<size_t>(ldft) * ldft, nan);
  std::vector<double> work = std::vector<double>(2000, 0.0);
  double& f(int i, int j) { return ft[(i - 1) + static_cast<size_t>(j - 1) * ldft]; }
  double& inv(int i, int j) { return ftinv[(i - 1) + static_cast<size_t>(j - 1) * ldft]; }
};

struct Pass {
  const char* what;
  int jlattice, jbasis;
  Length length;
  Eps eps;
  DirLattice lattice;
  int npw;
  bool oned;  // plane waves along b1 only (stripe geometries)
  test::Coefficient fn = nullptr;  // the coefficient function the pair selects
};

// The stage of one pass: the matrix of the geometry, then its inverse.
void run(const Pass& p, int jhomog, Storage& s, const test::PlaneWaves& pw, Eps* eps_out = nullptr,
         RunPool* pool = nullptr) {
  Eps eps = p.eps;
  Length length = p.length;
  fill_dielectric_matrix(p.jlattice, p.jbasis, p.npw, jhomog, length, eps, p.lattice, pw.gx.data(), pw.gy.data(),
                         s.ft.data(), ldft, pool);
  invert_dielectric_matrix(p.npw, s.ft.data(), s.ftinv.data(), ldft, s.work.data(), pool);
  if (eps_out) *eps_out = eps;
}

const std::vector<Pass> passes = {
    {"square, circular rod", 1, 1, {0.2, 0, 0, 0}, {1, 13, 0}, test::square_lattice(), 60, false, test::ft11},
    {"square, square rod", 1, 2, {0.5, 0, 0, 0}, {9, 1, 0}, test::square_lattice(), 50, false, test::ft12},
    {"square, turned square rod", 1, 3, {0.5, 0, 0, 0}, {9, 1, 0}, test::square_lattice(), 50, false, test::ft13},
    {"stripes", 1, 99, {0.3, 0, 0, 0}, {9, 1, 0}, test::square_lattice(), 31, true, test::ft99},
    {"stripe supercell", 1, 98, {0.4, 1.5, 3, 0}, {9, 1, 0}, test::square_lattice(), 41, true, test::ft98},
    {"triangular, circular rod", 2, 1, {0.3, 0, 0, 0}, {1, 12, 0}, test::triangular_lattice(), 61, false, test::ft11},
    {"triangular, two rods", 2, 2, {0.2, 0, 0, 0}, {9, 1, 0}, test::triangular_lattice(), 61, false, test::ft22},
    {"waveguide supercell, full", 4, 0, {0.3, 1, 2, 0}, {1, 12, 0}, test::waveguide_lattice(1, 2), 80, false, test::ft40},
    {"waveguide supercell, line defect", 4, 1, {0.3, 1.2, 2, 0}, {1, 12, 0}, test::waveguide_lattice(1.2, 2), 80, false, test::ft41},
};

// Whatever the geometry: column 1 holds eps(G_i - 0), the coefficients of
// the plane waves themselves; the inverse is exactly symmetric and multiplies
// ft to the identity; nothing is written outside the npw block.
TEST(DielectricMatrix, InvertsEveryGeometry) {
  Storage s;
  for (const Pass& p : passes) {
    const auto pw = test::plane_waves(p.lattice, p.npw, p.oned);
    s = Storage();
    Eps eps;
    run(p, 0, s, pw, &eps);
    const int n = p.npw;
    // ft99 leaves the filling fraction at its initial 0.
    if (p.jbasis == 99) {
      EXPECT_EQ(eps.ffrac, 0.0);
    }
    for (int i = 1; i <= n; ++i) {
      Eps e = p.eps;
      Length l = p.length;
      EXPECT_EQ(s.f(i, 1), p.fn(pw.gx[i - 1], pw.gy[i - 1], l, e, p.lattice)) << p.what << " " << i;
    }
    double worst = 0.0;
    bool symmetric = true, outside_untouched = true;
    for (int i = 1; i <= ldft && outside_untouched; i += 37)
      for (int j = 1; j <= ldft; j += 41)
        if ((i > n || j > n) && !(std::isnan(s.f(i, j)) && std::isnan(s.inv(i, j)))) outside_untouched = false;
    for (int i = 1; i <= n; ++i) {
      if (!std::isnan(s.f(n + 1, i)) || !std::isnan(s.inv(i, n + 1))) outside_untouched = false;
      for (int j = 1; j <= n; ++j) {
        if (s.inv(i, j) != s.inv(j, i)) symmetric = false;
        double sum = 0.0;
        for (int k = 1; k <= n; ++k) sum += s.f(i, k) * s.inv(k, j);
        worst = std::max(worst, std::fabs(sum - (i == j ? 1.0 : 0.0)));
      }
    }
    EXPECT_TRUE(symmetric) << p.what;
    EXPECT_TRUE(outside_untouched) << p.what;
    EXPECT_LT(worst, 1e-12) << p.what;
  }
}

// A homogeneous medium: eps(0) times the identity, whose inverse is 1/eps(0)
// times the identity; the filling fraction is that of the crystal.
TEST(DielectricMatrix, HomogeneousMedium) {
  const Pass& p = passes[0];
  const auto pw = test::plane_waves(p.lattice, 30);
  Storage full_storage, s;
  Pass q = p;
  q.npw = 30;
  Eps full, homog;
  run(q, 0, full_storage, pw, &full);
  run(q, 1, s, pw, &homog);
  EXPECT_EQ(homog.ffrac, full.ffrac);
  const double e0 = 13.0 - 12.0 * 0.04 * pi;
  for (int i = 1; i <= 30; ++i)
    for (int j = 1; j <= 30; ++j) {
      if (i == j) {
        EXPECT_NEAR(s.f(i, j), e0, 1e-14);
        EXPECT_NEAR(s.inv(i, j), 1.0 / e0, 1e-16);
      } else {
        EXPECT_EQ(s.f(i, j), 0.0);
        EXPECT_EQ(s.inv(i, j), 0.0);
      }
    }
}

// Equal dielectric constants leave no contrast to couple plane waves: the
// same inverse as the homogeneous medium, element for element.
TEST(DielectricMatrix, EqualConstantsActAsHomogeneous) {
  for (int k : {0, 2, 4, 6, 7}) {
    Pass p = passes[k];
    p.eps = {4.0, 4.0, 0};
    p.npw = 25;
    const auto pw = test::plane_waves(p.lattice, p.npw, p.oned);
    Storage a, b;
    run(p, 0, a, pw);
    run(p, 1, b, pw);
    for (int i = 1; i <= p.npw; ++i)
      for (int j = 1; j <= p.npw; ++j) ASSERT_EQ(a.inv(i, j), b.inv(i, j)) << p.what << " " << i << "," << j;
  }
}

TEST(DielectricMatrix, SinglePlaneWave) {
  Pass p = passes[5];
  p.npw = 1;
  const auto pw = test::plane_waves(p.lattice, 1);
  Storage s;
  run(p, 0, s, pw);
  Eps eps = p.eps;
  Length length = p.length;
  const double e0 = test::ft11(0, 0, length, eps, p.lattice);
  EXPECT_EQ(s.f(1, 1), e0);
  EXPECT_NEAR(s.inv(1, 1), 1.0 / e0, 1e-16);
  EXPECT_TRUE(std::isnan(s.f(2, 1)) && std::isnan(s.inv(1, 2)));
}

// Where the stage stops: before the first coefficient (the basis, then the
// lengths of the geometry), at a coefficient, or in the inversion.
enum class Stops { before_fill, in_fill, in_inversion };

struct Failure {
  std::string what;
  Pass pass;
  int jhomog;
  std::vector<double> gx;  // empty: the ordered lattice vectors
  const char* message;
  Stops where;
};

// Near-duplicate plane waves of the stripe lattice without background: ft is
// [[e, c], [c, e]] with e - c about 1e-15 e, positive definite but singular
// to working precision.
const double dup = 4.5e-7;

TEST(DielectricMatrix, StopsWithItsMessages) {
  const Failure cases[] = {
      {"triangular lattice has no basis 3", {"", 2, 3, {0.2, 0, 0, 0}, {9, 1, 0}, test::triangular_lattice(), 10, false}, 0, {},
       " when jlattice=2 jbasis must be 1 or 2: line 2 asks for jbasis 3", Stops::before_fill},
      {"waveguide lattice has no basis 2, refused before its lengths", {"", 4, 2, {0.6, 1, 2, 0}, {1, 12, 0}, test::waveguide_lattice(1, 3), 10, false}, 0,
       {}, " when jlattice=4 jbasis must be 0 or 1: line 2 asks for jbasis 2", Stops::before_fill},
      {"square lattice has no basis 4", {"", 1, 4, {0.2, 0, 0, 0}, {9, 1, 0}, test::square_lattice(), 10, false}, 0, {},
       " when jlattice=1 jbasis must be 1,2,3, 98 or 99: line 2 asks for jbasis 4", Stops::before_fill},
      {"the coefficient function refuses the geometry", {"", 1, 1, {0.6, 0, 0, 0}, {9, 1, 0}, test::square_lattice(), 10, false}, 0,
       {}, " from ft11: overlapping rods: alength1 0.6 is above 0.5, where neighbouring rods touch", Stops::before_fill},
      {"the waveguide cell area is checked before the first coefficient",
       {"", 4, 0, {0.3, 1, 2, 0}, {1, 12, 0}, test::waveguide_lattice(1, 3), 10, false}, 1, {}, "from ft40: wrong ucarea",
       Stops::before_fill},
      {"every element is still computed in a homogeneous medium",
       {"", 1, 98, {0.5, 1, 2, 0}, {9, 1, 0}, test::square_lattice(), 2, true}, 1, {0.0, 1.0}, "from ft98: complex FSTRUC",
       Stops::in_fill},
      {"negative average permittivity", {"", 1, 1, {0.4, 0, 0, 0}, {-30, 1, 0}, test::square_lattice(), 10, false}, 1, {},
       " after DPOCO: ifail>0", Stops::in_inversion},
      {"singular to working precision", {"", 1, 99, {0.5, 0, 0, 0}, {1, 0, 0}, test::square_lattice(), 2, true}, 0, {0.0, dup},
       " after DPOCO: rcond too small", Stops::in_inversion},
  };
  RunPool four(4);
  for (RunPool* pool : {static_cast<RunPool*>(nullptr), &four})
  for (const Failure& c : cases) {
    auto pw = test::plane_waves(c.pass.lattice, c.pass.npw, c.pass.oned);
    if (!c.gx.empty()) {
      pw.gx = c.gx;
      pw.gy.assign(c.gx.size(), 0.0);
    }
    Storage s;
    Eps eps = c.pass.eps;
    Length length = c.pass.length;
    auto fill = [&] {
      fill_dielectric_matrix(c.pass.jlattice, c.pass.jbasis, c.pass.npw, c.jhomog, length, eps, c.pass.lattice,
                             pw.gx.data(), pw.gy.data(), s.ft.data(), ldft, pool);
    };
    if (c.where == Stops::in_inversion) {
      fill();
      EXPECT_EQ(stop_message([&] { invert_dielectric_matrix(c.pass.npw, s.ft.data(), s.ftinv.data(), ldft, s.work.data(), pool); }),
                c.message)
          << c.what;
    } else {
      EXPECT_EQ(stop_message(fill), c.message) << c.what;
    }
    // (1, 1) is the first coefficient of the fill.
    EXPECT_EQ(std::isnan(s.f(1, 1)), c.where == Stops::before_fill) << c.what;
  }
}

// The check of a*b = I. a is the bidiagonal matrix with ones on the diagonal
// and above it, b its exact inverse ((-1)^(j-i) on and above the diagonal),
// so that a*b is exactly I; it is not symmetric, so transposed indexing
// shows. One element of b is then moved by delta: a*b is off the identity by
// delta in two elements. The orders straddle the blocks of the product
// (panels of 8 rows, blocks of 16 columns in tiles of 4).
TEST(Checkinv, FailsOnlyBeyondTheTolerance) {
  struct Case {
    int n, i, j;
    double delta;
    bool stops;
  };
  const Case cases[] = {
      {1, 1, 1, 0.0, false},      {1, 1, 1, 1.5e-12, true},  {1, 1, 1, -0.9e-12, false},
      {7, 3, 5, 0.0, false},      {7, 7, 7, 1.5e-12, true},  {7, 7, 1, -1.5e-12, true},
      {7, 4, 4, 0.9e-12, false},  {9, 9, 9, 1.5e-12, true},  {9, 1, 9, 1.5e-12, true},
      {137, 137, 137, 1.5e-12, true}, {137, 129, 136, -1.5e-12, true}, {137, 1, 137, 0.9e-12, false},
      {137, 5, 2, 1.5e-12, true}, {137, 70, 70, 0.0, false},
      {146, 146, 146, 1.5e-12, true}, {146, 140, 145, -1.5e-12, true}, {146, 146, 145, 0.9e-12, false},
  };
  const int lda = 150;
  for (const Case& c : cases) {
    // Everything outside the n x n block is huge: it must not enter.
    std::vector<double> a(lda * lda, 1e300), b(lda * lda, 1e300);
    for (int j = 1; j <= c.n; ++j)
      for (int i = 1; i <= c.n; ++i) {
        a[(i - 1) + (j - 1) * lda] = i == j || j == i + 1 ? 1.0 : 0.0;
        b[(i - 1) + (j - 1) * lda] = i > j ? 0.0 : (j - i) % 2 ? -1.0 : 1.0;
      }
    b[(c.i - 1) + (c.j - 1) * lda] += c.delta;
    EXPECT_EQ(stop_message([&] { checkinv(a.data(), b.data(), lda, c.n); }), c.stops ? " from checkinv: error" : "")
        << c.n << " (" << c.i << "," << c.j << ") " << c.delta;
  }
}

TEST(Savemt, CopiesTheLeadingBlockOnly) {
  const int lda = 6, n = 4;
  std::vector<double> a(lda * lda), b(lda * lda, -1.0);
  for (int k = 0; k < lda * lda; ++k) a[k] = k;
  savemt(a.data(), b.data(), lda, n);
  for (int j = 0; j < lda; ++j)
    for (int i = 0; i < lda; ++i) EXPECT_EQ(b[i + j * lda], i < n && j < n ? a[i + j * lda] : -1.0);
  EXPECT_EQ(delta_kronecker(3, 3), 1.0);
  EXPECT_EQ(delta_kronecker(3, -3), 0.0);
}

}  // namespace
}  // namespace lumband

namespace lumband {
namespace {

// Large orders share the column blocks of the check among threads: a single
// element off the identity, in any block, must still stop the run.
TEST(CheckinvThreads, OneBadElementAnywhereStops) {
  const int n = 300, ld = 1000;
  RunPool pool(4);
  std::vector<double> a(static_cast<size_t>(ld) * n, 0.0), b(a);
  for (int i = 0; i < n; ++i) a[i + static_cast<size_t>(i) * ld] = b[i + static_cast<size_t>(i) * ld] = 1.0;
  EXPECT_NO_THROW(checkinv(a.data(), b.data(), ld, n, &pool));
  for (auto [i, j] : {std::pair{250, 17}, std::pair{1, 300}, std::pair{299, 299}}) {
    std::vector<double> c = b;
    c[(i - 1) + static_cast<size_t>(j - 1) * ld] += 2e-12;
    try {
      checkinv(a.data(), c.data(), ld, n, &pool);
      FAIL() << i << " " << j;
    } catch (const Stop& s) {
      EXPECT_EQ(s.message, " from checkinv: error");
    }
  }
}

}  // namespace
}  // namespace lumband

namespace lumband {
namespace {

// The stage on the run's threads computes every element as the calling
// thread alone does: the same bits, for the fill, the inverse and the check.
TEST(DielectricThreads, ThePoolGivesTheSameMatrices) {
  RunPool pool(5);
  for (const Pass& p : passes) {
    // Orders beyond the panels' threshold as well, where the Cholesky runs in blocks.
    Pass big = p;
    if (!p.oned) big.npw = 450;
    const auto pw = test::plane_waves(big.lattice, big.npw, big.oned);
    Storage one, many;
    run(big, 0, one, pw);
    run(big, 0, many, pw, nullptr, &pool);
    // Bytes, not values: the untouched storage holds NaN.
    EXPECT_EQ(std::memcmp(one.ft.data(), many.ft.data(), one.ft.size() * sizeof(double)), 0) << p.what;
    EXPECT_EQ(std::memcmp(one.ftinv.data(), many.ftinv.data(), one.ftinv.size() * sizeof(double)), 0) << p.what;
  }
}

}  // namespace
}  // namespace lumband
