// Physics that does not come from our code: free photons in a homogeneous
// medium, the decoupling of the polarisations at kz = 0, the Bragg stack,
// convergence in the number of plane waves, and the known gap of square rods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../deck_text.hpp"
#include "band_file.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

constexpr double pi = 3.141592653589793;
constexpr double s3 = 1.7320508075688772;

// Half a unit in the last of the six digits that E12.6 prints of f.
double printed(double f) {
  if (f == 0) return 1e-12;
  return 0.5e-6 * std::pow(10.0, std::floor(std::log10(std::fabs(f))) + 1) * 1.0001;
}


struct Vec {
  double x, y;
};

// Reciprocal lattice vectors sorted by length (a plane-wave set that ends on
// a closed shell does not depend on the order within a shell).
std::vector<Vec> lattice_vectors(int jlattice, int n) {
  Vec b1{2 * pi, 0}, b2{0, 2 * pi};
  if (jlattice == 2) b1 = {2 * pi, -2 * pi / s3}, b2 = {0, 4 * pi / s3};
  std::vector<Vec> g;
  for (int c1 = -12; c1 <= 12; ++c1)
    for (int c2 = -12; c2 <= 12; ++c2) g.push_back({c1 * b1.x + c2 * b2.x, c1 * b1.y + c2 * b2.y});
  std::stable_sort(g.begin(), g.end(), [](Vec a, Vec b) { return a.x * a.x + a.y * a.y < b.x * b.x + b.y * b.y; });
  g.resize(n);
  return g;
}

// The corners of path 1231, sampled with nk steps per segment.
std::vector<Vec> path_1231(int jlattice, int nk) {
  std::vector<Vec> c = {{0, 0}, {pi, 0}, {pi, pi}, {0, 0}};
  if (jlattice == 2) c = {{0, 0}, {0, 2 * pi / s3}, {2 * pi / 3, 2 * pi / s3}, {0, 0}};
  std::vector<Vec> k;
  for (int s = 0; s < 3; ++s)
    for (int i = (s == 0 ? 0 : 1); i <= nk; ++i)
      k.push_back({c[s].x + (c[s + 1].x - c[s].x) * i / nk, c[s].y + (c[s + 1].y - c[s].y) * i / nk});
  return k;
}

TEST(Physics, AHomogeneousMediumGivesTheFoldedFreePhotonBands) {
  struct Case {
    int jlattice, npw, jparxy;
    double kz;
  } cases[] = {{1, 9, 1, 0}, {1, 21, 0, 0}, {2, 7, 1, 0}, {2, 19, 0, 0}, {1, 13, -1, 1.3}, {2, 7, -1, 2.0}};
  const double r = 0.2, eps1 = 8.9, eps2 = 1.0;
  for (const Case& c : cases) {
    const double area = c.jlattice == 1 ? 1.0 : 0.8660254037844386;
    const double f = pi * r * r / area;
    const double epsbar = eps2 * (1 - f) + f * eps1;
    DeckText deck;
    deck.set(1, std::to_string(c.jlattice)).set(7, std::to_string(c.npw)).set(11, "1");
    deck.set(4, std::to_string(c.jparxy) + " -1").set(5, std::to_string(c.kz) + " 0 0");
    Workdir w;
    RunResult run = run_deck(w, deck.str());
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Block> blocks = parse_band_file(run.file("lumband.out"));
    ASSERT_EQ(blocks.size(), 1u);
    const Block& b = blocks[0];
    const std::vector<Vec> g = lattice_vectors(c.jlattice, c.npw);
    const std::vector<Vec> k = path_1231(c.jlattice, 4);
    const int nb = c.jparxy == -1 ? 2 * c.npw : c.npw;
    ASSERT_EQ(static_cast<int>(b.size()), nb);
    for (size_t ik = 0; ik < k.size(); ++ik) {
      std::vector<double> free;
      for (const Vec& G : g) {
        const double q2 = (k[ik].x + G.x) * (k[ik].x + G.x) + (k[ik].y + G.y) * (k[ik].y + G.y);
        const double fr = std::sqrt(q2 + c.kz * c.kz) / (2 * pi * std::sqrt(epsbar));
        free.push_back(fr);
        if (c.jparxy == -1) free.push_back(fr);  // two transverse polarisations
      }
      std::sort(free.begin(), free.end());
      for (int j = 0; j < nb; ++j)
        EXPECT_NEAR(b[j][ik].second, free[j], printed(free[j]))
            << "lattice " << c.jlattice << " jparxy " << c.jparxy << " point " << ik + 1 << " band " << j + 1;
    }
  }
}

TEST(Physics, EqualDielectricConstantsGiveTheHomogeneousBands) {
  Workdir a, b;
  RunResult ra = run_deck(a, DeckText().set(3, "2.5 2.5").set(7, "21").str());
  RunResult rb = run_deck(b, DeckText().set(3, "2.5 2.5").set(7, "21").set(11, "1").str());
  ASSERT_EQ(ra.status, 0);
  ASSERT_EQ(rb.status, 0);
  EXPECT_EQ(ra.file("lumband.out"), rb.file("lumband.out"));
}

