// The plane-wave matrix: its three forms, what they share, the free-photon
// limit, and Maxwell's equations for the coupled modes checked on Cartesian
// fields built outside defham.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>
#include <numbers>

#include "eigenproblem/defham.hpp"
#include "model/limits.hpp"

extern "C" {
// LAPACK, linked into the tests as an oracle (Fortran calling convention with
// the hidden lengths of the character arguments).
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
            double* w, double* work, const int* lwork, int* info, std::size_t, std::size_t);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
}

namespace lumband {
namespace {

constexpr double eps = std::numeric_limits<double>::epsilon();
constexpr double sentinel = -12345.0;

using Vec3 = std::array<double, 3>;

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A square lattice of circular rods (radius r, eps1) in a background (eps2),
// over the 25 plane waves 2 pi (n1, n2), |n1|, |n2| <= 2. The dielectric
// matrix eps(G_i - G_j) uses the rod form factor 2 f J1(|G| r) / (|G| r); its
// inverse from LAPACK is the eta that defham reads.
struct Crystal {
  static constexpr int npw = 25;
  std::vector<double> gx = std::vector<double>(npw + 1), gy = std::vector<double>(npw + 1);
  std::vector<double> ftinv = std::vector<double>(std::size_t(ldft) * npw);

  double& eta(int i, int j) { return ftinv[(i - 1) + std::size_t(j - 1) * ldft]; }

