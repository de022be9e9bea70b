// The symmetric eigensolver: small exact cases, what each path may touch,
// and random matrices against LAPACK and against the eigen-identities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "linalg/eigen.hpp"

namespace lumband {
namespace {

using test::Dense;
using test::eps;

// Everything one call of rs produces, on a copy of the input.
struct Solution {
  Dense a, z;
  std::vector<double> w, fv1, fv2;
  int ierr = -1;
};

constexpr double sentinel = -7.25;  // marks storage a call must not write

Solution solve(const Dense& a, int matz) {
  Solution s{a, Dense(a.n, a.ld, sentinel), std::vector<double>(a.n, sentinel),
             std::vector<double>(a.n, sentinel), std::vector<double>(a.n, sentinel)};
  rs(a.ld, a.n, s.a.data(), s.w.data(), matz, s.z.data(), s.fv1.data(), s.fv2.data(), s.ierr);
  return s;
}

// Both paths run on every small case.
class BothPaths : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Eigen, BothPaths, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "vectors" : "values"; });

TEST_P(BothPaths, OneByOne) {
  Dense a(1, 4);
  a(1, 1) = -3.5;
  const Solution s = solve(a, GetParam());
  EXPECT_EQ(s.ierr, 0);
  EXPECT_EQ(s.w[0], -3.5);
  if (GetParam()) {
    EXPECT_EQ(s.z(1, 1), 1.0);
  }
}

// No off-diagonal element: every Householder step takes its zero-row branch
// and the QL iteration deflates at once, so the results are exact. The
// repeated value checks that ties are sorted without losing a vector.
TEST_P(BothPaths, DiagonalMatrix) {
  const std::vector<double> diag = {3.0, -1.0, 2.0, -1.0, 0.0, 7.5};
  const int n = static_cast<int>(diag.size());
  Dense a(n, n + 2);
  for (int i = 1; i <= n; ++i) a(i, i) = diag[i - 1];
  const Solution s = solve(a, GetParam());
  ASSERT_EQ(s.ierr, 0);
  std::vector<double> sorted = diag;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(s.w, sorted);
  if (!GetParam()) return;
  std::vector<bool> used(n, false);
  for (int j = 1; j <= n; ++j) {
    int hit = 0;  // the row of the single entry +-1 of column j
    for (int i = 1; i <= n; ++i) {
      if (std::abs(s.z(i, j)) == 1.0) {
        EXPECT_EQ(hit, 0) << "column " << j;
        hit = i;
      } else {
        EXPECT_EQ(s.z(i, j), 0.0) << "z(" << i << "," << j << ")";
      }
    }
    ASSERT_GT(hit, 0) << "column " << j;
    EXPECT_FALSE(used[hit - 1]) << "unit vector e" << hit << " returned twice";
    used[hit - 1] = true;
    EXPECT_EQ(diag[hit - 1], s.w[j - 1]) << "column " << j;
  }
}

TEST_P(BothPaths, TwoByTwo) {
  Dense a(2, 3);
  a(1, 1) = a(2, 2) = 2.0;
  a(2, 1) = a(1, 2) = 1.0;
  const Solution s = solve(a, GetParam());
  ASSERT_EQ(s.ierr, 0);
  EXPECT_NEAR(s.w[0], 1.0, 4 * eps);
  EXPECT_NEAR(s.w[1], 3.0, 4 * eps);
  if (!GetParam()) return;
  const double h = std::sqrt(0.5);
  // Eigenvectors (1, -1)/sqrt 2 and (1, 1)/sqrt 2, each up to its sign.
  const double s1 = std::copysign(1.0, s.z(1, 1));
  const double s2 = std::copysign(1.0, s.z(1, 2));
  EXPECT_NEAR(s1 * s.z(1, 1), h, 4 * eps);
  EXPECT_NEAR(s1 * s.z(2, 1), -h, 4 * eps);
  EXPECT_NEAR(s2 * s.z(1, 2), h, 4 * eps);
  EXPECT_NEAR(s2 * s.z(2, 2), h, 4 * eps);
}

