// Group velocities by the Hellmann-Feynman theorem against centred finite
// differences of the eigenvalues (LAPACK's, an independent oracle), for every
// polarisation under both rules and for the real form of a complex matrix;
// and the free photons of a homogeneous medium, whose folded bands are
// degenerate everywhere, against their own velocities (q/|q|) c/sqrt(eps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../rule_pass.hpp"
#include "eigenproblem/defham.hpp"
#include "eigenproblem/group_velocity.hpp"

extern "C" {
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
            double* work, const int* lwork, int* info, std::size_t, std::size_t);
}

namespace lumband {
namespace {

using testing::lengths;
using testing::RulePass;

// The eigenvalues (and with vectors the eigenvectors, in a) by LAPACK.
std::vector<double> eigen(std::vector<double>& a, int n, bool vectors) {
  std::vector<double> w(static_cast<std::size_t>(n));
  int lwork = -1, info = 0;
  double q = 0;
  const char* job = vectors ? "V" : "N";
  dsyev_(job, "L", &n, a.data(), &n, w.data(), &q, &lwork, &info, 1, 1);
  lwork = static_cast<int>(q);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dsyev_(job, "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w;
}

// One problem: the plane waves and eta of a pass (or the real form of a
// complex eta built from it), a polarisation, kz and the rule.
struct Problem {
  int npw;
  std::vector<double> ftinv, gx, gy;  // ftinv ld npw; gx, gy 1-based
  const InPlaneEta* eta = nullptr;
  int jparxy = 1;
  double kz = 0;
  int pair = 1;
  int order() const { return jparxy == -1 ? 2 * npw : npw; }

  std::vector<double> matrix(double kx, double ky, std::vector<WaveTerms>& waves) const {
    std::vector<double> h(static_cast<std::size_t>(order()) * order());
    const MatView hv{h.data(), order()};
    const ConstMatView e(ftinv.data(), npw);
    if (eta)
      defham_normal(kx, ky, kz, jparxy, hv, npw, e, *eta, gx.data(), gy.data(), waves);
    else
      defham(kx, ky, kz, jparxy, hv, npw, e, gx.data(), gy.data(), waves);
    return h;
  }
  // omega a / c of every band (one of each pair of the real form).
  std::vector<double> omegas(double kx, double ky) const {
    std::vector<WaveTerms> waves(static_cast<std::size_t>(npw) + 1);
    std::vector<double> h = matrix(kx, ky, waves);
    const std::vector<double> w = eigen(h, order(), false);
    std::vector<double> o;
    for (std::size_t j = 0; j < w.size(); j += static_cast<std::size_t>(pair)) o.push_back(std::sqrt(w[j]));
    return o;
  }
  // v_x, v_y of bands 1 ... nkeep at k, along the direction t.
  // scramble: any orthonormal basis of a degenerate eigenspace is one of
  // its eigenvectors; turn each neighbouring pair of such columns by 53
  // degrees, so that the solver's choice cannot hide a fault.
  void velocities(double kx, double ky, Direction t, int nkeep, std::vector<double>& vx, std::vector<double>& vy,
                  bool scramble = false) const {
    std::vector<WaveTerms> waves(static_cast<std::size_t>(npw) + 1);
    std::vector<double> h = matrix(kx, ky, waves);
    const std::vector<double> w = eigen(h, order(), true);
    const int n = order();
    for (int c = 1; scramble && c < n; ++c) {
      if (w[c] - w[c - 1] > 1e-9 * w[n - 1]) continue;
      double* a = h.data() + static_cast<std::size_t>(c - 1) * n;
      double* b = a + n;
      for (int r = 0; r < n; ++r) {
        const double x = a[r], y = b[r];
        a[r] = 0.6 * x + 0.8 * y;
        b[r] = -0.8 * x + 0.6 * y;
      }
    }
    const VelocityProblem pb{jparxy, npw, ConstMatView(ftinv.data(), npw), eta, waves};
    VelocityScratch s;
    vx.assign(static_cast<std::size_t>(nkeep), -7.0);
    vy.assign(static_cast<std::size_t>(nkeep), -7.0);
    group_velocities(pb, w.data(), ConstMatView(h.data(), order()), order(), pair, nkeep, t, vx.data(), vy.data(),
                     s);
  }
};

Problem of_pass(const RulePass& p, int jparxy, double kz, bool normal) {
  Problem pr;
  pr.npw = p.n();
  pr.ftinv.assign(p.st->ftinv.data(), p.st->ftinv.data() + static_cast<std::size_t>(pr.npw) * pr.npw);
  pr.gx.assign(p.st->gx.data(), p.st->gx.data() + pr.npw + 1);
  pr.gy.assign(p.st->gy.data(), p.st->gy.data() + pr.npw + 1);
  pr.jparxy = jparxy;
  pr.kz = kz;
  static InPlaneEta eta{{nullptr, 1}, {nullptr, 1}, {nullptr, 1}};
  if (normal) {
    eta = p.st->eta_view();
    pr.eta = &eta;
  }
  return pr;
}

// The real form [[R, -I], [I, R]] of eta + i I, I antisymmetric (a crystal
// without a centre of inversion), over the plane-wave list twice.
Problem real_form(const Problem& c) {
  Problem r = c;
  const int n = c.npw, n2 = 2 * n;
  r.npw = n2;
  r.pair = 2;
  r.ftinv.assign(static_cast<std::size_t>(n2) * n2, 0.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const double re = c.ftinv[(i - 1) + static_cast<std::size_t>(j - 1) * n];
      const double im = 0.01 * (((7 * i + 3 * j) % 5) - ((7 * j + 3 * i) % 5));
      auto at = [&](int a, int b) -> double& { return r.ftinv[(a - 1) + static_cast<std::size_t>(b - 1) * n2]; };
      at(i, j) = at(n + i, n + j) = re;
      at(i, n + j) = -im;
      at(n + i, j) = im;
    }
  r.gx.resize(static_cast<std::size_t>(n2) + 1);
  r.gy.resize(static_cast<std::size_t>(n2) + 1);
  for (int i = 1; i <= n; ++i) {
    r.gx[n + i] = c.gx[i];
    r.gy[n + i] = c.gy[i];
  }
  return r;
}

// Centred differences with step 1e-4: truncation some 1e-9, rounding of the
// eigenvalues (1e-12) over the step 1e-8; bands closer than gap to a
// neighbour at any of the points are left out (their differences cross).
void expect_finite_differences(const Problem& pr, double kx, double ky, const std::string& name) {
  const double d = 1e-4, gap = 1e-2;
  const int nkeep = std::min(static_cast<int>(pr.omegas(kx, ky).size()), 30);
  std::vector<double> vx, vy;
  pr.velocities(kx, ky, Direction{1.0, 0.0}, nkeep, vx, vy);
  const std::vector<double> o = pr.omegas(kx, ky);
  const std::vector<double> xp = pr.omegas(kx + d, ky), xm = pr.omegas(kx - d, ky);
  const std::vector<double> yp = pr.omegas(kx, ky + d), ym = pr.omegas(kx, ky - d);
  int compared = 0;
  for (int j = 0; j < nkeep; ++j) {
    bool apart = true;
    for (const auto* v : {&o, &xp, &xm, &yp, &ym}) {
      if (j > 0 && (*v)[j] - (*v)[j - 1] < gap) apart = false;
      if (j + 1 < static_cast<int>(v->size()) && (*v)[j + 1] - (*v)[j] < gap) apart = false;
    }
    if (!apart) continue;
    ++compared;
    EXPECT_NEAR(vx[j], (xp[j] - xm[j]) / (2 * d), 1e-6) << name << " band " << j + 1;
    EXPECT_NEAR(vy[j], (yp[j] - ym[j]) / (2 * d), 1e-6) << name << " band " << j + 1;
  }
  EXPECT_GT(compared, nkeep / 2) << name;
}

TEST(GroupVelocity, AgreesWithFiniteDifferencesOfTheBands) {
  RulePass p(1, 1, lengths(0.2), 8.9, 1.0, 37);
  p.form();
  const struct {
    const char* name;
    int jparxy;
    double kz;
    bool normal, complex;
  } cases[] = {
      {"TM", 1, 0.0, false, false},          {"TE inverse rule", 0, 0.0, false, false},
      {"TE normal rule", 0, 0.0, true, false}, {"coupled inverse rule", -1, 1.3, false, false},
      {"coupled normal rule", -1, 1.3, true, false}, {"TM real form", 1, 0.0, false, true},
      {"TE real form", 0, 0.0, false, true},   {"coupled real form", -1, 0.9, false, true},
  };
  for (const auto& c : cases) {
    const Problem pr = of_pass(p, c.jparxy, c.kz, c.normal);
    expect_finite_differences(c.complex ? real_form(pr) : pr, 0.7, 0.3, c.name);
  }
}

// In a homogeneous medium every band is a plane wave k + G (in the coupled
// problem two, one per polarisation) of velocity (q/|Q|) c/sqrt(eps), and
// the waves of a shell |k + G| share their eigenvalue. At k = (0.5, 1e-12)
// the pairs G = (gx, +-gy) are degenerate with equal slopes along x: the
// derivative across x must tell them apart.
TEST(GroupVelocity, DegenerateFreePhotonsKeepTheirOwnVelocities) {
  RulePass p(1, 1, lengths(0.2), 8.9, 1.0, 37, 1);
  const double epsbar = 1.0 / p.st->ftinv[0];
  const double kx = 0.5, ky = 1e-12;
  for (const auto& [jparxy, kz] : {std::pair{1, 0.0}, {0, 0.0}, {-1, 0.0}, {-1, 2.1}}) {
    const Problem pr = of_pass(p, jparxy, kz, false);
    const int nkeep = pr.order();
    std::vector<double> vx, vy;
    pr.velocities(kx, ky, Direction{1.0, 0.0}, nkeep, vx, vy, true);
    for (int j = 0; j < nkeep; ++j) {
      // Some plane wave with this band's velocity.
      double best = 1e300;
      for (int i = 1; i <= pr.npw; ++i) {
        const double qx = pr.gx[i] + kx, qy = pr.gy[i] + ky;
        const double Q = std::sqrt(qx * qx + qy * qy + kz * kz) * std::sqrt(epsbar);
        best = std::min(best, std::hypot(vx[j] - qx / Q, vy[j] - qy / Q));
      }
      EXPECT_LT(best, 1e-9) << "jparxy " << jparxy << " kz " << kz << " band " << j + 1 << ": v = (" << vx[j] << ", "
                            << vy[j] << ")";
    }
  }
}

}  // namespace
}  // namespace lumband