  explicit Crystal(bool homogeneous, double eps_bg = 1.0) {
    int i = 0;
    for (int n1 = -2; n1 <= 2; ++n1)
      for (int n2 = -2; n2 <= 2; ++n2) {
        ++i;
        gx[i] = 2 * std::numbers::pi * n1;
        gy[i] = 2 * std::numbers::pi * n2;
      }
    if (homogeneous) {
      for (int j = 1; j <= npw; ++j) eta(j, j) = 1.0 / eps_bg;
      return;
    }
    const double r = 0.2, eps1 = 8.9, eps2 = eps_bg, f = std::numbers::pi * r * r;
    std::vector<double> a(std::size_t(npw) * npw);
    for (int j = 1; j <= npw; ++j)
      for (int k = 1; k <= npw; ++k) {
        const double g = std::hypot(gx[k] - gx[j], gy[k] - gy[j]);
        a[(k - 1) + std::size_t(j - 1) * npw] =
            g == 0 ? f * eps1 + (1 - f) * eps2
                   : (eps1 - eps2) * 2 * f * std::cyl_bessel_j(1.0, g * r) / (g * r);
      }
    int n = npw, info = 0;
    dpotrf_("L", &n, a.data(), &n, &info, 1);
    EXPECT_EQ(info, 0);
    dpotri_("L", &n, a.data(), &n, &info, 1);
    EXPECT_EQ(info, 0);
    for (int j = 1; j <= npw; ++j)
      for (int k = j; k <= npw; ++k) eta(k, j) = eta(j, k) = a[(k - 1) + std::size_t(j - 1) * npw];
  }
};

// h with its full leading dimension and one spare column, pre-filled so that
// writes outside the leading block show.
struct Ham {
  std::vector<double> store;
  explicit Ham(int n) : store(std::size_t(ldh) * (n + 1), sentinel) {}
  MatView view() { return MatView{store.data(), ldh}; }
  double operator()(int i, int j) const { return store[(i - 1) + std::size_t(j - 1) * ldh]; }
};

Ham build(Crystal& c, double kx, double ky, double kz, int jparxy) {
  Ham h(2 * Crystal::npw);
  defham(kx, ky, kz, jparxy, h.view(), Crystal::npw, ConstMatView(c.ftinv.data(), ldft),
         c.gx.data(), c.gy.data());
  return h;
}

// Eigenvalues (ascending) and, with vectors, the eigenvectors (columns, ld n)
// of the leading n x n block of h.
std::vector<double> eigen(const Ham& h, int n, std::vector<double>* z = nullptr) {
  std::vector<double> a(std::size_t(n) * n), w(n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a[(i - 1) + std::size_t(j - 1) * n] = h(i, j);
  int lwork = 64 * n, info = 0;
  std::vector<double> work(lwork);
  dsyev_(z ? "V" : "N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  if (z) *z = a;
  return w;
}

double max_abs_block(const Ham& h, int n) {
  double m = 0;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) m = std::max(m, std::fabs(h(i, j)));
  return m;
}

void expect_untouched_outside(const Ham& h, int n) {
  for (int j = 1; j <= n + 1; ++j)
    for (int i = (j <= n ? n + 1 : 1); i <= ldh; ++i)
      if (h(i, j) != sentinel) {
        ADD_FAILURE() << "h(" << i << ", " << j << ") written outside the block of order " << n;
        return;
      }
}

TEST(Scal, SumsInOrder) {
  const double a[] = {1.0, 1e16, -1e16}, b[] = {1.0, 1.0, 1.0};
  // (1 + 1e16) rounds to 1e16, then -1e16 leaves 0: the order is visible.
  EXPECT_EQ(scal(a, b, 3), 0.0);
  EXPECT_EQ(scal(a, b, 0), 0.0);
  const double c[] = {2.0, -3.0, 0.5}, d[] = {4.0, 1.0, 6.0};
  EXPECT_EQ(scal(c, d, 3), 8.0);
}

TEST(Defham, InPlaneFormsIgnoreKzAndStayInTheirBlock) {
  Crystal c(false);
  const int n = Crystal::npw;
  for (int jparxy : {1, 0}) {
    SCOPED_TRACE(jparxy);
    const Ham a = build(c, 0.7, 0.3, 0.0, jparxy);
    const Ham b = build(c, 0.7, 0.3, 3.7, jparxy);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        ASSERT_EQ(a(i, j), b(i, j)) << i << " " << j;
        ASSERT_EQ(a(i, j), a(j, i)) << i << " " << j;  // exactly symmetric
      }
    expect_untouched_outside(a, n);
  }
  expect_untouched_outside(build(c, 0.7, 0.3, 1.0, -1), 2 * n);
  expect_untouched_outside(build(c, 0.7, 0.3, 1.0, 2), 0);
}

TEST(Defham, CoupledFormAtKzZeroHoldsBothPolarisations) {
  Crystal c(false);
  const int n = Crystal::npw;
  const double kx = 1.1, ky = 0.4;
  const Ham h = build(c, kx, ky, 0.0, -1);
  const Ham h0 = build(c, kx, ky, 0.0, 0);
  const Ham h1 = build(c, kx, ky, 0.0, 1);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      // rho = 1 and the unit vectors only to rounding: a few ulps of the
      // element's natural size |q_i| |q_j| |eta(i, j)|.
      const double scale = std::fabs(h1(i, j));
      EXPECT_NEAR(h(2 * i - 1, 2 * j - 1), h0(i, j), 8 * eps * scale) << i << " " << j;
      EXPECT_NEAR(h(2 * i, 2 * j), h1(i, j), 8 * eps * scale) << i << " " << j;
      EXPECT_EQ(h(2 * i - 1, 2 * j), 0.0) << i << " " << j;
      EXPECT_EQ(h(2 * i, 2 * j - 1), 0.0) << i << " " << j;
    }
}

TEST(Defham, GammaPointAsThePathDeliversIt) {
  Crystal c(false);
  const int n = Crystal::npw;
  const int g0 = 13;  // (n1, n2) = (0, 0)
  ASSERT_EQ(c.gx[g0], 0.0);
  ASSERT_EQ(c.gy[g0], 0.0);

  // jparxy 0: the G = 0 row is of order 1e-12 eta, its diagonal 1e-24 eta,
  // and one eigenvalue is close to zero.
  const Ham h0 = build(c, 1e-12, 1e-12, 0.0, 0);
  EXPECT_NEAR(h0(g0, g0), 2e-24 * c.eta(g0, g0), 1e-36);
  for (int j = 1; j <= n; ++j) {
    if (j != g0) {
      EXPECT_LT(std::fabs(h0(g0, j)), 1e-10 * std::fabs(c.eta(g0, j)) + 1e-300) << j;
    }
  }
  // The true value is of order 1e-24; the solver resolves it to its rounding
  // level, n eps |h|, while the next mode lies at order one.
  const std::vector<double> w0 = eigen(h0, n);
  EXPECT_LT(std::fabs(w0[0]), 4 * n * eps * max_abs_block(h0, n));
  EXPECT_GT(w0[1], 1.0);

  // jparxy -1 with kz != 0: the vanishing in-plane length of the G = 0 wave
  // cancels in e1 and e2, so every element is finite; its two diagonal
  // elements tend to kz^2 eta and the mixed pair to zero.
  for (double kz : {0.8, -0.8}) {
    const Ham h = build(c, 1e-12, 1e-12, kz, -1);
    for (int j = 1; j <= 2 * n; ++j)
      for (int i = 1; i <= 2 * n; ++i) ASSERT_TRUE(std::isfinite(h(i, j))) << i << " " << j;
    const double d = kz * kz * c.eta(g0, g0);
    EXPECT_NEAR(h(2 * g0 - 1, 2 * g0 - 1), d, 1e-14);
    EXPECT_NEAR(h(2 * g0, 2 * g0), d, 1e-14);
    EXPECT_NEAR(h(2 * g0 - 1, 2 * g0), 0.0, 1e-14);
  }
}

TEST(Defham, HomogeneousMediumGivesFreePhotons) {
  const double epsb = 2.25;
  Crystal c(true, epsb);
  const int n = Crystal::npw;
  const double kx = 0.9, ky = -0.35, kz = 1.7;
  std::vector<double> q2(n);
  for (int i = 1; i <= n; ++i)
    q2[i - 1] = (c.gx[i] + kx) * (c.gx[i] + kx) + (c.gy[i] + ky) * (c.gy[i] + ky);
  std::sort(q2.begin(), q2.end());

  // omega^2/c^2 = |k + G|^2 / eps for both in-plane polarisations.
  for (int jparxy : {0, 1}) {
    const Ham h = build(c, kx, ky, kz, jparxy);
    const std::vector<double> w = eigen(h, n);
    for (int b = 0; b < n; ++b)
      EXPECT_NEAR(w[b], q2[b] / epsb, 16 * eps * q2.back()) << jparxy << " band " << b;
  }
  // Off the plane: (|k + G|^2 + kz^2) / eps, each twice (two transverse polarisations).
  const Ham h = build(c, kx, ky, kz, -1);
  const std::vector<double> w = eigen(h, 2 * n);
  for (int b = 0; b < 2 * n; ++b)
    EXPECT_NEAR(w[b], (q2[b / 2] + kz * kz) / epsb, 16 * eps * (q2.back() + kz * kz)) << b;
}

// Largest residual over all modes of Q_i x sum_j eta(i, j) (Q_j x H_j) + lambda H_i,
// relative to the largest eigenvalue. curl -> i Q x on a plane wave, so
// curl(eta curl H) = (omega/c)^2 H reads -Q x eta (Q x H) = lambda H. The
// polarisation vectors are rebuilt here: e2 = (z x u)/|z x u|, e1 = e2 x u.
// Also returns the residual of the lowest mode alone.
struct Residual {
  double worst, lowest;
};

Residual maxwell_residual(Crystal& c, const Ham& h, double kx, double ky, double kz) {
  const int n = Crystal::npw, m = 2 * n;
  std::vector<double> z;
  const std::vector<double> w = eigen(h, m, &z);
  std::vector<Vec3> Q(n + 1), e1(n + 1), e2(n + 1);
  for (int i = 1; i <= n; ++i) {
    Q[i] = {c.gx[i] + kx, c.gy[i] + ky, kz};
    const double qm = std::sqrt(Q[i][0] * Q[i][0] + Q[i][1] * Q[i][1] + Q[i][2] * Q[i][2]);
    const Vec3 u = {Q[i][0] / qm, Q[i][1] / qm, Q[i][2] / qm};
    const Vec3 zu = cross({0.0, 0.0, 1.0}, u);
    const double rho = std::hypot(zu[0], zu[1]);
    e2[i] = {zu[0] / rho, zu[1] / rho, 0.0};
    e1[i] = cross(e2[i], u);
  }
  Residual r{0.0, 0.0};
  for (int b = 0; b < m; ++b) {
    const double* zb = z.data() + std::size_t(b) * m;
    std::vector<Vec3> H(n + 1), QH(n + 1);
    for (int i = 1; i <= n; ++i) {
      for (int k = 0; k < 3; ++k) H[i][k] = zb[2 * i - 2] * e1[i][k] + zb[2 * i - 1] * e2[i][k];
      QH[i] = cross(Q[i], H[i]);
    }
    double worst = 0;
    for (int i = 1; i <= n; ++i) {
      Vec3 s = {0, 0, 0};
      for (int j = 1; j <= n; ++j)
        for (int k = 0; k < 3; ++k) s[k] += c.eta(i, j) * QH[j][k];
      const Vec3 lhs = cross(Q[i], s);
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(lhs[k] + w[b] * H[i][k]));
    }
    worst /= w.back();
    r.worst = std::max(r.worst, worst);
    if (b == 0) r.lowest = worst;
  }
  return r;
}