// I + J (J all ones) of order 4 has the eigenvalue 1 three times and 5 once.
// The three vectors of the repeated value must still be orthonormal.
TEST_P(BothPaths, EqualEigenvalues) {
  const int n = 4;
  Dense a(n, n, 1.0);
  for (int i = 1; i <= n; ++i) a(i, i) = 2.0;
  const Solution s = solve(a, GetParam());
  ASSERT_EQ(s.ierr, 0);
  const std::vector<double> expect = {1.0, 1.0, 1.0, 5.0};
  for (int j = 0; j < n; ++j) EXPECT_NEAR(s.w[j], expect[j], 16 * eps) << j;
  if (!GetParam()) return;
  for (int j = 1; j <= n; ++j) {
    for (int k = 1; k <= n; ++k) {
      double dot = 0.0, az = 0.0;
      for (int i = 1; i <= n; ++i) dot += s.z(i, j) * s.z(i, k);
      for (int i = 1; i <= n; ++i) az += a(k, i) * s.z(i, j);
      EXPECT_NEAR(dot, j == k ? 1.0 : 0.0, 16 * eps) << j << "," << k;
      EXPECT_NEAR(az, s.w[j - 1] * s.z(k, j), 32 * eps) << j << "," << k;
    }
  }
}

// An order beyond the storage is refused before anything is read or written.
TEST_P(BothPaths, OrderBeyondStorage) {
  const int nm = 3, n = nm + 1;
  std::vector<double> a(n * n, 1.5), w(n, sentinel), z(n * n, sentinel), fv1(n, sentinel),
      fv2(n, sentinel);
  const auto a0 = a;
  int ierr = -1;
  rs(nm, n, a.data(), w.data(), GetParam(), z.data(), fv1.data(), fv2.data(), ierr);
  EXPECT_EQ(ierr, 10 * n);
  EXPECT_EQ(a, a0);
  for (const auto* v : {&w, &z, &fv1, &fv2})
    EXPECT_TRUE(std::all_of(v->begin(), v->end(), [](double x) { return x == sentinel; }));
}

// Orders below and above the one from which the reduction runs in panels
// with the system BLAS.
constexpr int unblocked_order = 9, blocked_order = 70;

// Only the lower triangle is read: NaN or a huge value above the diagonal
// gives bit-identical results.
TEST_P(BothPaths, UpperTriangleIgnored) {
  for (int n : {unblocked_order, blocked_order}) {
    SCOPED_TRACE("n=" + std::to_string(n));
    Dense a = test::random_symmetric(n, n + 3, 11);
    Dense b = a, c = a;
    for (int j = 2; j <= n; ++j)
      for (int i = 1; i < j; ++i) {
        b(i, j) = std::numeric_limits<double>::quiet_NaN();
        c(i, j) = 1e300;
      }
    const Solution sa = solve(a, GetParam());
    for (const Dense* m : {&b, &c}) {
      const Solution sm = solve(*m, GetParam());
      EXPECT_EQ(sm.ierr, sa.ierr);
      EXPECT_EQ(sm.w, sa.w);
      EXPECT_EQ(sm.z.v, sa.z.v);
    }
  }
}

// What each path may write: values only keeps the diagonal and the upper
// triangle and leaves z alone; with vectors a and fv2 are untouched. Rows
// beyond n (padding of the leading dimension) are never written.
void storage_each_path_may_write(int n, int matz) {
  const int ld = n + 3;
  const Dense a = test::random_symmetric(n, ld, 5, sentinel);
  const Solution s = solve(a, matz);
  ASSERT_EQ(s.ierr, 0);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= ld; ++i) {
      const bool lower = i > j && i <= n;
      if (matz || !lower) {
        ASSERT_EQ(s.a(i, j), a(i, j)) << i << "," << j;
      }
      if (i > n && matz) {
        ASSERT_EQ(s.z(i, j), sentinel) << i << "," << j;
      }
    }
  }
  if (matz) {
    EXPECT_TRUE(std::all_of(s.fv2.begin(), s.fv2.end(), [](double x) { return x == sentinel; }));
  } else {
    EXPECT_TRUE(std::all_of(s.z.v.begin(), s.z.v.end(), [](double x) { return x == sentinel; }));
  }
}

TEST_P(BothPaths, StorageEachPathMayWrite) {
  for (int n : {unblocked_order - 1, blocked_order}) {
    SCOPED_TRACE("n=" + std::to_string(n));
    storage_each_path_may_write(n, GetParam());
  }
}

// A NaN in the matrix must not make the iteration run away (in the search
// for a negligible subdiagonal element or in pythag): the call returns, and
// its outcome shows the fault, as a failed iteration or as values that are
// not numbers, never as a clean set of eigenvalues.
TEST_P(BothPaths, NanInputTerminates) {
  Dense a = test::random_symmetric(6, 6, 3);
  a(4, 2) = std::numeric_limits<double>::quiet_NaN();
  const Solution s = solve(a, GetParam());
  ASSERT_GE(s.ierr, 0);
  ASSERT_LE(s.ierr, 6);
  const bool nan_value = std::any_of(s.w.begin(), s.w.end(), [](double x) { return std::isnan(x); });
  EXPECT_TRUE(s.ierr > 0 || nan_value);
}

