// The Cholesky routines in tiles: they give what the column-by-column
// steps give (within rounding where the sums run in another order, bit for
// bit where the arithmetic is exact), stop at the same failing pivot with
// the matrix in the same state, and give the same bits whatever threads run
// their blocks.
#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "linalg/cholesky.hpp"
#include "linalg/cholesky_tiles.hpp"
#include "plain_cholesky.hpp"
#include "thread_blocks.hpp"

namespace lumband {
namespace {

using test::Dense;
using test::eps;

constexpr int ld = 1000;  // the storage of the dielectric matrix
const double hole = std::numeric_limits<double>::quiet_NaN();  // never read, never written

// A = B B^T / n + 0.1 I in the upper triangle: eigenvalues in about
// [0.1, 1.43], so kappa_2(A) < 15. Graded: D A D with D from 1e-3 to 1e3, a
// condition number up to about 1e13 that the factor does not feel (R(DAD) =
// R(A) D, rounding included). The strict lower triangle and the rows past n
// hold NaN: a routine that read them would carry it into its results.
Dense spd(int n, bool graded) {
  Dense b(n, n);
  test::Uniform u(900 + n);
  for (double& x : b.v) x = u();
  Dense a(n, ld, hole);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= j; ++i) a(i, j) = 0.0;
    for (int k = 1; k <= n; ++k) {
      const double t = b(j, k);
      for (int i = 1; i <= j; ++i) a(i, j) = a(i, j) + b(i, k) * t;
    }
    for (int i = 1; i <= j; ++i) a(i, j) = a(i, j) / n + (i == j ? 0.1 : 0.0);
  }
  if (graded) {
    auto d = [n](int i) { return std::pow(10.0, 3.0 * (2.0 * (i - 1) / (n - 1) - 1.0)); };
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= j; ++i) a(i, j) *= d(i) * d(j);
  }
  return a;
}

// The storage outside the upper triangle of the leading n x n block is
// still NaN, and nothing else is NaN.
void expect_only_upper_triangle_used(const Dense& a, int n) {
  int touched = 0, lost = 0;
  for (int j = 1; j <= a.n; ++j)
    for (int i = 1; i <= a.ld; ++i) {
      const bool inside = j <= n && i <= j;
      if (inside && std::isnan(a(i, j))) ++lost;
      if (!inside && !std::isnan(a(i, j))) ++touched;
    }
  EXPECT_EQ(touched, 0) << "elements outside the upper triangle written";
  EXPECT_EQ(lost, 0) << "NaN in the result";
}

bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::bit_cast<std::uint64_t>(x[i]) != std::bit_cast<std::uint64_t>(y[i])) return false;
  return true;
}

// The orders where the cut of the work changes: the first with tiles, one
// column more than a whole number of tiles, a short last tile; and the
// order of the runs.
std::vector<int> telling_orders() {
  int n0 = 1;
  while (!cholesky::use_tiles(n0)) ++n0;
  const int t = cholesky::tile_size(n0);
  return {n0, (n0 / t + 1) * t + 1, std::max(n0 + 2, 9 * t + t / 2 + 3), 709};
}

// Tolerances against the plain steps. The two evaluations of a dot product
// of length k differ by at most about 2k eps times the sum of the |terms|,
// and the terms of column j of R are bounded by sqrt(a(j,j)) (its squares sum
// to a(j,j)); a difference in an earlier r(i,k) carries over through the
// division by r(k,k), which for these matrices stays within sqrt(kappa) < 4 of
// sqrt(a(k,k)). So |dr(i,j)| <= c n eps sqrt(a(j,j)) with c = 8. The inverse
// is R^-1 R^-T, whose elements are bounded by sqrt(x(i,i) x(j,j)); its
// relative error is kappa (< 15) times that of the factor: c = 8 * 15. The
// estimate is a product of three triangular solves with R and its
// normalisations, each sensitive to R as the inverse is: c = 8 * 15. (These
// are bounds; rounding errors add up like a random walk, and the differences
// measured stay below 0.1 in these units.)
constexpr double factor_c = 8.0;
constexpr double inverse_c = 8.0 * 15.0;
constexpr double rcond_c = 8.0 * 15.0;