TEST(Defham, CoupledModesSatisfyMaxwellsEquations) {
  Crystal c(false);
  const int m = 2 * Crystal::npw;
  // A general point, and Gamma as the path stores it, both off the plane.
  const struct {
    double kx, ky, kz;
  } points[] = {{0.9, 0.35, 1.3}, {1e-12, 1e-12, 2.1}};
  for (const auto& p : points) {
    SCOPED_TRACE(p.kx);
    Ham h = build(c, p.kx, p.ky, p.kz, -1);
    // Eigenvector rounding: a modest multiple of m eps relative to the largest eigenvalue.
    const Residual good = maxwell_residual(c, h, p.kx, p.ky, p.kz);
    EXPECT_LT(good.worst, 10 * m * eps);

    // With plus signs on the mixed elements the matrix is D h D, D = diag(1, -1, 1, ...):
    // the same eigenvalues, but eigenvectors whose e2 parts have the wrong
    // sign, and their fields are not solutions.
    Ham plus = h;
    for (int j = 1; j <= Crystal::npw; ++j)
      for (int i = 1; i <= Crystal::npw; ++i) {
        plus.store[(2 * i - 2) + std::size_t(2 * j - 1) * ldh] *= -1;
        plus.store[(2 * i - 1) + std::size_t(2 * j - 2) * ldh] *= -1;
      }
    const std::vector<double> wh = eigen(h, m), wp = eigen(plus, m);
    for (int b = 0; b < m; ++b) EXPECT_NEAR(wh[b], wp[b], 8 * m * eps * wh.back()) << b;
    const Residual bad = maxwell_residual(c, plus, p.kx, p.ky, p.kz);
    // Measured: about 6e-16 with the right signs, 1e-2 (lowest mode 7e-3) with plus signs.
    EXPECT_GT(bad.worst, 1e-3);
    EXPECT_GT(bad.lowest, 1e-6);
  }
}

}  // namespace
}  // namespace lumband
