// The operators of the normal-vector rule: the centres of the circular
// inclusions against the coefficient functions, the projectors of a disc
// geometry against the Fourier integral of the windowed normal field, the
// symmetries of the square rods' projectors, the matrix of 1/eps, the product
// with the BLAS, and the operator itself: symmetric, positive definite, the
// inverse rule where the window vanishes and in a homogeneous medium, exact
// for layers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dielectric/cell_normal_field.hpp"
#include "dielectric/dielectric_matrix.hpp"
#include "dielectric/eta_hat.hpp"
#include "dielectric/normal_field.hpp"
#include "dielectric/special.hpp"
#include "linalg/cholesky.hpp"
#include "../rule_pass.hpp"
#include "support.hpp"

namespace lumband {
namespace {

using test::pi;
using test::sqrt3;

using Pass = testing::RulePass;
using testing::lengths;

struct DiscCase {
  const char* what;
  int jlattice, jbasis;
  Length length;
  double half_spacing;
};

const DiscCase disc_cases[] = {
    {"square rods", 1, 1, lengths(0.2), 0.5},
    {"triangular holes", 2, 1, lengths(0.4), 0.5},
    {"two rods", 2, 2, lengths(0.2), 0.5 / sqrt3},
    {"full supercell", 4, 0, lengths(0.3, 1.0, 2.0), 0.5},
    {"waveguide, odd rows", 4, 1, lengths(0.3, 1.0, 3.0), 0.5},
    {"waveguide, narrow guide", 4, 1, lengths(0.3, 0.5, 2.0), 0.5 * 0.5 * sqrt3},
};

TEST(DiscCentres, AreWhereTheCoefficientFunctionsPutTheInclusions) {
  // eps(G) = (eps1 - eps2)/A * sum over the centres of exp(-i G.c) * 2 pi r J1(r g)/g
  // for G != 0: the same J1 as the coefficients, so the match is to rounding.
  for (const DiscCase& c : disc_cases) {
    SCOPED_TRACE(c.what);
    Pass p(c.jlattice, c.jbasis, c.length, 1.0, 12.0, 1);
    NormalField f;
    double half = 0.0;
    ASSERT_TRUE(disc_centres(c.jlattice, c.jbasis, c.length, f.cx, f.cy, half));
    EXPECT_NEAR(half, c.half_spacing, 1e-15);
    Eps e{1.0, 12.0, 0.0};
    with_geometry(c.jlattice, c.jbasis, c.length, e, p.st->dirlattice, [&](auto coef, const auto& geometry) {
      for (auto [d1, d2] : {std::pair{1, 0}, {0, 1}, {1, 1}, {2, -1}, {-3, 2}, {4, 5}}) {
        const RecLattice& r = p.st->reclattice;
        const double gx = d1 * r.b1x + d2 * r.b2x, gy = d1 * r.b1y + d2 * r.b2y, g = std::hypot(gx, gy);
        const double r0 = c.length.alength1, a = p.st->dirlattice.ucarea;
        const double expected = (1.0 - 12.0) / a * centre_sum(f, gx, gy) * 2 * pi * r0 / g * bessj1(r0 * g);
        EXPECT_NEAR(coef(geometry, gx, gy), expected, 1e-12) << d1 << " " << d2;
      }
    });
  }
  std::vector<double> cx, cy;
  double half;
  EXPECT_FALSE(disc_centres(1, 2, lengths(0.3), cx, cy, half)) << "square rods have no centres of discs";
}

TEST(DiscProjector, IsTheFourierIntegralOfTheWindowedNormal) {
  // (1/A) sum_c int_0^rho int_0^2pi w(s) n_a n_b exp(-i G.(c + s n)) s dphi ds,
  // n = (cos phi, sin phi), by the midpoint rule in s and the trapezoid rule in
  // phi (exact for the periodic integrand to far below the tolerance).
  struct Case {
    const char* what;
    DiscCase geometry;
    RadialWindow::Shape shape;
    double width;
  } cases[] = {
      {"gaussian about rods", disc_cases[0], RadialWindow::Shape::gaussian, 0.1},
      {"disc about holes", disc_cases[1], RadialWindow::Shape::disc, 0.0},
      {"gaussian about two rods", disc_cases[2], RadialWindow::Shape::gaussian, 0.05},
      {"gaussian about the waveguide's holes", disc_cases[4], RadialWindow::Shape::gaussian, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pass p(c.geometry.jlattice, c.geometry.jbasis, c.geometry.length, 1.0, 12.0, 1);
    NormalField f;
    f.kind = NormalField::Kind::discs;
    double half;
    disc_centres(c.geometry.jlattice, c.geometry.jbasis, c.geometry.length, f.cx, f.cy, half);
    f.window = {c.shape, half, c.width, c.geometry.length.alength1};
    const double a = p.st->dirlattice.ucarea;
    for (auto [d1, d2] : {std::pair{0, 0}, {1, 0}, {1, 1}, {3, -2}, {7, 5}}) {
      const RecLattice& r = p.st->reclattice;
      const double gx = d1 * r.b1x + d2 * r.b2x, gy = d1 * r.b1y + d2 * r.b2y;
      const int ns = 3000, nphi = 256;
      double xx = 0, xy = 0, yy = 0;
      for (int is = 0; is < ns; ++is) {
        const double s = (is + 0.5) * f.window.rho / ns;
        const double t = (s - f.window.radius) / (c.width > 0 ? c.width : 1.0);
        const double w = c.shape == RadialWindow::Shape::disc ? 1.0 : std::exp(-t * t);
        for (int k = 0; k < nphi; ++k) {
          const double phi = 2 * pi * k / nphi, nx = std::cos(phi), ny = std::sin(phi);
          double ph = 0.0;
          for (size_t m = 0; m < f.cx.size(); ++m) ph += std::cos(gx * (f.cx[m] + s * nx) + gy * (f.cy[m] + s * ny));
          const double v = w * s * ph;
          xx += v * nx * nx;
          xy += v * nx * ny;
          yy += v * ny * ny;
        }
      }
      const double scale = (f.window.rho / ns) * (2 * pi / nphi) / a;
      const Projector pr = disc_projector(f, a, gx, gy);
      EXPECT_NEAR(pr.xx, xx * scale, 2e-7) << d1 << " " << d2;
      EXPECT_NEAR(pr.xy, xy * scale, 2e-7) << d1 << " " << d2;
      EXPECT_NEAR(pr.yy, yy * scale, 2e-7) << d1 << " " << d2;
    }
  }
}

// The projectors of a run's plane-wave set.
struct Projectors {
  std::vector<double> xx, xy, yy;
};
Projectors projectors(Pass& p, const NormalField& f) {
  const int n = p.n();
  Projectors out{std::vector<double>(static_cast<size_t>(n) * n), std::vector<double>(static_cast<size_t>(n) * n),
                 std::vector<double>(static_cast<size_t>(n) * n)};
  fill_normal_matrices(f, n, p.st->n1vec.data(), p.st->n2vec.data(), p.st->reclattice, p.st->dirlattice,
                       out.xx.data(), out.xy.data(), out.yy.data(), n);
  return out;
}

TEST(SquareProjectors, KeepTheMirrorsOfTheCellAndTheWindowsMean) {
  // Under the mirrors x -> -x and x <-> y of the square cell the tensor goes
  // to sigma T sigma: [[T_xy]] is odd in Gx, and T_xx at (gx, gy) is T_yy at
  // (gy, gx). At G = 0 the trace is the cell mean of the window
  // exp(-(d/0.1)^2), d the distance to the boundary of the rod.
  for (int jbasis : {2, 3}) {
    SCOPED_TRACE(jbasis);
    const double side = 0.4;
    Pass p(1, jbasis, lengths(side), 8.9, 1.0, 45);
    const NormalField f = normal_field_of(1, jbasis, p.st->length, p.st->eps);
    const double width = 0.1;  // the window of rods
    const Projectors pr = projectors(p, f);
    auto find = [&](int n1, int n2) {
      for (int i = 1; i <= p.n(); ++i)
        if (p.st->n1vec[i] == n1 && p.st->n2vec[i] == n2) return i;
      return 0;
    };
    const int n = p.n();
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        const int si = find(p.st->n2vec[i], p.st->n1vec[i]), sj = find(p.st->n2vec[j], p.st->n1vec[j]);
        const int mi = find(-p.st->n1vec[i], p.st->n2vec[i]), mj = find(-p.st->n1vec[j], p.st->n2vec[j]);
        ASSERT_TRUE(si && sj && mi && mj);
        auto e = [n](const std::vector<double>& m, int a, int b) { return m[(a - 1) + static_cast<size_t>(b - 1) * n]; };
        EXPECT_NEAR(e(pr.xx, si, sj), e(pr.yy, i, j), 1e-15);
        EXPECT_NEAR(e(pr.xy, si, sj), e(pr.xy, i, j), 1e-15);
        EXPECT_NEAR(e(pr.xy, mi, mj), -e(pr.xy, i, j), 1e-15);
      }
    const double mean = test::SampledCell(p.st->dirlattice, 800, 800, [&](double x, double y) {
                          x -= std::round(x);
                          y -= std::round(y);
                          if (jbasis == 3) {
                            const double u = (x + y) / std::sqrt(2.0), v = (y - x) / std::sqrt(2.0);
                            x = u;
                            y = v;
                          }
                          const double ex = std::fabs(x) - side / 2, ey = std::fabs(y) - side / 2;
                          const double d = ex > 0 || ey > 0 ? std::hypot(std::max(ex, 0.0), std::max(ey, 0.0))
                                                            : std::min(-ex, -ey);
                          return std::exp(-(d / width) * (d / width));
                        }).coefficient(0.0, 0.0).real();
    // The window has kinks where two sides are equally near (the diagonals,
    // the lines halfway between rods): the field's 256 nodes a side and the
    // 800 midpoints here agree to 1.2e-5 (measured); another width moves the
    // mean by 0.05.
    EXPECT_NEAR(pr.xx[0] + pr.yy[0], mean, 2e-5);
  }
}

// The plane wave with components (gx, gy), 0 when the set has none.
int plane_wave_at(const Pass& p, double gx, double gy) {
  for (int i = 1; i <= p.geo.npw; ++i)
    if (std::fabs(p.st->gx[i] - gx) < 1e-9 && std::fabs(p.st->gy[i] - gy) < 1e-9) return i;
  return 0;
}

TEST(BlendedDiscs, AreTheRadialGaussiansWhereNoOtherHoleIsNear) {
  // Small holes (r = 0.2a): at the edge of half the spacing the Gaussian of
  // 0.07a is below 1e-7 and the blending of the neighbours' fields has
  // nothing to act on, so the sampled field must give the projectors of the
  // Hankel transforms of the same Gaussian cut at a/2, an independent path
  // (the phases, the scale and the sign of xy on the oblique cell).
  Pass p(2, 1, lengths(0.2), 1.0, 12.0, 61);
  NormalField blended = normal_field_of(2, 1, p.st->length, p.st->eps);
  ASSERT_EQ(blended.kind, NormalField::Kind::blended_discs);
  NormalField radial = blended;
  radial.kind = NormalField::Kind::discs;
  radial.window.rho = 0.5;
  const Projectors b = projectors(p, blended), r = projectors(p, radial);
  double biggest = 0.0;
  for (size_t k = 0; k < b.xx.size(); ++k) {
    biggest = std::max(biggest, std::fabs(r.xx[k]));
    // The sampled sums resolve the Gaussian to far below this; what is left
    // is the blend itself: at the interface the six neighbours, 0.6a farther,
    // still weigh exp(-0.6/0.05) = 6e-6 each in the normalisation, which
    // dilutes the tensor by about 4e-5 of itself (up to 0.09 here). A wrong
    // phase, scale or sign of xy is off by percents.
    EXPECT_NEAR(b.xx[k], r.xx[k], 1e-5) << k;
    EXPECT_NEAR(b.xy[k], r.xy[k], 1e-5) << k;
    EXPECT_NEAR(b.yy[k], r.yy[k], 1e-5) << k;
  }
  EXPECT_GT(biggest, 0.05);  // not a comparison of two zeros
}

TEST(BlendedDiscs, KeepTheSymmetriesOfTheHexagonalLattice) {
  // Holes nearly touching (r = 0.48a), where the fields of neighbours blend
  // most: under a rotation by 60 degrees and the mirror x -> -x, both
  // operations of the lattice, the coefficient tensor at RG is R P(G) R^T,
  // to rounding, for every pair of a closed shell of plane waves.
  Pass p(2, 1, lengths(0.48), 1.0, 13.0, 61);
  const Projectors pr = projectors(p, normal_field_of(2, 1, p.st->length, p.st->eps));
  const int n = p.n();
  const double c = 0.5, s = std::sqrt(3.0) / 2;
  const double ops[2][4] = {{c, -s, s, c}, {-1, 0, 0, 1}};  // (r11, r12, r21, r22)
  for (const auto& o : ops) {
    std::vector<int> image(n + 1);
    for (int i = 1; i <= n; ++i) {
      const double gx = p.st->gx[i], gy = p.st->gy[i];
      image[i] = plane_wave_at(p, o[0] * gx + o[1] * gy, o[2] * gx + o[3] * gy);
      ASSERT_NE(image[i], 0) << i;
    }
    auto e = [n](const std::vector<double>& m, int a, int b) { return m[(a - 1) + static_cast<size_t>(b - 1) * n]; };
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        const double xx = e(pr.xx, i, j), xy = e(pr.xy, i, j), yy = e(pr.yy, i, j);
        // R T R^T for the symmetric T = [[xx, xy], [xy, yy]]
        const double txx = o[0] * o[0] * xx + 2 * o[0] * o[1] * xy + o[1] * o[1] * yy;
        const double txy = o[0] * o[2] * xx + (o[0] * o[3] + o[1] * o[2]) * xy + o[1] * o[3] * yy;
        const double tyy = o[2] * o[2] * xx + 2 * o[2] * o[3] * xy + o[3] * o[3] * yy;
        EXPECT_NEAR(e(pr.xx, image[i], image[j]), txx, 1e-13);
        EXPECT_NEAR(e(pr.xy, image[i], image[j]), txy, 1e-13);
        EXPECT_NEAR(e(pr.yy, image[i], image[j]), tyy, 1e-13);
      }
  }
}

TEST(InverseEpsMatrix, HoldsTheCoefficientsOfOneOverEps) {
  // The same numbers as a fill of the dielectric matrix with 1/eps1, 1/eps2,
  // formed once per difference vector: equal to rounding.
  struct Case {
    int jlattice, jbasis;
    Length length;
    int npw;
  } cases[] = {{1, 1, lengths(0.2), 49},   {2, 2, lengths(0.2), 37},          {1, 3, lengths(0.5), 45},
               {1, 98, lengths(0.3, 0.6, 3), 41}, {4, 1, lengths(0.3, 1.0, 2), 61}};
  for (const Case& c : cases) {
    Pass p(c.jlattice, c.jbasis, c.length, 8.9, 1.3, c.npw);
    const int n = c.npw;
    std::vector<double> l(static_cast<size_t>(n) * n), ref(l.size());
    fill_inverse_eps_matrix(c.jlattice, c.jbasis, n, p.st->length, p.st->eps, p.st->dirlattice, p.st->reclattice,
                            p.st->n1vec.data(), p.st->n2vec.data(), l.data(), n);
    Eps inverse{1 / 8.9, 1 / 1.3, 0.0};
    fill_dielectric_matrix(c.jlattice, c.jbasis, n, 0, p.st->length, inverse, p.st->dirlattice, p.st->gx.data() + 1,
                           p.st->gy.data() + 1, ref.data(), n);
    for (size_t k = 0; k < l.size(); ++k) EXPECT_NEAR(l[k], ref[k], 1e-15) << c.jlattice << "/" << c.jbasis << " " << k;
  }
}

TEST(SymmetricProduct, IsTheMeanOfBothProductsOnAnyNumberOfThreads) {
  // n = 150: three column blocks, the last one short.
  const int n = 150;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(n) * n), b(a.size());
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) {
      a[i + j * n] = a[j + i * n] = u(rng);
      b[i + j * n] = b[j + i * n] = u(rng);
    }
  RunPool four(4);
  auto product = [&](RunPool* pool) {
    std::vector<double> c(a.size());
    symmetric_product(n, a.data(), b.data(), c.data(), n, pool);
    return c;
  };
  const std::vector<double> c = product(nullptr);
  EXPECT_EQ(product(&four), c);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += 0.5 * (a[i + k * n] * b[k + j * n] + b[i + k * n] * a[k + j * n]);
      // sums of n products of magnitude <= 1: rounding of order n eps
      EXPECT_NEAR(c[i + j * n], s, 1e-12);
      EXPECT_EQ(c[i + j * n], c[j + i * n]);
    }
}