struct TileCase {
  int n;
  bool graded;
};

void PrintTo(const TileCase& c, std::ostream* os) { *os << (c.graded ? "graded" : "well") << " n=" << c.n; }

class TilesFollowTheSteps : public ::testing::TestWithParam<TileCase> {};

TEST_P(TilesFollowTheSteps, FactorEstimateDeterminantInverse) {
  const int n = GetParam().n;
  ASSERT_TRUE(cholesky::use_tiles(n));
  const Dense a0 = spd(n, GetParam().graded);
  Dense plain = a0;
  ASSERT_EQ(test::plain_factor(plain), 0);
  const double plain_rcond = test::plain_rcond(a0, plain);

  Dense a = a0;
  std::vector<double> z(n);
  double rcond = -1.0;
  int info = -1;
  dpoco(a.data(), ld, n, rcond, z.data(), info);
  ASSERT_EQ(info, 0);
  double worst = 0.0;  // in units of n eps sqrt(a(j,j))
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i)
      worst = std::max(worst, std::abs(a(i, j) - plain(i, j)) / (n * eps * std::sqrt(a0(j, j))));
  EXPECT_LE(worst, factor_c);
  EXPECT_LE(std::abs(rcond - plain_rcond), rcond_c * n * eps * plain_rcond);

  // The determinant from the diagonal of R: the same power of ten, and the
  // mantissa within the sum of the relative differences of the n squared
  // pivots, each r(j,j) within 4 factor_c n eps of its own (r(j,j) is at
  // least sqrt(a(j,j)) / 4 here).
  double det[2], plain_det[2];
  Dense r = a;
  dpodi(r.data(), ld, n, det, 10);
  dpodi(plain.data(), ld, n, plain_det, 10);
  EXPECT_EQ(det[1], plain_det[1]);
  EXPECT_NEAR(det[0], plain_det[0], 2.0 * n * (4.0 * factor_c * n * eps) * plain_det[0]);

  dpodi(a.data(), ld, n, det, 1);
  test::plain_inverse(plain);
  worst = 0.0;  // in units of n eps sqrt(x(i,i) x(j,j))
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i)
      worst = std::max(worst,
                       std::abs(a(i, j) - plain(i, j)) / (n * eps * std::sqrt(plain(i, i) * plain(j, j))));
  EXPECT_LE(worst, inverse_c);
  expect_only_upper_triangle_used(a, n);
}

INSTANTIATE_TEST_SUITE_P(Cholesky, TilesFollowTheSteps, ::testing::ValuesIn([] {
                           std::vector<TileCase> cases;
                           for (int n : telling_orders()) cases.push_back({n, false});
                           cases.push_back({telling_orders()[2], true});
                           return cases;
                         }()),
                         [](const auto& info) {
                           return std::string(info.param.graded ? "graded_" : "well_") +
                                  std::to_string(info.param.n);
                         });

// A matrix that fails at column k, in exact arithmetic: A = R^T D R with R
// unit upper triangular with entries -1, 0, 1 and D = I but for d(k) = -1
// (pivot -1) or r(k,k) = 0 (pivot 0). Every sum is of small integers, so any
// order of summation gives the same bits, and the tiles must leave exactly
// what the steps leave: columns before k finished, the rows above the
// diagonal of column k written, a(k,k) and every later column as they were,
// although the updates of the steps before have already changed them (and
// solved the rows above) when the pivot fails.
Dense failing_at(int n, int k, bool zero_pivot) {
  Dense r(n, n);
  test::Uniform u(70 + k);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) {
      const double x = u();
      r(i, j) = x < -0.5 ? -1.0 : (x < 0.5 ? 0.0 : 1.0);
    }
    r(j, j) = 1.0;
  }
  if (zero_pivot) r(k, k) = 0.0;
  Dense a(n, ld, hole);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) {
      double s = 0.0;
      for (int l = 1; l <= i; ++l) s += (l == k && !zero_pivot ? -1.0 : 1.0) * r(l, i) * r(l, j);
      a(i, j) = s;
    }
  return a;
}