TEST(Eigen, Pythag) {
  struct Case {
    double a, b, expect;
  };
  const Case cases[] = {
      {0.0, 0.0, 0.0},         {3.0, 4.0, 5.0},         {-3.0, 4.0, 5.0},
      {0.0, -2.0, 2.0},        {3e200, 4e200, 5e200},   {3e-200, -4e-200, 5e-200},
      {1.0, 1e-20, 1.0},       {5e-324, 0.0, 5e-324},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(pythag(c.a, c.b), c.expect, 2 * eps * c.expect) << c.a << " " << c.b;
  EXPECT_TRUE(std::isnan(pythag(std::nan(""), 1.0)));
  EXPECT_TRUE(std::isnan(pythag(1.0, std::nan(""))));
  EXPECT_EQ(pythag(-INFINITY, 1.0), INFINITY);
  EXPECT_EQ(pythag(INFINITY, INFINITY), INFINITY);
}

// Against the root taken in extended precision, over pairs spanning 60
// binary orders (a third with b of order 1, as in the shift): the error stays
// under 3 units in the last place (the rounding of the ratio, its square, the
// sum, the root and the product bound it; measured 1.99). A fault in the
// formula, a lost term or a wrong scale, is off by far more.
TEST(Eigen, PythagWithinRounding) {
  static_assert(std::numeric_limits<long double>::digits > 53, "needs a wider long double");
  test::Uniform u(271828);
  double worst = 0.0;
  for (int k = 0; k < 200000; ++k) {
    const double a = std::ldexp(u(), static_cast<int>(30 * u()));
    const double b = std::ldexp(u(), k % 3 == 0 ? 0 : static_cast<int>(30 * u()));
    const long double la = a, lb = b;
    const double exact = static_cast<double>(std::sqrt(la * la + lb * lb));
    const double ulp = std::nextafter(exact, INFINITY) - exact;
    worst = std::max(worst, static_cast<double>(std::abs(pythag(a, b) - std::sqrt(la * la + lb * lb)) / ulp));
  }
  EXPECT_LT(worst, 3.0);
}

// Random symmetric matrices in the run's storage (leading dimension 2000).
struct RandomCase {
  int n;
  const char* kind;  // "dense", "zero rows" (some rows and columns zero), "graded"
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.kind << " n=" << c.n; }

class RandomSymmetric : public ::testing::TestWithParam<RandomCase> {};

Dense make_case(const RandomCase& c) {
  constexpr int ld = 2000;
  Dense a = test::random_symmetric(c.n, ld, 1000 + c.n);
  const std::string kind = c.kind;
  if (kind == "zero rows") {
    // Zero rows meet the reduction in the middle of a nontrivial matrix.
    for (int r : {2, 5, c.n - 1})
      for (int k = 1; k <= c.n; ++k) a(r, k) = a(k, r) = 0.0;
  } else if (kind == "graded") {
    // Elements from about 1e-6 to 1e6: the eigenvalues span many magnitudes.
    for (int j = 1; j <= c.n; ++j)
      for (int i = 1; i <= c.n; ++i) a(i, j) *= std::pow(10.0, 6.0 * (i + j - c.n - 1) / c.n);
  }
  return a;
}

TEST_P(RandomSymmetric, AgainstLapackAndIdentities) {
  const Dense a = make_case(GetParam());
  const int n = a.n;
  const double anorm = test::frobenius(a);  // bounds the 2-norm
  // Both solvers are backward stable: each set of eigenvalues is exact for a
  // matrix within p(n) eps |A| of A, with p(n) a small multiple of n for
  // Householder plus QL; by Weyl's theorem the two lists then differ by at
  // most the sum of the two perturbations. 10 n covers both with room to spare.
  const double tol = 10.0 * n * eps * anorm;
  const std::vector<double> ref = test::lapack_eigenvalues(a);

  for (int matz : {0, 1}) {
    SCOPED_TRACE(matz ? "vectors" : "values");
    const Solution s = solve(a, matz);
    ASSERT_EQ(s.ierr, 0);
    EXPECT_TRUE(std::is_sorted(s.w.begin(), s.w.end()));
    double worst = 0.0;
    for (int j = 0; j < n; ++j) worst = std::max(worst, std::abs(s.w[j] - ref[j]));
    EXPECT_LE(worst, tol);
    if (!matz) continue;

    // Residual |A Z - Z diag(w)|_F and orthonormality |Z^T Z - I|_F; the
    // same backward-error argument gives c n eps |A| and c n eps.
    double res = 0.0, orth = 0.0;
    std::vector<double> az(n);
    for (int j = 1; j <= n; ++j) {
      std::fill(az.begin(), az.end(), 0.0);
      for (int k = 1; k <= n; ++k)
        for (int i = 1; i <= n; ++i) az[i - 1] += a(i, k) * s.z(k, j);
      for (int i = 1; i <= n; ++i) {
        const double r = az[i - 1] - s.z(i, j) * s.w[j - 1];
        res += r * r;
      }
      for (int k = 1; k <= n; ++k) {
        double d = 0.0;
        for (int i = 1; i <= n; ++i) d += s.z(i, j) * s.z(i, k);
        d -= (j == k) ? 1.0 : 0.0;
        orth += d * d;
      }
    }
    EXPECT_LE(std::sqrt(res), tol);
    EXPECT_LE(std::sqrt(orth), 10.0 * n * eps);
  }
}

INSTANTIATE_TEST_SUITE_P(Eigen, RandomSymmetric,
                         ::testing::Values(RandomCase{2, "dense"}, RandomCase{3, "dense"},
                                           RandomCase{10, "dense"}, RandomCase{57, "dense"},
                                           RandomCase{150, "dense"}, RandomCase{300, "dense"},
                                           RandomCase{40, "zero rows"},
                                           RandomCase{60, "graded"}),
                         [](const auto& info) {
                           std::string k = info.param.kind;
                           std::replace(k.begin(), k.end(), ' ', '_');
                           return k + "_" + std::to_string(info.param.n);
                         });

// The rational variant against tql1 on the same tridiagonal matrices: the
// tridiagonal form of random dense matrices (from tred1), and matrices with a
// split (a zero subdiagonal) in the middle.
TEST(Eigen, RationalQlMatchesQl) {
  for (int n : {1, 2, 7, 64, 200}) {
    for (bool split : {false, true}) {
      SCOPED_TRACE("n=" + std::to_string(n) + (split ? " split" : ""));
      Dense a = test::random_symmetric(n, n, 77 + n);
      std::vector<double> d(n), e(n), e2(n);
      tred1(n, n, a.data(), d.data(), e.data(), e2.data());
      if (split && n > 2) e[n / 2] = e2[n / 2] = 0.0;
      // max |d| + 2 max |e| bounds the norm of T (Gershgorin).
      double dmax = 0.0, emax = 0.0;
      for (int i = 0; i < n; ++i) {
        dmax = std::max(dmax, std::abs(d[i]));
        emax = std::max(emax, std::abs(e[i]));
      }
      const double tnorm = dmax + 2 * emax;

      std::vector<double> d1 = d, e1 = e, dr = d, er = e2;
      int ierr1 = -1, ierrr = -1;
      tql1(n, d1.data(), e1.data(), ierr1);
      tqlrat(n, dr.data(), er.data(), ierrr);
      ASSERT_EQ(ierr1, 0);
      ASSERT_EQ(ierrr, 0);
      EXPECT_TRUE(std::is_sorted(dr.begin(), dr.end()));
      for (int i = 0; i < n; ++i) EXPECT_NEAR(dr[i], d1[i], 10.0 * n * eps * tnorm) << i;
    }
  }
}

// The band loop solves several points at once, one eigenproblem per thread,
// so the solver and the BLAS under its panels must give every thread the
// bits a lone call gives (a BLAS that shares one scratch buffer between
// threads fails here).
TEST(Eigen, SameBitsOnConcurrentThreads) {
  constexpr int n = 150, threads = 4, calls = 20;
  const Dense a = test::random_symmetric(n, n, 99);
  const Solution alone[2] = {solve(a, 0), solve(a, 1)};
  ASSERT_EQ(alone[0].ierr, 0);
  ASSERT_EQ(alone[1].ierr, 0);
  std::vector<int> mismatches(threads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int c = 0; c < calls; ++c) {
        const int matz = (c + t) % 2;
        const Solution s = solve(a, matz);
        if (s.w != alone[matz].w || s.z.v != alone[matz].z.v) ++mismatches[t];
      }
    });
  for (std::thread& th : pool) th.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(Eigen, Epslon) {
  EXPECT_EQ(epslon(1.0), eps);
  EXPECT_EQ(epslon(-8.0), 8 * eps);
  EXPECT_EQ(epslon(0.0), 0.0);
}

}  // namespace
}  // namespace lumband
