// The solver against the plain transcription of the steps in plain_eigen.hpp.
//
// Small orders run the unblocked steps alone, whose vector loops keep every
// sum in the order the steps write it: there every output word must be the
// same bit pattern, given the same sqrt(a^2 + b^2) (the solver's, see
// plain_eigen.hpp). Orders around the block sizes of those loops (groups of
// 8 columns, 4 rows to a vector, the 4 rotations applied per pass over the
// eigenvectors) and odd leading dimensions exercise every remainder path and
// every alignment of a column.
//
// From order rs_blas_from (400) on the reduction runs in panels with the
// system BLAS, which sums in another order, and the plain steps' own root
// rounds differently from the solver's, so against the steps as they stand
// only the rounding may differ: the eigenvalues and eigenvectors must agree
// to within a bound of the backward error, c n eps |A|, at every order. Orders on both sides of the panel widths (16
// rows below order 600, 32 above) and of the unblocked leading block, and
// zero rows (the reflections that have nothing to annihilate) inside panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "linalg/eigen.hpp"
#include "plain_eigen.hpp"

namespace lumband {
namespace {

using test::Dense;
using test::eps;

// Index of the first word where the two arrays differ bit-wise, or -1.
long first_difference(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size()) return 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::memcmp(&x[i], &y[i], sizeof(double)) != 0) return static_cast<long>(i);
  return -1;
}

struct Shape {
  int n;
  bool zero_rows;  // a few zero rows and columns: the zero-scale branch mid-matrix
};

void PrintTo(const Shape& c, std::ostream* os) {
  *os << (c.zero_rows ? "zero rows" : "dense") << " n=" << c.n;
}

std::string name(const ::testing::TestParamInfo<Shape>& info) {
  return std::string(info.param.zero_rows ? "zero_rows_" : "dense_") + std::to_string(info.param.n);
}

Dense make(const Shape& c) {
  // Leading dimensions of every residue mod 4, so columns start at every
  // 32-byte alignment.
  const int ld = c.n + 1 + c.n % 4;
  Dense a = test::random_symmetric(c.n, ld, 4242 + c.n, 0.125);
  if (c.zero_rows && c.n > 3)
    for (int r : {2, c.n / 2, c.n - 1})
      for (int k = 1; k <= c.n; ++k) a(r, k) = a(k, r) = 0.0;
  return a;
}

// Both paths of the solver and of the plain steps on one matrix.
struct Outputs {
  std::vector<double> d, e, e2, w;  // reduction, then eigenvalues
  Dense a, z;                       // a after tred1; eigenvectors
  int ierr = -1;
};

// The plain steps' QL runs with the root it is given: the solver's for the
// bit-for-bit comparison, the steps' own iteration for the one within rounding.
Outputs values_path(const Dense& a0, bool plain, plain::Root root = plain::pythag) {
  const int n = a0.n, ld = a0.ld;
  Outputs o{std::vector<double>(n, 9.0), std::vector<double>(n, 9.0),
            std::vector<double>(n, 9.0), {}, a0, Dense(0, 1)};
  if (plain)
    plain::tred1(ld, n, o.a.data(), o.d.data(), o.e.data(), o.e2.data());
  else
    tred1(ld, n, o.a.data(), o.d.data(), o.e.data(), o.e2.data());
  o.w = o.d;
  std::vector<double> e = o.e;
  if (plain)
    plain::ql(n, n, o.w.data(), e.data(), nullptr, o.ierr, root);
  else
    tql1(n, o.w.data(), e.data(), o.ierr);
  return o;
}

Outputs vectors_path(const Dense& a0, bool plain, plain::Root root = plain::pythag) {
  const int n = a0.n, ld = a0.ld;
  Outputs o{std::vector<double>(n, 9.0), std::vector<double>(n, 9.0), {}, {}, Dense(0, 1),
            Dense(n, ld, 0.5)};
  if (plain)
    plain::tred2(ld, n, a0.v.data(), o.d.data(), o.e.data(), o.z.data());
  else
    tred2(ld, n, a0.v.data(), o.d.data(), o.e.data(), o.z.data());
  o.w = o.d;
  std::vector<double> e = o.e;
  if (plain)
    plain::ql(ld, n, o.w.data(), e.data(), o.z.data(), o.ierr, root);
  else
    tql2(ld, n, o.w.data(), e.data(), o.z.data(), o.ierr);
  return o;
}

class SameBits : public ::testing::TestWithParam<Shape> {};

TEST_P(SameBits, ValuesPath) {
  const Dense a0 = make(GetParam());
  const Outputs s = values_path(a0, false), p = values_path(a0, true, pythag);
  EXPECT_EQ(first_difference(s.a.v, p.a.v), -1) << "a";
  EXPECT_EQ(first_difference(s.d, p.d), -1) << "d";
  EXPECT_EQ(first_difference(s.e, p.e), -1) << "e";
  EXPECT_EQ(first_difference(s.e2, p.e2), -1) << "e2";
  EXPECT_EQ(s.ierr, p.ierr);
  EXPECT_EQ(first_difference(s.w, p.w), -1) << "eigenvalues";
}

TEST_P(SameBits, VectorsPath) {
  const Dense a0 = make(GetParam());
  const Outputs s = vectors_path(a0, false), p = vectors_path(a0, true, pythag);
  EXPECT_EQ(first_difference(s.d, p.d), -1) << "d";
  EXPECT_EQ(first_difference(s.e, p.e), -1) << "e";
  EXPECT_EQ(s.ierr, p.ierr);
  EXPECT_EQ(first_difference(s.w, p.w), -1) << "eigenvalues";
  EXPECT_EQ(first_difference(s.z.v, p.z.v), -1) << "eigenvectors";
}