struct Geometry {
  const char* what;
  int jlattice, jbasis;
  Length length;
  double eps1, eps2;
  int npw;
};

const Geometry geometries[] = {
    {"square rods", 1, 1, lengths(0.25), 12.0, 1.0, 69},
    {"triangular holes", 2, 1, lengths(0.45), 1.0, 13.0, 61},
    {"two rods", 2, 2, lengths(0.25), 13.0, 1.0, 61},
    {"square rods with sides", 1, 2, lengths(0.6), 8.9, 1.0, 69},
    {"turned square holes", 1, 3, lengths(0.5), 1.0, 12.0, 69},
    {"waveguide", 4, 1, lengths(0.3, 1.0, 2), 1.0, 12.0, 101},
    {"layers", 1, 99, lengths(0.3), 13.0, 1.0, 41},
};

TEST(EtaHat, IsSymmetricAndPositiveDefinite) {
  for (const Geometry& g : geometries) {
    SCOPED_TRACE(g.what);
    Pass p(g.jlattice, g.jbasis, g.length, g.eps1, g.eps2, g.npw);
    p.form();
    const int n = p.n(), n2 = 2 * n;
    // The operator on (D_x, D_y) over all plane waves.
    std::vector<double> m(static_cast<size_t>(n2) * n2);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        const double xx = p.at(p.st->etaxx, i, j), xy = p.at(p.st->etaxy, i, j), yy = p.at(p.st->etayy, i, j);
        EXPECT_EQ(xx, p.at(p.st->etaxx, j, i));
        EXPECT_EQ(xy, p.at(p.st->etaxy, j, i));
        EXPECT_EQ(yy, p.at(p.st->etayy, j, i));
        m[(i - 1) + static_cast<size_t>(j - 1) * n2] = xx;
        m[(i - 1) + static_cast<size_t>(j - 1 + n) * n2] = xy;
        m[(i - 1 + n) + static_cast<size_t>(j - 1) * n2] = xy;
        m[(i - 1 + n) + static_cast<size_t>(j - 1 + n) * n2] = yy;
      }
    int info = -1;
    dpofa(m.data(), n2, n2, info);
    EXPECT_EQ(info, 0);
  }
}

