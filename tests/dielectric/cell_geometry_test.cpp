// The coefficients of a cell drawn from shapes against an independent
// computation: the Fourier integral of the painted dielectric function done
// numerically, line by line (each horizontal line cut into the intervals of
// the shapes it meets, exactly; the lines integrated by adaptive Simpson
// quadrature). Then the deck's discs, the arcs against the exact transform
// of a whole conic, and the invariances of a periodic structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "dielectric/cell_geometry.hpp"
#include "dielectric/coef_rods.hpp"
#include "shape_fixtures.hpp"
#include "support.hpp"

namespace lumband {
namespace {

using std::numbers::pi;
using cplx = std::complex<double>;

Cell cell_of(Vec2 a2, double background, std::vector<Shape> shapes) {
  Cell c;
  c.a1 = {1.0, 0.0};
  c.a2 = a2;
  c.background = background;
  c.shapes = std::move(shapes);
  return c;
}

struct Recip {
  Vec2 b1, b2;
};
Recip reciprocal(const Cell& c) {
  const double det = c.a1[0] * c.a2[1] - c.a1[1] * c.a2[0];
  return {{2 * pi * c.a2[1] / det, -2 * pi * c.a2[0] / det}, {-2 * pi * c.a1[1] / det, 2 * pi * c.a1[0] / det}};
}

// Reciprocal vectors from G = 0 to |G| of some 60 (|G| r well past 8, where
// the J1 of the discs changes from its rational fit to its asymptotic form).
std::vector<Vec2> test_vectors(const Cell& c) {
  const Recip r = reciprocal(c);
  std::vector<Vec2> g;
  for (auto [n1, n2] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, -1}, {-2, 1}, {2, 3}, {-4, 1},
                                                        {5, -7}, {9, 4}, {0, -10}})
    g.push_back({n1 * r.b1[0] + n2 * r.b2[0], n1 * r.b1[1] + n2 * r.b2[1]});
  return g;
}

// ---- The independent computation: a1 = (1, 0), so every horizontal line
// of the cell is periodic with period 1 in x, and the rectangle
// [0, 1) x [0, |a2y|) is a cell.
class LineQuadrature {
 public:
  LineQuadrature(const Cell& cell, std::vector<Vec2> g) : cell_(cell), g_(std::move(g)) {}

  // eps(G) for every G, then the painted share of every shape.
  std::vector<cplx> run() {
    const double h = std::fabs(cell_.a2[1]);
    const int start = 64;
    std::vector<cplx> total(size(), 0.0);
    for (int k = 0; k < start; ++k) {
      const double a = h * k / start, b = h * (k + 1) / start;
      const auto fa = line(a), fb = line(b), fm = line(0.5 * (a + b));
      add(total, simpson(a, b, fa, fm, fb, 1e-12, 0));
    }
    for (cplx& v : total) v /= h;  // the cell area is |a2y|
    return total;
  }

 private:
  std::size_t size() const { return g_.size() + cell_.shapes.size(); }
  static void add(std::vector<cplx>& t, const std::vector<cplx>& v) {
    for (std::size_t i = 0; i < t.size(); ++i) t[i] += v[i];
  }

  std::vector<cplx> simpson(double a, double b, const std::vector<cplx>& fa, const std::vector<cplx>& fm,
                            const std::vector<cplx>& fb, double tol, int depth) {
    const double m = 0.5 * (a + b);
    const auto fl = line(0.5 * (a + m)), fr = line(0.5 * (m + b));
    double err = 0.0;
    std::vector<cplx> whole(size()), halves(size());
    for (std::size_t i = 0; i < size(); ++i) {
      whole[i] = (b - a) / 6.0 * (fa[i] + 4.0 * fm[i] + fb[i]);
      halves[i] = (b - a) / 12.0 * (fa[i] + 4.0 * fl[i] + 2.0 * fm[i] + 4.0 * fr[i] + fb[i]);
      err = std::max(err, std::abs(halves[i] - whole[i]));
    }
    if (err <= 15.0 * tol || depth >= 45) {
      for (std::size_t i = 0; i < size(); ++i) halves[i] += (halves[i] - whole[i]) / 15.0;
      return halves;
    }
    const double sub = std::max(0.5 * tol, 1e-16);
    auto left = simpson(a, m, fa, fl, fm, sub, depth + 1);
    add(left, simpson(m, b, fm, fr, fb, sub, depth + 1));
    return left;
  }