std::vector<Shape> unblocked_shapes() {
  std::vector<Shape> s;
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19, 23, 24, 25, 31, 32,
                33, 40, 47})
    s.push_back({n, false});
  for (int n : {9, 17, 38}) s.push_back({n, true});
  return s;
}

INSTANTIATE_TEST_SUITE_P(Unblocked, SameBits, ::testing::ValuesIn(unblocked_shapes()), name);

// tql2 logs its rotations and applies them to z many sweeps at a time, in
// blocks of rows; beyond order ~130 the log fills and is applied while the
// iteration goes on. Each row must still see every rotation in the order of
// the sweeps, so on the same tridiagonal input the eigenvalues and z are the
// plain iteration's bit for bit, at any order. z need not be orthogonal for
// that: a random one, with its rows beyond n in the comparison, shows a row
// or column the blocks miss. Orders with one to three refills of the log,
// and rows left over after the last full block.
TEST(QlRotations, ManySweepsSameBits) {
  for (int n : {150, 301, 467}) {
    SCOPED_TRACE("n=" + std::to_string(n));
    const int ld = n + 3;
    test::Uniform u(5150 + n);
    std::vector<double> d(n), e(n);
    for (int i = 0; i < n; ++i) {
      d[i] = u();
      e[i] = u();
    }
    const Dense z0 = test::random_symmetric(n, ld, 8 + n, 0.5);
    std::vector<double> ds = d, es = e, dp = d, ep = e;
    Dense zs = z0, zp = z0;
    int ierr_s = -1, ierr_p = -1;
    tql2(ld, n, ds.data(), es.data(), zs.data(), ierr_s);
    plain::ql(ld, n, dp.data(), ep.data(), zp.data(), ierr_p, pythag);
    ASSERT_EQ(ierr_s, 0);
    EXPECT_EQ(ierr_p, 0);
    EXPECT_EQ(first_difference(ds, dp), -1) << "eigenvalues";
    EXPECT_EQ(first_difference(zs.v, zp.v), -1) << "z";
  }
}

// Both solvers are backward stable: each set of eigenvalues is exact for a
// matrix within p(n) eps |A| of A, p(n) a modest multiple of n for
// Householder plus QL, so by Weyl's theorem the two lists differ by at most
// the sum of the two perturbations. Measured on these matrices, the largest
// difference is a few eps |A|_F whatever the order (0.26 n eps |A|_F at
// order 17, 0.16 at 48, 0.014 at 640), the eigenvectors' a fifth of that;
// the constant 1 leaves a margin of almost 4 and still catches a wrong sign
// or a lost term of a correction, which moves an eigenvalue by far more.
constexpr double value_constant = 1.0;

// An eigenvector of a perturbed matrix turns by at most |E| / gap (Davis and
// Kahan), gap the distance to the nearest other eigenvalue, so each vector is
// held to the same bound divided by its gap, up to the sign of the vector.
void compare(const Outputs& s, const Outputs& p, double anorm) {
  const int n = static_cast<int>(p.w.size());
  ASSERT_EQ(s.ierr, 0);
  ASSERT_EQ(p.ierr, 0);
  const double tol = value_constant * n * eps * anorm;
  for (int j = 0; j < n; ++j) EXPECT_NEAR(s.w[j], p.w[j], tol) << "eigenvalue " << j + 1;
  if (p.z.n == 0) return;
  for (int j = 1; j <= n; ++j) {
    double gap = anorm;
    if (j > 1) gap = std::min(gap, p.w[j - 1] - p.w[j - 2]);
    if (j < n) gap = std::min(gap, p.w[j] - p.w[j - 1]);
    double dot = 0.0, diff = 0.0;
    for (int i = 1; i <= n; ++i) dot += s.z(i, j) * p.z(i, j);
    const double sgn = dot < 0.0 ? -1.0 : 1.0;
    for (int i = 1; i <= n; ++i) {
      const double x = s.z(i, j) - sgn * p.z(i, j);
      diff += x * x;
    }
    EXPECT_LE(std::sqrt(diff), tol / gap) << "eigenvector " << j;
  }
}

class WithinRounding : public ::testing::TestWithParam<Shape> {};

TEST_P(WithinRounding, ValuesPath) {
  const Dense a0 = make(GetParam());
  const Outputs s = values_path(a0, false), p = values_path(a0, true);
  compare(s, p, test::frobenius(a0));
  // The panels must keep tred1's storage: the diagonal and upper triangle as
  // they were, the Householder vectors below.
  for (int j = 1; j <= a0.n; ++j)
    for (int i = 1; i <= j; ++i) ASSERT_EQ(s.a(i, j), a0(i, j)) << i << "," << j;
}

TEST_P(WithinRounding, VectorsPath) {
  const Dense a0 = make(GetParam());
  compare(vectors_path(a0, false), vectors_path(a0, true), test::frobenius(a0));
}

std::vector<Shape> blocked_shapes() {
  std::vector<Shape> s;
  // Orders without panels (where only the root differs), around the first
  // order with them, and around the panel widths.
  for (int n : {5, 17, 31, 48, 49, 63, 64, 65, 79, 100, 129, 200, rs_blas_from - 1, rs_blas_from, rs_blas_from + 1,
                rs_blas_from + 15, rs_blas_from + 16, 599, 600, 641})
    s.push_back({n, false});
  for (int n : {60, 101, rs_blas_from + 1, 640}) s.push_back({n, true});
  return s;
}

INSTANTIATE_TEST_SUITE_P(Blocked, WithinRounding, ::testing::ValuesIn(blocked_shapes()), name);

}  // namespace
}  // namespace lumband