TEST(EtaHat, IsTheInverseRuleWithoutInterfaces) {
  for (const Geometry& g : geometries) {
    SCOPED_TRACE(g.what);
    // The homogeneous medium: Ki itself in both diagonal blocks.
    Pass h(g.jlattice, g.jbasis, g.length, g.eps1, g.eps2, g.npw, 1);
    h.form();
    // A window that vanishes everywhere: no projector, no correction.
    Pass w(g.jlattice, g.jbasis, g.length, g.eps1, g.eps2, g.npw);
    NormalField f = normal_field_of(g.jlattice, g.jbasis, w.st->length, w.st->eps);
    f.window.rho = 0.0;
    if (f.kind == NormalField::Kind::shapes) {
      auto narrow = std::make_shared<CellInterfaces>(*f.shapes);
      for (InterfaceSegment& s : narrow->segments) s.width = 1e-300;
      for (InterfaceArc& a : narrow->arcs) a.width = 1e-300;
      f.shapes = narrow;
    }
    if (f.kind != NormalField::Kind::layers) w.form(f);
    // Equal constants: Delta vanishes to rounding.
    Pass e(g.jlattice, g.jbasis, g.length, 2.5, 2.5, g.npw);
    e.form();
    for (int j = 1; j <= g.npw; ++j)
      for (int i = 1; i <= g.npw; ++i) {
        const double ki = h.at(h.st->ftinv, i, j);
        EXPECT_EQ(h.at(h.st->etaxx, i, j), ki);
        EXPECT_EQ(h.at(h.st->etayy, i, j), ki);
        EXPECT_EQ(h.at(h.st->etaxy, i, j), 0.0);
        if (f.kind != NormalField::Kind::layers) {
          EXPECT_EQ(w.at(w.st->etaxx, i, j), w.at(w.st->ftinv, i, j));
          EXPECT_EQ(w.at(w.st->etaxy, i, j), 0.0);
        }
        EXPECT_NEAR(e.at(e.st->etaxx, i, j), e.at(e.st->ftinv, i, j), 1e-15);
        EXPECT_NEAR(e.at(e.st->etaxy, i, j), 0.0, 1e-15);
      }
  }
}