  // The x intervals where the line y (in the shape's own frame) lies inside shape s.
  static std::vector<std::pair<double, double>> cut(const Shape& s, double y) {
    std::vector<std::pair<double, double>> out;
    if (s.kind == ShapeKind::circle || s.kind == ShapeKind::ellipse) {
      const double a = s.kind == ShapeKind::circle ? s.radius : s.semi_axes[0];
      const double b = s.kind == ShapeKind::circle ? s.radius : s.semi_axes[1];
      const double th = s.kind == ShapeKind::circle ? 0.0 : s.angle * pi / 180.0;
      const double c = std::cos(th), sn = std::sin(th), yy = y - s.center[1];
      // ((x c + y s)/a)^2 + ((-x s + y c)/b)^2 = 1 in x - cx
      const double qa = c * c / (a * a) + sn * sn / (b * b);
      const double qb = 2.0 * yy * sn * c * (1.0 / (a * a) - 1.0 / (b * b));
      const double qc = yy * yy * (sn * sn / (a * a) + c * c / (b * b)) - 1.0;
      const double disc = qb * qb - 4.0 * qa * qc;
      if (disc > 0.0) {
        const double r = std::sqrt(disc);
        out.push_back({s.center[0] + (-qb - r) / (2.0 * qa), s.center[0] + (-qb + r) / (2.0 * qa)});
      }
      return out;
    }
    std::vector<Vec2> v = s.vertices;
    if (s.kind == ShapeKind::rectangle) {
      const double th = s.angle * pi / 180.0;
      v.clear();
      for (auto [u, w] : {std::pair{0.5, 0.5}, {-0.5, 0.5}, {-0.5, -0.5}, {0.5, -0.5}}) {
        const double lx = u * s.size[0], ly = w * s.size[1];
        v.push_back({s.center[0] + lx * std::cos(th) - ly * std::sin(th), s.center[1] + lx * std::sin(th) + ly * std::cos(th)});
      }
    }
    std::vector<double> xs;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const Vec2 p = v[i], q = v[(i + 1) % v.size()];
      if ((p[1] > y) != (q[1] > y)) xs.push_back(p[0] + (y - p[1]) / (q[1] - p[1]) * (q[0] - p[0]));
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) out.push_back({xs[i], xs[i + 1]});
    return out;
  }

  static double extent(const Shape& s) {
    if (s.kind == ShapeKind::circle) return s.radius + std::hypot(s.center[0], s.center[1]);
    if (s.kind == ShapeKind::ellipse) return std::max(s.semi_axes[0], s.semi_axes[1]) + std::hypot(s.center[0], s.center[1]);
    if (s.kind == ShapeKind::rectangle) return std::hypot(s.size[0], s.size[1]) + std::hypot(s.center[0], s.center[1]);
    double e = 0.0;
    for (const Vec2& p : s.vertices) e = std::max(e, std::hypot(p[0], p[1]));
    return e;
  }

  std::vector<cplx> line(double y) const {
    const std::size_t ns = cell_.shapes.size();
    std::vector<std::vector<std::pair<double, double>>> in(ns);
    std::vector<double> ends{0.0, 1.0};
    const double a2x = cell_.a2[0], a2y = cell_.a2[1];
    for (std::size_t k = 0; k < ns; ++k) {
      const Shape& s = cell_.shapes[k];
      const double e = extent(s);
      const int n2max = static_cast<int>(std::ceil((e + std::fabs(y)) / std::fabs(a2y))) + 1;
      for (int n2 = -n2max; n2 <= n2max; ++n2)
        for (auto [xa, xb] : cut(s, y - n2 * a2y)) {
          const double shift = n2 * a2x;
          const int n1lo = static_cast<int>(std::floor(-xb - shift)) - 1, n1hi = static_cast<int>(std::ceil(1.0 - xa - shift)) + 1;
          for (int n1 = n1lo; n1 <= n1hi; ++n1) {
            const double lo = std::max(0.0, xa + shift + n1), hi = std::min(1.0, xb + shift + n1);
            if (lo >= hi) continue;
            in[k].push_back({lo, hi});
            ends.push_back(lo);
            ends.push_back(hi);
          }
        }
    }
    std::sort(ends.begin(), ends.end());
    std::vector<cplx> out(size(), 0.0);
    for (std::size_t m = 0; m + 1 < ends.size(); ++m) {
      const double xa = ends[m], xb = ends[m + 1];
      if (xb <= xa) continue;
      const double xm = 0.5 * (xa + xb);
      int top = -1;
      for (int k = static_cast<int>(ns) - 1; k >= 0 && top < 0; --k)
        for (auto [lo, hi] : in[k])
          if (lo < xm && xm < hi) top = k;
      const double val = top < 0 ? cell_.background : cell_.shapes[top].eps;
      for (std::size_t i = 0; i < g_.size(); ++i) {
        const double gx = g_[i][0], gy = g_[i][1];
        const double half = 0.5 * gx * (xb - xa);
        const double sinc = half == 0.0 ? 1.0 : std::sin(half) / half;
        out[i] += val * (xb - xa) * sinc * std::exp(cplx(0.0, -(gx * xm + gy * y)));
      }
      if (top >= 0) out[g_.size() + top] += xb - xa;
    }
    return out;
  }

  Cell cell_;
  std::vector<Vec2> g_;
};