TEST(Physics, CoupledProblemAtZeroKzIsTheUnionOfBothPolarisations) {
  auto bands = [](int jparxy) {
    Workdir w;
    RunResult r = run_deck(w, DeckText().set(4, std::to_string(jparxy) + " -1").set(7, "21").str());
    EXPECT_EQ(r.status, 0) << r.err;
    return parse_band_file(r.file("lumband.out")).at(0);
  };
  const Block te = bands(0), tm = bands(1), both = bands(-1);
  ASSERT_EQ(both.size(), te.size() + tm.size());
  for (size_t ik = 0; ik < both[0].size(); ++ik) {
    std::vector<double> u, c;
    for (const Band& x : te) u.push_back(x[ik].second);
    for (const Band& x : tm) u.push_back(x[ik].second);
    for (const Band& x : both) c.push_back(x[ik].second);
    std::sort(u.begin(), u.end());
    for (size_t j = 0; j < u.size(); ++j) // (the zero band at Gamma is sqrt of a rounding-size eigenvalue in both)
      EXPECT_NEAR(c[j], u[j], 2 * printed(u[j]) + 1e-6) << ik << " " << j;
  }
}

// Transfer-matrix dispersion of a stack of layers eps1 (width w) and eps2
// (width 1 - w) at normal incidence: cos(K) = cos(k1 d1) cos(k2 d2)
// - (n1/n2 + n2/n1)/2 sin(k1 d1) sin(k2 d2), with k_i = n_i omega / c.
std::vector<double> bragg_frequencies(double K, double eps1, double eps2, double w, int nb) {
  const double n1 = std::sqrt(eps1), n2 = std::sqrt(eps2);
  auto g = [&](double f) {
    const double om = 2 * pi * f;
    return std::cos(n1 * om * w) * std::cos(n2 * om * (1 - w)) -
           0.5 * (n1 / n2 + n2 / n1) * std::sin(n1 * om * w) * std::sin(n2 * om * (1 - w)) - std::cos(K);
  };
  std::vector<double> roots;
  const double df = 1e-4;
  for (double f = df; roots.size() < static_cast<size_t>(nb) && f < 10; f += df) {
    if ((g(f - df) > 0) != (g(f) > 0)) {
      double lo = f - df, hi = f;
      for (int it = 0; it < 60; ++it) {
        double mid = 0.5 * (lo + hi);
        ((g(lo) > 0) != (g(mid) > 0) ? hi : lo) = mid;
      }
      roots.push_back(0.5 * (lo + hi));
    }
  }
  return roots;
}

TEST(Physics, StripesFollowTheTransferMatrixDispersionAsThePlaneWavesGrow) {
  const double eps1 = 9.0, eps2 = 1.0, w = 0.3;
  auto max_error = [&](int npw) {
    DeckText deck;
    deck.set(2, "99 0.3 0 0 0").set(3, "9.0 1.0").set(6, "10").set(7, std::to_string(npw));
    Workdir wd;
    RunResult r = run_deck(wd, deck.str());
    EXPECT_EQ(r.status, 0) << r.err;
    const Block b = parse_band_file(r.file("lumband.out")).at(0);
    double err = 0;
    for (int ik = 1; ik < 10; ++ik) {  // interior points of Gamma-X, away from the band edges
      const double K = pi * ik / 10;
      const std::vector<double> exact = bragg_frequencies(K, eps1, eps2, w, 4);
      for (int j = 0; j < 4; ++j) err = std::max(err, std::fabs(b[j][ik].second - exact[j]) / exact[j]);
    }
    return err;
  };
  const double e21 = max_error(21), e81 = max_error(81);
  EXPECT_LT(e81, e21);
  EXPECT_LT(e81, 2e-3);
}

TEST(Physics, SquareRodsConvergeAndShowTheirTmGap) {
  auto run = [](int npw) {
    Workdir w;
    RunResult r = run_deck(w, DeckText().set(6, "6").set(7, std::to_string(npw)).str());
    EXPECT_EQ(r.status, 0) << r.err;
    return std::make_pair(parse_band_file(r.file("lumband.out")).at(0), r.file("lumband_gapedge.out"));
  };
  const auto [b50, e50] = run(49);
  const auto [b100, e100] = run(97);
  const auto [b200, e200] = run(197);
  double d1 = 0, d2 = 0;
  for (int j = 0; j < 4; ++j)
    for (size_t ik = 0; ik < b50[j].size(); ++ik) {
      d1 = std::max(d1, std::fabs(b100[j][ik].second - b50[j][ik].second));
      d2 = std::max(d2, std::fabs(b200[j][ik].second - b100[j][ik].second));
    }
  EXPECT_LT(d2, d1);
  EXPECT_LT(d2, 5e-3);
  // The TM gap of rods eps 8.9, r = 0.2a in air lies near 0.32 ... 0.44 (2 pi c / a).
  double a1, ff, lo, hi;
  ASSERT_EQ(std::sscanf(e200.c_str(), "%lf %lf %lf %lf", &a1, &ff, &lo, &hi), 4) << e200;
  EXPECT_NEAR(lo, 0.32, 0.02);
  EXPECT_NEAR(hi, 0.44, 0.02);
}

}  // namespace
}  // namespace lumband::testing
