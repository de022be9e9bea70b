// The plane-wave matrix under the normal-vector rule: with the inverse
// rule's operator it is defham's matrix, it is exactly symmetric, TM is
// untouched, and at kz = 0 the coupled form holds the two in-plane ones.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../rule_pass.hpp"
#include "eigenproblem/defham.hpp"

namespace lumband {
namespace {

using testing::lengths;
using testing::RulePass;

constexpr double eps = std::numeric_limits<double>::epsilon();

struct Matrix {
  int n;
  std::vector<double> a;
  explicit Matrix(int n) : n(n), a(static_cast<std::size_t>(n) * n, -1.0) {}
  MatView view() { return {a.data(), n}; }
  double operator()(int i, int j) const { return a[(i - 1) + static_cast<std::size_t>(j - 1) * n]; }
};

Matrix inverse_rule(RulePass& p, double kx, double ky, double kz, int jparxy) {
  Matrix h(jparxy == -1 ? 2 * p.n() : p.n());
  defham(kx, ky, kz, jparxy, h.view(), p.n(), ConstMatView(p.st->ftinv.data(), p.n()), p.st->gx.data(),
         p.st->gy.data());
  return h;
}

Matrix normal_rule(RulePass& p, double kx, double ky, double kz, int jparxy) {
  Matrix h(jparxy == -1 ? 2 * p.n() : p.n());
  defham_normal(kx, ky, kz, jparxy, h.view(), p.n(), ConstMatView(p.st->ftinv.data(), p.n()), p.st->eta_view(),
                p.st->gx.data(), p.st->gy.data());
  return h;
}

TEST(DefhamNormal, WithTheInverseRulesOperatorItIsDefham) {
  RulePass p(1, 1, lengths(0.25), 12.0, 1.0, 37);
  const int n = p.n();
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      p.at(p.st->etaxx, i, j) = p.at(p.st->etayy, i, j) = p.at(p.st->ftinv, i, j);
      p.at(p.st->etaxy, i, j) = 0.0;
    }
  for (int jparxy : {1, 0, -1}) {
    SCOPED_TRACE(jparxy);
    const Matrix a = inverse_rule(p, 0.7, 0.3, 1.3, jparxy), b = normal_rule(p, 0.7, 0.3, 1.3, jparxy);
    for (int j = 1; j <= a.n; ++j)
      for (int i = 1; i <= a.n; ++i) {
        if (jparxy == 1) {
          ASSERT_EQ(b(i, j), a(i, j));  // TM is the same matrix, bit for bit
        } else {
          // Products summed in another order: rounding of the natural size
          // |Q_i| |Q_j| |eta(i, j)| of the element.
          const int pi = jparxy == -1 ? (i + 1) / 2 : i, pj = jparxy == -1 ? (j + 1) / 2 : j;
          const double qi = std::hypot(p.st->gx[pi] + 0.7, p.st->gy[pi] + 0.3, jparxy == -1 ? 1.3 : 0.0);
          const double qj = std::hypot(p.st->gx[pj] + 0.7, p.st->gy[pj] + 0.3, jparxy == -1 ? 1.3 : 0.0);
          EXPECT_NEAR(b(i, j), a(i, j), 8 * eps * qi * qj * std::fabs(p.at(p.st->ftinv, pi, pj))) << i << " " << j;
        }
      }
  }
}

TEST(DefhamNormal, IsExactlySymmetricAndAtKzZeroHoldsBothPolarisations) {
  RulePass p(2, 1, lengths(0.4), 1.0, 12.0, 37);
  p.form();
  const int n = p.n();
  for (double kz : {0.0, 2.1})
    for (int jparxy : {0, -1}) {
      const Matrix h = normal_rule(p, 0.9, 0.25, kz, jparxy);
      for (int j = 1; j <= h.n; ++j)
        for (int i = 1; i <= h.n; ++i) ASSERT_EQ(h(i, j), h(j, i)) << jparxy << " kz " << kz << " " << i << " " << j;
    }
  const Matrix h = normal_rule(p, 0.9, 0.25, 0.0, -1);
  const Matrix te = normal_rule(p, 0.9, 0.25, 0.0, 0), tm = inverse_rule(p, 0.9, 0.25, 0.0, 1);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      // The unit vectors only to rounding at kz = 0.
      const double scale = std::hypot(p.st->gx[i] + 0.9, p.st->gy[i] + 0.25) *
                           std::hypot(p.st->gx[j] + 0.9, p.st->gy[j] + 0.25) *
                           (std::fabs(p.at(p.st->etaxx, i, j)) + std::fabs(p.at(p.st->etaxy, i, j)) +
                            std::fabs(p.at(p.st->etayy, i, j)));
      EXPECT_NEAR(h(2 * i - 1, 2 * j - 1), te(i, j), 8 * eps * scale) << i << " " << j;
      EXPECT_NEAR(h(2 * i, 2 * j), tm(i, j), 8 * eps * scale) << i << " " << j;
      EXPECT_EQ(h(2 * i - 1, 2 * j), 0.0);
      EXPECT_EQ(h(2 * i, 2 * j - 1), 0.0);
    }
}

}  // namespace
}  // namespace lumband