struct QuadratureCase {
  std::string name;
  Cell cell;
  double tol;  // on eps(G), in units of the largest contrast of the cell
};

double contrast(const Cell& c) {
  double e = 0.0;
  for (const Shape& s : c.shapes) e = std::max(e, std::fabs(s.eps - c.background));
  return e;
}

void expect_matches_quadrature(const QuadratureCase& k) {
  SCOPED_TRACE(k.name);
  const std::vector<Vec2> g = test_vectors(k.cell);
  const std::vector<cplx> want = LineQuadrature(k.cell, g).run();
  const CellGeometry geo(k.cell);
  const double tol = k.tol * contrast(k.cell);
  for (std::size_t i = 0; i < g.size(); ++i) {
    const cplx got = geo.coefficient(g[i][0], g[i][1]);
    EXPECT_NEAR(got.real(), want[i].real(), tol) << "G = (" << g[i][0] << ", " << g[i][1] << ")";
    EXPECT_NEAR(got.imag(), want[i].imag(), tol) << "G = (" << g[i][0] << ", " << g[i][1] << ")";
  }
  double covered = 0.0;
  for (std::size_t s = 0; s < k.cell.shapes.size(); ++s) {
    EXPECT_NEAR(geo.filling_fraction(static_cast<int>(s)), want[g.size() + s].real(), 1e-10) << "shape " << s;
    covered += want[g.size() + s].real();
  }
  EXPECT_NEAR(geo.filling_fraction(), covered, 1e-10);
}

const Vec2 square{0.0, 1.0}, triangular{0.5, 0.8660254037844386}, oblique{0.31, 0.83}, left_handed{-0.2, -1.1};

// One shape alone, off centre, in cells of every kind. A whole circle or
// ellipse goes through the deck's J1, good to about 1e-8; the rest is exact
// to rounding, and so is the quadrature (1e-15 seen).
TEST(CellGeometry, EachShapeAloneMatchesTheQuadratureOfItsIndicator) {
  const std::vector<QuadratureCase> cases = {
      {"circle", cell_of(triangular, 13.0, {circle(0.13, -0.21, 0.31, 1.0)}), 1e-8},
      {"ellipse", cell_of(oblique, 1.0, {ellipse(0.4, 0.2, 0.36, 0.17, 27.0, 9.0)}), 1e-8},
      {"rectangle", cell_of(square, 2.0, {rectangle(-0.1, 0.15, 0.55, 0.3, -38.0, 11.0)}), 1e-12},
      // A concave arrow, clockwise, in a left-handed cell.
      {"polygon", cell_of(left_handed, 1.0,
                          {polygon({{-0.3, -0.2}, {0.0, 0.35}, {0.3, -0.2}, {0.0, -0.05}}, 7.0)}), 1e-12},
  };
  for (const auto& k : cases) expect_matches_quadrature(k);
}

