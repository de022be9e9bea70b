// Each coefficient function against the Fourier integral
// (1/A) integral over the cell of eps(r) exp(-i G.r) d^2r of the geometry it
// describes, with eps(r) built here from the positions of the rods, holes and
// stripes and integrated by the midpoint rule. A misplaced row, a wrong
// structure-factor sign or a wrong scale shows at some G of the lattice.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dielectric/coef_rods.hpp"
#include "dielectric/coef_waveguide.hpp"
#include "support.hpp"

namespace lumband {
namespace {

using test::in_disc_lattice;
using test::pi;
using test::sqrt3;

enum class Filling { eps1_share, eps2_share, none };

struct Geometry {
  std::string what;
  test::Coefficient fn;
  Length length;
  Eps eps;
  DirLattice lattice;
  int nu, nv;  // quadrature grid along a1 and a2
  std::function<double(double, double)> eps_at;
  std::vector<std::pair<int, int>> g;  // G = m b1 + n b2
  Filling filling;
};

double wrap(double x) { return x - std::round(x); }  // into [-1/2, 1/2]

const std::vector<std::pair<int, int>> g2d = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {1, -1}, {2, 1}, {-1, 3}, {2, -2}, {3, 0}};
const std::vector<std::pair<int, int>> g1d = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 0}, {-4, 0}};
const std::vector<std::pair<int, int>> gwg = {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {1, -2}, {0, 5}, {2, 3}, {-1, 4}};

Geometry rod_square(double r) {
  return {"ft11 square r=" + std::to_string(r), test::ft11, {r, 0, 0, 0}, {9, 1, 0}, test::square_lattice(), 600, 600,
          [r](double x, double y) { return in_disc_lattice(x, y, 0, 0, 1, 0, 0, 1, r) ? 9.0 : 1.0; }, g2d, Filling::eps1_share};
}

Geometry rod_triangular(double r) {
  return {"ft11 triangular r=" + std::to_string(r), test::ft11, {r, 0, 0, 0}, {9, 1, 0}, test::triangular_lattice(), 600, 600,
          [r](double x, double y) { return in_disc_lattice(x, y, 0, 0, 1, 0, 0.5, sqrt3 / 2, r) ? 9.0 : 1.0; }, g2d,
          Filling::eps1_share};
}

Geometry honeycomb(double r) {
  const double c = 1.0 / (2.0 * sqrt3);
  return {"ft22 r=" + std::to_string(r), test::ft22, {r, 0, 0, 0}, {9, 1, 0}, test::triangular_lattice(), 600, 600,
          [r, c](double x, double y) {
            const bool in = in_disc_lattice(x, y, 0, c, 1, 0, 0.5, sqrt3 / 2, r) ||
                            in_disc_lattice(x, y, 0, -c, 1, 0, 0.5, sqrt3 / 2, r);
            return in ? 9.0 : 1.0;
          },
          g2d, Filling::eps1_share};
}

Geometry square_rod(double s) {
  return {"ft12 s=" + std::to_string(s), test::ft12, {s, 0, 0, 0}, {9, 1, 0}, test::square_lattice(), 600, 600,
          [s](double x, double y) { return std::fabs(wrap(x)) <= s / 2 && std::fabs(wrap(y)) <= s / 2 ? 9.0 : 1.0; }, g2d,
          Filling::eps1_share};
}

Geometry turned_square(double s) {
  const double half_diagonal = s / std::sqrt(2.0);
  // Finer grid: the edges run along the diagonals of the grid, so that
  // whole diagonal rows of samples fall in or out together.
  return {"ft13 s=" + std::to_string(s), test::ft13, {s, 0, 0, 0}, {9, 1, 0}, test::square_lattice(), 1500, 1500,
          [half_diagonal](double x, double y) {
            return std::fabs(wrap(x)) + std::fabs(wrap(y)) <= half_diagonal ? 9.0 : 1.0;
          },
          g2d, Filling::eps1_share};
}

Geometry stripes(double w) {
  return {"ft99 w=" + std::to_string(w), test::ft99, {w, 0, 0, 0}, {9, 1, 0}, test::square_lattice(), 20000, 1,
          [w](double x, double) { return std::fabs(wrap(x)) <= w / 2 ? 9.0 : 1.0; }, g1d, Filling::none};
}

// n stripes of width w, one per unit period, outwards from a defect layer of
// width dl centred at the origin; the whole supercell is scaled to length 1.
Geometry stripe_supercell(double w, double dl, int n) {
  const double cell = n * w + (n - 1) * (1 - w) + dl;
  return {"ft98 n=" + std::to_string(n), test::ft98, {w, dl, double(n), 0}, {9, 1, 0}, test::square_lattice(), 40000, 1,
          [=](double x, double) {
            const double xs = std::fabs(wrap(x)) * cell;  // distance from the centre, in stripe periods
            if (xs < dl / 2) return 1.0;
            const double u = xs - dl / 2;
            return u - std::floor(u) < w ? 9.0 : 1.0;
          },
          g1d, Filling::eps2_share};
}