TEST(EtaHat, IsExactForLayers) {
  // Layers normal to x, eps1 in a width w of each period: E_x goes through
  // [[1/eps]], whose coefficients are w/eps1 + (1 - w)/eps2 at G = 0 and
  // (1/eps1 - 1/eps2) w sin(w G/2)/(w G/2) elsewhere; E_y through Ki.
  const double w = 0.3, e1 = 13.0, e2 = 1.0;
  Pass p(1, 99, lengths(w), e1, e2, 41);
  p.form();
  for (int j = 1; j <= 41; ++j)
    for (int i = 1; i <= 41; ++i) {
      const double g = p.st->gx[i] - p.st->gx[j];
      const double l = g == 0.0 ? w / e1 + (1 - w) / e2 : (1 / e1 - 1 / e2) * w * std::sin(w * g / 2) / (w * g / 2);
      EXPECT_NEAR(p.at(p.st->etaxx, i, j), l, 1e-15);
      EXPECT_EQ(p.at(p.st->etayy, i, j), p.at(p.st->ftinv, i, j));
      EXPECT_EQ(p.at(p.st->etaxy, i, j), 0.0);
    }
}

TEST(EtaHat, RefusesADielectricConstantOfZeroOrBelow) {
  Pass p(1, 1, lengths(0.2), 0.0, 1.0, 20);  // a matrix the inversion still takes
  EXPECT_EQ(test::stop_message([&] { p.form(); }), " the normal-vector rule needs eps1 > 0 and eps2 > 0");
}

}  // namespace
}  // namespace lumband