TEST(CholeskyTiles, FailingPivotInsideATile) {
  const int n = 600;
  const int t = cholesky::tile_size(n);
  ASSERT_TRUE(cholesky::use_tiles(n));
  ASSERT_LT(3 * t, n);
  test::ThreadBlocks threads(4);
  struct Where {
    const char* name;
    int k;
  };
  // The first column, and the others in the tile factored in the update of
  // the step before it.
  const Where places[] = {{"first column", 1},
                          {"inside the first tile", t / 2 + 1},
                          {"last column of a tile", t},
                          {"first column of a tile", t + 1},
                          {"inside the third tile", 2 * t + 5},
                          {"last column", n}};
  for (const Where& w : places)
    for (bool zero_pivot : {true, false}) {
      SCOPED_TRACE(std::string(w.name) + (zero_pivot ? ", zero pivot" : ", negative pivot"));
      const Dense a0 = failing_at(n, w.k, zero_pivot);
      Dense plain = a0;
      ASSERT_EQ(test::plain_factor(plain), w.k);
      for (int j = w.k + 1; j <= n; ++j)
        for (int i = 1; i <= j; ++i) ASSERT_EQ(plain(i, j), a0(i, j));
      ASSERT_EQ(plain(w.k, w.k), a0(w.k, w.k));

      for (const BlockExecutor* ex : {static_cast<const BlockExecutor*>(nullptr), threads.executor()}) {
        Dense a = a0;
        int info = -1;
        dpofa(a.data(), ld, n, info, ex);
        EXPECT_EQ(info, w.k);
        EXPECT_TRUE(same_bits(a.v, plain.v));

        a = a0;
        std::vector<double> z(n);
        double rcond = -7.25;
        info = -1;
        dpoco(a.data(), ld, n, rcond, z.data(), info, ex);
        EXPECT_EQ(info, w.k);
        EXPECT_EQ(rcond, -7.25);
        EXPECT_EQ(z, test::plain_column_sums(a0));
        EXPECT_TRUE(same_bits(a.v, plain.v));
      }
    }
}

// The cut of the work depends on n alone: the blocks run backwards, or on
// one to eight threads, give the bits of the calling thread alone.
TEST(CholeskyTiles, SameBitsOnAnyThreads) {
  for (int n : {telling_orders()[0], 709, 1000}) {
    SCOPED_TRACE(n);
    const Dense a0 = spd(n, false);
    struct Result {
      std::vector<double> r, z, inverse;
      double rcond, det[2];
    };
    auto solve = [&](const BlockExecutor* ex) {
      Result res;
      Dense a = a0;
      res.z.resize(n);
      int info = -1;
      dpoco(a.data(), ld, n, res.rcond, res.z.data(), info, ex);
      EXPECT_EQ(info, 0);
      res.r = a.v;
      dpodi(a.data(), ld, n, res.det, 11, ex);
      res.inverse = a.v;
      return res;
    };
    const Result alone = solve(nullptr);
    std::vector<std::unique_ptr<test::ThreadBlocks>> pools;
    std::vector<std::pair<std::string, const BlockExecutor*>> executors = {{"backwards", test::backwards()}};
    for (int t : {1, 2, 3, 8}) {
      pools.push_back(std::make_unique<test::ThreadBlocks>(t));
      executors.push_back({std::to_string(t) + " threads", pools.back()->executor()});
    }
    for (const auto& [name, ex] : executors) {
      SCOPED_TRACE(name);
      const Result res = solve(ex);
      EXPECT_TRUE(same_bits(res.r, alone.r));
      EXPECT_TRUE(same_bits(res.z, alone.z));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(res.rcond), std::bit_cast<std::uint64_t>(alone.rcond));
      EXPECT_EQ(res.det[0], alone.det[0]);
      EXPECT_EQ(res.det[1], alone.det[1]);
      EXPECT_TRUE(same_bits(res.inverse, alone.inverse));
    }
  }
}

}  // namespace
}  // namespace lumband