// Rows of holes at |y| = (a2 + k) sqrt(3)/2, k = 0 ... n, at x = 0 for even k
// and x = 1/2 for odd k; row n lies on the cell boundary, once. The full
// crystal adds a hole at (1/2, 0).
Geometry waveguide(bool centre_row, double r, double a2, int n) {
  const double ly = sqrt3 * (n + a2);
  std::vector<std::pair<double, double>> holes;
  for (int k = 0; k <= n; ++k) {
    const double x = k % 2 ? 0.5 : 0.0, y = (a2 + k) * sqrt3 / 2;
    holes.push_back({x, y});
    if (k < n) holes.push_back({x, -y});
  }
  if (centre_row) holes.push_back({0.5, 0.0});
  const int nv = static_cast<int>(400 * ly);
  return {std::string(centre_row ? "ft40" : "ft41") + " n=" + std::to_string(n) + " a2=" + std::to_string(a2),
          centre_row ? test::ft40 : test::ft41, {r, a2, double(n), 0}, {1, 12, 0}, test::waveguide_lattice(a2, n), 400, nv,
          [=](double x, double y) {
            for (auto [hx, hy] : holes)
              if (in_disc_lattice(x, y, hx, hy, 1, 0, 0, ly, r)) return 1.0;
            return 12.0;
          },
          gwg, Filling::eps1_share};
}

// With alength2 = 1 the full supercell is the undisturbed triangular lattice
// of holes through (1/2, 0); built here from that lattice, not from rows.
Geometry undisturbed_crystal(double r, int n) {
  Geometry g = waveguide(true, r, 1.0, n);
  g.what = "ft40 as the triangular lattice, n=" + std::to_string(n);
  g.eps_at = [r](double x, double y) { return in_disc_lattice(x, y, 0.5, 0, 1, 0, 0.5, sqrt3 / 2, r) ? 1.0 : 12.0; };
  return g;
}

TEST(FourierIntegral, EveryGeometryMatchesItsRealSpaceCell) {
  const std::vector<Geometry> cases = {
      rod_square(0.2),       rod_square(0.45),       rod_triangular(0.3),      honeycomb(0.2),
      square_rod(0.6),       turned_square(0.5),     stripes(0.3),             stripe_supercell(0.4, 1.5, 1),
      stripe_supercell(0.4, 1.5, 2), stripe_supercell(0.3, 0.7, 3), stripe_supercell(0.4, 1.5, 4),
      waveguide(true, 0.3, 1.3, 0),  waveguide(true, 0.3, 1.3, 1),  waveguide(true, 0.3, 0.8, 2),
      undisturbed_crystal(0.35, 3),  waveguide(false, 0.3, 1.3, 0), waveguide(false, 0.3, 2.0, 1),
      waveguide(false, 0.4, 1.0, 2), waveguide(false, 0.3, 1.5, 3),
  };
  for (const Geometry& c : cases) {
    const test::SampledCell cell(c.lattice, c.nu, c.nv, c.eps_at);
    const DirLattice& d = c.lattice;
    const double t = (pi + pi) / d.ucarea;
    const double b1x = t * d.a2y, b1y = -(t * d.a2x), b2x = -(t * d.a1y), b2y = t * d.a1x;
    const double contrast = std::fabs(c.eps.eps1 - c.eps.eps2);
    const double share1 = (cell.coefficient(0, 0).real() - c.eps.eps2) / (c.eps.eps1 - c.eps.eps2);
    for (auto [m, n] : c.g) {
      const double gx = m * b1x + n * b2x, gy = m * b1y + n * b2y;
      Length length = c.length;
      Eps eps = c.eps;
      eps.ffrac = -1.0;
      const double coef = c.fn(gx, gy, length, eps, c.lattice);
      const std::complex<double> exact = cell.coefficient(gx, gy);
      EXPECT_NEAR(coef, exact.real(), 1e-3 * contrast) << c.what << " G=(" << m << "," << n << ")";
      // The filling fraction, stored with the check of the lengths, against the sampled share.
      if (c.filling == Filling::eps1_share) {
        EXPECT_NEAR(eps.ffrac, share1, 1e-3) << c.what;
      }
      if (c.filling == Filling::eps2_share) {
        EXPECT_NEAR(eps.ffrac, 1 - share1, 1e-3) << c.what;
      }
      if (c.filling == Filling::none) {
        EXPECT_EQ(eps.ffrac, -1.0) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace lumband
