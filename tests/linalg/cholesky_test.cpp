// Cholesky factorisation, condition estimate, determinant and inverse:
// small exact cases, the failure states, and random positive-definite
// matrices checked by A A^-1 = I and against the true condition number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "linalg/cholesky.hpp"
#include "plain_cholesky.hpp"

namespace lumband {
namespace {

using test::Dense;
using test::eps;

constexpr double sentinel = -7.25;  // marks storage a call must not write

// Symmetric matrix from its upper triangle given column by column; the strict
// lower triangle holds the sentinel so that any access to it shows.
Dense upper(int n, std::initializer_list<double> cols) {
  Dense a(n, n + 1, sentinel);
  auto it = cols.begin();
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) a(i, j) = *it++;
  return a;
}

double one_norm(const Dense& a) {
  double m = 0.0;
  for (int j = 1; j <= a.n; ++j) {
    double s = 0.0;
    for (int i = 1; i <= a.n; ++i) s += std::abs(a(i, j));
    m = std::max(m, s);
  }
  return m;
}

TEST(Cholesky, Identity) {
  const int n = 5;
  Dense a(n, 7, sentinel);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) a(i, j) = (i == j) ? 1.0 : 0.0;
  const Dense a0 = a;
  std::vector<double> z(n);
  double rcond = -1.0;
  int info = -1;
  dpoco(a.data(), a.ld, n, rcond, z.data(), info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(rcond, 1.0, 4 * eps);
  EXPECT_EQ(a.v, a0.v);
  double det[2] = {sentinel, sentinel};
  dpodi(a.data(), a.ld, n, det, 11);
  EXPECT_EQ(a.v, a0.v);
  EXPECT_EQ(det[0], 1.0);
  EXPECT_EQ(det[1], 0.0);
}

TEST(Cholesky, OneByOne) {
  for (double c : {2.0, 9.0, 0.01}) {
    SCOPED_TRACE(c);
    Dense a(1, 2, sentinel);
    a(1, 1) = c;
    std::vector<double> z(1);
    double rcond = -1.0;
    int info = -1;
    dpoco(a.data(), a.ld, 1, rcond, z.data(), info);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(a(1, 1), std::sqrt(c));
    EXPECT_NEAR(rcond, 1.0, 4 * eps);
    double det[2] = {sentinel, sentinel};
    dpodi(a.data(), a.ld, 1, det, 1);
    EXPECT_NEAR(a(1, 1), 1.0 / c, 4 * eps / c);
    EXPECT_EQ(det[0], sentinel);
    EXPECT_EQ(a(2, 1), sentinel);
  }
}

// A failed factorisation reports the order of the first leading minor that
// is not positive definite. dpofa has then finished the columns before it,
// written the off-diagonal part of the failing column and left its diagonal
// and everything after it alone; dpoco returns at once with z holding the
// column sums of |A| and rcond as it was.
TEST(Cholesky, NotPositiveDefinite) {
  struct Case {
    const char* name;
    Dense a;
    int info;
    Dense factored;  // the expected upper triangle after the call
    std::vector<double> colsums;
  };
  std::vector<Case> cases;
  for (double c : {0.0, -1.0}) {
    Dense a = upper(3, {c, 1.0, 5.0, 2.0, 3.0, 6.0});
    cases.push_back({c == 0.0 ? "zero pivot" : "negative pivot", a, 1, a,
                     {std::abs(c) + 3.0, 9.0, 11.0}});
  }
  {
    // Diagonal 4, 4 and off-diagonal 10: r(1,1) = 2, r(1,2) = 5, 4 - 25 < 0.
    Dense a = upper(3, {4.0, 10.0, 4.0, 7.0, 8.0, 9.0});
    Dense f = a;
    f(1, 1) = 2.0;
    f(1, 2) = 5.0;
    cases.push_back({"second column", a, 2, f, {21.0, 22.0, 24.0}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dense a = c.a;
    int info = -1;
    dpofa(a.data(), a.ld, 3, info);
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(a.v, c.factored.v);

    a = c.a;
    std::vector<double> z(3, sentinel);
    double rcond = sentinel;
    info = -1;
    dpoco(a.data(), a.ld, 3, rcond, z.data(), info);
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(a.v, c.factored.v);
    EXPECT_EQ(rcond, sentinel);
    EXPECT_EQ(z, c.colsums);
  }
}

TEST(Cholesky, EmptyMatrix) {
  double a = sentinel, z = sentinel, rcond = sentinel;
  int info = -1;
  dpofa(&a, 1, 0, info);
  EXPECT_EQ(info, 0);
  info = -1;
  dpoco(&a, 1, 0, rcond, &z, info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(rcond, 0.0);
  EXPECT_EQ(a, sentinel);
}

// The two digits of job choose the determinant (tens) and the inverse
// (units); whatever is not asked for is not touched. The factor diag(2, 5)
// is that of diag(4, 25): det = 100 = 1 * 10^2, inverse diag(1/4, 1/25).
TEST(Cholesky, DpodiJobDigits) {
  struct Case {
    int job;
    bool det, inverse;
  };
  for (const Case& c : {Case{1, false, true}, Case{10, true, false}, Case{11, true, true},
                        Case{-1, false, true}, Case{-10, true, false}}) {
    SCOPED_TRACE(c.job);
    Dense r = upper(2, {2.0, 0.0, 5.0});
    const Dense r0 = r;
    double det[2] = {sentinel, sentinel};
    dpodi(r.data(), r.ld, 2, det, c.job);
    if (c.det) {
      EXPECT_EQ(det[0], 1.0);
      EXPECT_EQ(det[1], 2.0);
    } else {
      EXPECT_EQ(det[0], sentinel);
      EXPECT_EQ(det[1], sentinel);
    }
    if (c.inverse) {
      EXPECT_EQ(r(1, 1), 0.25);
      EXPECT_NEAR(r(2, 2), 0.04, 2 * eps * 0.04);
      EXPECT_EQ(r(1, 2), 0.0);
      EXPECT_EQ(r(2, 1), sentinel);
    } else {
      EXPECT_EQ(r.v, r0.v);
    }
  }
}

// The determinant as mantissa and power of ten, also when the running
// product must be renormalised at many steps: 0.25 I of order 3 gives
// 1/64 = 1.5625e-2; the second-difference matrix tridiag(-1, 2, -1) of order
// n has determinant n + 1.
TEST(Cholesky, DeterminantScaling) {
  struct Case {
    const char* name;
    Dense a;
    double mantissa;
    double exponent;
    double tol;
  };
  Dense quarter(3, 3);
  for (int i = 1; i <= 3; ++i) quarter(i, i) = 0.25;
  const int n = 200;
  Dense second(n, n);
  for (int i = 1; i <= n; ++i) {
    second(i, i) = 2.0;
    if (i > 1) second(i - 1, i) = -1.0;
  }
  for (Case c : {Case{"0.25 I", quarter, 1.5625, -2.0, 0.0},
                 Case{"second difference", second, 2.01, 2.0, 1e-12}}) {
    SCOPED_TRACE(c.name);
    int info = -1;
    dpofa(c.a.data(), c.a.ld, c.a.n, info);
    ASSERT_EQ(info, 0);
    double det[2];
    dpodi(c.a.data(), c.a.ld, c.a.n, det, 10);
    EXPECT_NEAR(det[0], c.mantissa, c.tol);
    EXPECT_EQ(det[1], c.exponent);
  }
}

// True reciprocal condition number 1 / (|A|_1 |A^-1|_1), the inverse from
// LAPACK.
double true_rcond(const Dense& a) {
  const int n = a.n;
  Dense c(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) c(i, j) = a(i, j);
  int info = 0;
  dpotrf_("U", &n, c.data(), &n, &info, 1);
  EXPECT_EQ(info, 0);
  dpotri_("U", &n, c.data(), &n, &info, 1);
  EXPECT_EQ(info, 0);
  for (int j = 1; j <= n; ++j)
    for (int i = j + 1; i <= n; ++i) c(i, j) = c(j, i);
  return 1.0 / (one_norm(a) * one_norm(c));
}

// The condition estimate of a small fixed matrix, against the same steps
// written out plainly (plain_cholesky.hpp). The matrix is chosen so that the
// choice of the sign matters at k = 2 and 3: a wrong comparison gives another
// estimate, although one still within a factor of 10 of the truth, which the
// random matrices below allow.
TEST(Cholesky, ConditionEstimateFollowsItsSteps) {
  Dense a = upper(4, {4.0, -2.0, 5.0, 1.0, -3.0, 6.0, 0.5, 1.0, -2.5, 3.0});
  Dense r = a;
  ASSERT_EQ(test::plain_factor(r), 0);
  const double plain = test::plain_rcond(a, r);
  std::vector<double> z(4);
  double rcond = -1.0;
  int info = -1;
  dpoco(a.data(), a.ld, 4, rcond, z.data(), info);
  ASSERT_EQ(info, 0);
  EXPECT_NEAR(rcond, plain, 1e-14 * rcond);
}

struct SpdCase {
  int n;
  const char* kind;  // "well" (condition ~ 10) or "graded" (D A D, condition up to ~1e13)
};

void PrintTo(const SpdCase& c, std::ostream* os) { *os << c.kind << " n=" << c.n; }

class RandomSpd : public ::testing::TestWithParam<SpdCase> {};

TEST_P(RandomSpd, InverseAndConditionEstimate) {
  const SpdCase c = GetParam();
  const int n = c.n;
  constexpr int ld = 1000;  // the storage of the dielectric matrix
  // B^T B / n + 0.1 I: eigenvalues in about [0.1, 1.5].
  Dense b(n, n);
  test::Uniform u(500 + n);
  for (double& x : b.v) x = u();
  Dense a(n, ld);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      double s = 0.0;
      for (int k = 1; k <= n; ++k) s += b(k, i) * b(k, j);
      a(i, j) = s / n + (i == j ? 0.1 : 0.0);
    }
  const bool graded = std::string(c.kind) == "graded";
  if (graded) {
    // Scale rows and columns from 1e-3 to 1e3.
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i)
        a(i, j) *= std::pow(10.0, 3.0 * (2.0 * (i - 1) / std::max(n - 1, 1) - 1.0)) *
                   std::pow(10.0, 3.0 * (2.0 * (j - 1) / std::max(n - 1, 1) - 1.0));
  }
  const Dense a0 = a;  // full symmetric: the lower triangle is the mirror copy

  std::vector<double> z(n);
  double rcond = -1.0;
  int info = -1;
  dpoco(a.data(), ld, n, rcond, z.data(), info);
  ASSERT_EQ(info, 0);
  // The estimate is |y|_1 / |A^-1 y|_1 for one vector y, so it can only
  // overestimate rcond (0.9 leaves room for rounding); a good estimate stays
  // within a factor 10 above.
  const double truth = true_rcond(a0);
  EXPECT_GE(rcond, 0.9 * truth);
  EXPECT_LE(rcond, truth * 10.0);

  double det[2] = {sentinel, sentinel};
  dpodi(a.data(), ld, n, det, 1);
  EXPECT_EQ(det[0], sentinel);
  for (int j = 1; j <= n; ++j)
    for (int i = j + 1; i <= ld; ++i) ASSERT_EQ(a(i, j), a0(i, j)) << i << "," << j;
  if (graded) return;  // A A^-1 - I then grows with the grading, not with a fault

  for (int j = 1; j <= n; ++j)
    for (int i = j + 1; i <= n; ++i) a(i, j) = a(j, i);
  double worst = 0.0;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      double s = 0.0;
      for (int k = 1; k <= n; ++k) s += a0(i, k) * a(k, j);
      worst = std::max(worst, std::abs(s - (i == j ? 1.0 : 0.0)));
    }
  EXPECT_LE(worst, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cholesky, RandomSpd,
                         ::testing::Values(SpdCase{1, "well"}, SpdCase{2, "well"},
                                           SpdCase{5, "well"}, SpdCase{40, "well"},
                                           SpdCase{200, "well"}, SpdCase{30, "graded"},
                                           SpdCase{120, "graded"}),
                         [](const auto& info) {
                           return std::string(info.param.kind) + "_" +
                                  std::to_string(info.param.n);
                         });

// The Hilbert matrix of order 10 is nearly singular (condition ~ 3.5e13).
// Its inverse has integer elements with a closed form,
//   (-1)^(i+j) (i+j-1) C(n+i-1, n-j) C(n+j-1, n-i) C(i+j-2, i-1)^2,
// all below 2^53, so the true condition number is known independently.
TEST(Cholesky, NearlySingularHilbert) {
  const int n = 10;
  auto binom = [](int m, int k) {
    double r = 1.0;
    for (int t = 1; t <= k; ++t) r = r * (m - k + t) / t;
    return r;
  };
  Dense h(n, n), hinv(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      h(i, j) = 1.0 / (i + j - 1);
      const double c = binom(i + j - 2, i - 1);
      hinv(i, j) = ((i + j) % 2 ? -1.0 : 1.0) * (i + j - 1) * binom(n + i - 1, n - j) *
                   binom(n + j - 1, n - i) * c * c;
    }
  const double truth = 1.0 / (one_norm(h) * one_norm(hinv));
  std::vector<double> z(n);
  double rcond = -1.0;
  int info = -1;
  dpoco(h.data(), n, n, rcond, z.data(), info);
  ASSERT_EQ(info, 0);
  EXPECT_LT(rcond, 1e-12);
  EXPECT_GE(rcond, 0.9 * truth);
  EXPECT_LE(rcond, truth * 10.0);
}

}  // namespace
}  // namespace lumband

namespace lumband {
namespace {

// A factor whose squared diagonal overflows: the determinant cannot be held
// as a double mantissa, and dpodi must return (with an infinite mantissa)
// instead of dividing by 10 forever.
TEST(Cholesky, DeterminantBeyondTheDoubleRangeReturns) {
  double r[4] = {1e200, 0.0, 0.0, 1.0};  // the factor diag(1e200, 1), ld 2
  double det[2] = {0, 0};
  dpodi(r, 2, 2, det, 10);
  EXPECT_TRUE(std::isinf(det[0]));
}

}  // namespace
}  // namespace lumband