// Overlaps, where the later shape wins: pieces cut at crossings, arcs by
// quadrature, every piece exact to rounding.
TEST(CellGeometry, OverlapsFollowThePaintingRule) {
  const std::vector<QuadratureCase> cases = {
      {"two circles", cell_of(square, 1.0, {circle(-0.1, 0.0, 0.3, 12.0), circle(0.2, 0.1, 0.25, 4.0)}), 1e-12},
      {"circle over polygon", cell_of(triangular, 13.0,
                                      {polygon({{-0.35, -0.3}, {0.35, -0.3}, {0.1, 0.05}, {0.35, 0.35}, {-0.35, 0.35}}, 2.0),
                                       circle(0.15, 0.1, 0.2, 1.0)}), 1e-12},
      {"ellipses crossing", cell_of(oblique, 1.0, {ellipse(0.0, 0.0, 0.4, 0.12, 10.0, 6.0),
                                                   ellipse(0.05, 0.05, 0.35, 0.15, 75.0, 3.0)}), 1e-12},
      {"rectangle across the cell boundary over a circle",
       cell_of(square, 1.0, {circle(0.45, 0.0, 0.3, 9.0), rectangle(0.5, 0.5, 0.3, 0.7, 20.0, 5.0)}), 1e-12},
      // Two roots 0.004 rad apart on the first circle, closer than the
      // samples of the root search.
      {"circles all but touching", cell_of(square, 1.0, {circle(0.0, 0.0, 0.3, 5.0),
                                                         circle(0.6 * std::cos(0.5) - 1.2e-6 * std::cos(0.5),
                                                                0.6 * std::sin(0.5) - 1.2e-6 * std::sin(0.5), 0.3, 9.0)}), 1e-12},
      // Sides on sides: a stripe as wide as the cell (on its own images), a
      // rectangle on the stripe, a triangle against the rectangle.
      {"shared sides", cell_of(square, 1.0, {rectangle(0.0, 0.0, 1.0, 0.3, 0.0, 5.0), rectangle(0.2, 0.3, 0.4, 0.3, 0.0, 9.0),
                                             polygon({{0.4, 0.2}, {0.7, 0.15}, {0.4, 0.4}}, 3.0)}), 1e-12},
      {"ellipse overlapping its own images", cell_of(triangular, 1.0, {ellipse(0.1, 0.0, 0.62, 0.3, 15.0, 8.0)}), 1e-12},
      {"circle inside a later square, square over a polygon",
       cell_of(square, 1.0, {circle(0.0, 0.0, 0.08, 5.0), rectangle(0.0, 0.0, 0.3, 0.3, 0.0, 3.0),
                             polygon({{0.1, 0.1}, {0.4, 0.1}, {0.4, 0.4}}, 10.0)}), 1e-12},
  };
  for (const auto& k : cases) expect_matches_quadrature(k);
}

// One circle at the origin is the deck's jbasis 1; two at (0, +-1/(2 sqrt 3))
// in the triangular cell its honeycomb pair; a rectangle as high as the cell
// its stripes.
TEST(CellGeometry, DeckGeometriesAreReproduced) {
  // Rods of radius 0.5 touch their images.
  for (const auto& [a2, lattice] : {std::pair{square, test::square_lattice()}, {triangular, test::triangular_lattice()}})
  for (double r : {0.37, 0.5}) {
    Eps eps{13.0, 1.0, 0.0};
    const Rods rods = prepare_ft11(Length{r, 0, 0, 0}, eps, lattice);
    const CellGeometry geo(cell_of(a2, 1.0, {circle(0.0, 0.0, r, 13.0)}));
    for (const Vec2& g : test_vectors(cell_of(a2, 1.0, {}))) {
      const cplx got = geo.coefficient(g[0], g[1]);
      EXPECT_DOUBLE_EQ(got.real(), ft11(rods, g[0], g[1]));
      EXPECT_EQ(got.imag(), 0.0);
    }
    EXPECT_NEAR(geo.filling_fraction(0), eps.ffrac, 1e-15);
  }
  Eps eps{1.0, 12.0, 0.0};
  const Rods pair = prepare_ft22(Length{0.21, 0, 0, 0}, eps, test::triangular_lattice());
  const double y = 0.5 / 1.7320508075688772;
  const CellGeometry geo(cell_of(triangular, 12.0, {circle(0.0, y, 0.21, 1.0), circle(0.0, -y, 0.21, 1.0)}));
  for (const Vec2& g : test_vectors(cell_of(triangular, 1.0, {}))) {
    const cplx got = geo.coefficient(g[0], g[1]);
    EXPECT_NEAR(got.real(), ft22(pair, g[0], g[1]), 1e-15 * 11.0);
    EXPECT_NEAR(got.imag(), 0.0, 1e-15 * 11.0);
  }
  EXPECT_NEAR(geo.filling_fraction(), eps.ffrac, 1e-15);

  const Stripes stripes = prepare_ft99(Length{0.35, 0, 0, 0}, Eps{9.0, 2.0, 0.0});
  const CellGeometry layers(cell_of(square, 2.0, {rectangle(0.0, 0.0, 0.35, 1.0, 0.0, 9.0)}));
  for (const Vec2& g : test_vectors(cell_of(square, 1.0, {}))) {
    const cplx got = layers.coefficient(g[0], g[1]);
    EXPECT_NEAR(got.real(), ft99(stripes, g[0], g[1]), 1e-15 * 7.0);
    EXPECT_NEAR(got.imag(), 0.0, 1e-15 * 7.0);
  }
  EXPECT_NEAR(layers.filling_fraction(), 0.35, 1e-15);
}

// Shapes that tile the plane with their images: the cell itself, the
// hexagon of the triangular lattice, two halves side by side.
TEST(CellGeometry, ShapesTilingTheCellGiveAUniformMedium) {
  std::vector<Vec2> hexagon;
  for (int k = 0; k < 6; ++k) hexagon.push_back({std::cos(pi / 6 + k * pi / 3) / 1.7320508075688772,
                                                 std::sin(pi / 6 + k * pi / 3) / 1.7320508075688772});
  const std::vector<Cell> cells = {
      cell_of(square, 1.0, {rectangle(0.3, 0.1, 1.0, 1.0, 0.0, 5.0)}),
      cell_of(triangular, 1.0, {polygon(hexagon, 5.0)}),
      cell_of(oblique, 1.0, {polygon({{0.0, 0.0}, {0.5, 0.0}, {0.81, 0.83}, {0.31, 0.83}}, 5.0),
                             polygon({{0.5, 0.0}, {1.0, 0.0}, {1.31, 0.83}, {0.81, 0.83}}, 5.0)}),
  };
  for (const Cell& cell : cells) {
    const CellGeometry geo(cell);
    EXPECT_NEAR(geo.filling_fraction(), 1.0, 1e-15);
    EXPECT_NEAR(geo.average(), 5.0, 1e-14);
    for (const Vec2& g : test_vectors(cell))
      if (g[0] != 0.0 || g[1] != 0.0) {
        EXPECT_LT(std::abs(geo.coefficient(g[0], g[1])), 1e-15);
      }
  }
}

// The arcs of a cut outline against the exact transform of the whole conic
// (J1 of the standard library): Gauss-Legendre at rounding level.
TEST(CellGeometry, ArcQuadratureReachesRounding) {
  const Outline c = outline_of(circle(0.2, -0.1, 0.4, 2.0)), e = outline_of(ellipse(-0.3, 0.25, 0.5, 0.2, 33.0, 2.0));
  // The outline as one arc, and as three of unequal length.
  const std::vector<std::vector<double>> cuts = {{0.4, 0.4 + 2 * pi}, {0.4, 2.1, 5.0, 0.4 + 2 * pi}};
  for (const Outline* o : {&c, &e})
    for (const auto& cut : cuts)
    for (double gmag : {0.3, 2.9, 7.0, 60.0, 400.0}) {
      const double gx = gmag * std::cos(0.7), gy = gmag * std::sin(0.7);
      cplx arcs = 0.0;
      for (std::size_t i = 0; i + 1 < cut.size(); ++i) arcs += arc_flux(*o, cut[i], cut[i + 1], gx, gy);
      const double k = std::hypot(o->m[0][0] * gx + o->m[1][0] * gy, o->m[0][1] * gx + o->m[1][1] * gy);
      const cplx exact = 2 * pi * o->a * o->b * std::cyl_bessel_j(1.0, k) / k *
                         std::exp(cplx(0.0, -(gx * o->c[0] + gy * o->c[1])));
      EXPECT_LT(std::abs(arcs - exact), 1e-13 * pi * o->a * o->b) << "|G| = " << gmag << ", arcs " << cut.size() - 1;
    }
}

Cell mixed_cell() {
  return cell_of(oblique, 2.5,
                 {ellipse(0.1, 0.05, 0.45, 0.2, 30.0, 9.0), circle(0.4, 0.3, 0.22, 1.0),
                  polygon({{-0.2, -0.3}, {0.3, -0.25}, {0.05, 0.0}, {0.25, 0.3}, {-0.3, 0.2}}, 5.0),
                  rectangle(0.55, -0.1, 0.4, 0.12, -15.0, 12.0)});
}

TEST(CellGeometry, MovingEachShapeByALatticeVectorChangesNothing) {
  const Cell cell = mixed_cell();
  Cell moved = cell;
  const int shifts[4][2] = {{1, 0}, {-2, 1}, {0, -1}, {3, 2}};
  for (std::size_t k = 0; k < moved.shapes.size(); ++k) {
    const Vec2 r{shifts[k][0] * cell.a1[0] + shifts[k][1] * cell.a2[0], shifts[k][0] * cell.a1[1] + shifts[k][1] * cell.a2[1]};
    Shape& s = moved.shapes[k];
    s.center = {s.center[0] + r[0], s.center[1] + r[1]};
    for (Vec2& v : s.vertices) v = {v[0] + r[0], v[1] + r[1]};
  }
  const CellGeometry a(cell), b(moved);
  for (const Vec2& g : test_vectors(cell)) EXPECT_LT(std::abs(a.coefficient(g[0], g[1]) - b.coefficient(g[0], g[1])), 1e-12);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(a.filling_fraction(k), b.filling_fraction(k), 1e-13);
}

TEST(CellGeometry, RotatingShapesAndLatticeTogetherRotatesG) {
  const Cell cell = mixed_cell();
  const double phi = 0.83, c = std::cos(phi), s = std::sin(phi);
  const auto rot = [&](Vec2 v) { return Vec2{c * v[0] - s * v[1], s * v[0] + c * v[1]}; };
  Cell turned = cell;
  turned.a1 = rot(cell.a1);
  turned.a2 = rot(cell.a2);
  for (Shape& sh : turned.shapes) {
    sh.center = rot(sh.center);
    for (Vec2& v : sh.vertices) v = rot(v);
    sh.angle += phi * 180.0 / pi;
  }
  const CellGeometry a(cell), b(turned);
  for (const Vec2& g : test_vectors(cell)) {
    const Vec2 rg = rot(g);
    EXPECT_LT(std::abs(a.coefficient(g[0], g[1]) - b.coefficient(rg[0], rg[1])), 1e-12);
  }
  EXPECT_NEAR(a.filling_fraction(), b.filling_fraction(), 1e-13);
}

TEST(CellGeometry, PolygonOrientationDoesNotMatter) {
  Cell cell = mixed_cell();
  Cell reversed = cell;
  std::reverse(reversed.shapes[2].vertices.begin(), reversed.shapes[2].vertices.end());
  const CellGeometry a(cell), b(reversed);
  for (const Vec2& g : test_vectors(cell)) EXPECT_LT(std::abs(a.coefficient(g[0], g[1]) - b.coefficient(g[0], g[1])), 1e-13);
}

// Symmetric under r -> -r (overlapping pairs at +-c and a rectangle across
// the cell boundary): every coefficient is real.
TEST(CellGeometry, InversionSymmetricCellHasRealCoefficients) {
  const CellGeometry geo(cell_of(triangular, 1.0,
                                 {ellipse(0.2, 0.1, 0.3, 0.15, 40.0, 7.0), ellipse(-0.2, -0.1, 0.3, 0.15, 40.0, 7.0),
                                  circle(0.0, 0.0, 0.15, 3.0), rectangle(0.5, 0.0, 0.2, 0.5, 0.0, 11.0)}));
  for (const Vec2& g : test_vectors(cell_of(triangular, 1.0, {}))) {
    EXPECT_LT(std::fabs(geo.coefficient(g[0], g[1]).imag()), 1e-13);
    EXPECT_GT(std::abs(geo.coefficient(g[0], g[1])), 0.0);
  }
}

}  // namespace
}  // namespace lumband
