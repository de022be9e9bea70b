// The normal field of a cell of shapes: circles the deck can describe get the
// deck's own field, other cells the field of their pieces, which is the unit
// normal on every interface, ignores outlines a later shape covers, turns
// with the cell's symmetries, is the same in a supercell and fills the same
// on any number of threads; and the rule with it reaches the shared
// references of the turned square rods and the honeycomb holes at about 700
// plane waves.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dielectric/cell_geometry.hpp"
#include "dielectric/cell_normal_field.hpp"
#include "dielectric/dielectric_matrix.hpp"
#include "dielectric/eta_hat.hpp"
#include "dielectric/normal_field.hpp"
#include "lattice/lattice.hpp"
#include "lattice/planewave.hpp"
#include "linalg/eigen.hpp"
#include "model/limits.hpp"
#include "model/run_pool.hpp"
#include "shape_fixtures.hpp"
#include "support.hpp"

namespace lumband {
namespace {

using test::pi;
using test::sqrt3;

const Vec2 square_a2{0.0, 1.0}, triangular_a2{0.5, 0.8660254037844386};

Cell cell_of(Vec2 a2, double background, std::vector<Shape> shapes) {
  Cell c;
  c.a2 = a2;
  c.background = background;
  c.shapes = std::move(shapes);
  return c;
}

NormalField field_of(const Cell& c) { return normal_field_of_cell(CellGeometry(c), c); }

void expect_same_field(const NormalField& a, const NormalField& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.cx, b.cx);
  EXPECT_EQ(a.cy, b.cy);
  EXPECT_EQ(a.window.shape, b.window.shape);
  EXPECT_EQ(a.window.rho, b.window.rho);
  EXPECT_EQ(a.window.width, b.window.width);
  EXPECT_EQ(a.window.radius, b.window.radius);
  EXPECT_EQ(a.blend, b.blend);
}

TEST(CellNormalField, CirclesTheDeckDescribesGetTheDecksOwnField) {
  // So that a run from a cell file and the same crystal from the deck write
  // the same records under the rule.
  const double y = 1.0 / (2.0 * sqrt3);
  struct Case {
    const char* what;
    Cell cell;
    int jlattice, jbasis;
    double r, eps1, eps2;
  } cases[] = {
      {"square rods", cell_of(square_a2, 1.0, {circle(0, 0, 0.25, 12.0)}), 1, 1, 0.25, 12.0, 1.0},
      {"square holes, the circle on a lattice point", cell_of(square_a2, 12.0, {circle(1, -1, 0.3, 1.0)}), 1, 1, 0.3,
       1.0, 12.0},
      {"triangular rods", cell_of(triangular_a2, 1.0, {circle(0, 0, 0.2, 12.0)}), 2, 1, 0.2, 12.0, 1.0},
      {"triangular holes (blended)", cell_of(triangular_a2, 12.0, {circle(0, 0, 0.45, 1.0)}), 2, 1, 0.45, 1.0, 12.0},
      {"honeycomb rods", cell_of(triangular_a2, 1.0, {circle(0, y, 0.2, 12.0), circle(0, -y, 0.2, 12.0)}), 2, 2,
       0.2, 12.0, 1.0},
      {"honeycomb holes, the pair the other way round",
       cell_of(triangular_a2, 12.0, {circle(0, -y, 0.25, 1.0), circle(0, y, 0.25, 1.0)}), 2, 2, 0.25, 1.0, 12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NormalField deck = normal_field_of(c.jlattice, c.jbasis, {c.r, 0, 0, 0}, {c.eps1, c.eps2, 0.0});
    expect_same_field(field_of(c.cell), deck);
  }
  // Circles the deck cannot describe take the field of their pieces.
  const Cell others[] = {
      cell_of(square_a2, 1.0, {circle(0, 0, 0.2, 12.0), circle(0.5, 0.5, 0.1, 12.0)}),  // two radii
      cell_of(triangular_a2, 12.0, {circle(0, 0.3, 0.25, 1.0), circle(0, -0.3, 0.25, 1.0)}),  // not the pair
      cell_of({0.0, 2.0}, 1.0, {circle(0, 0, 0.25, 12.0)}),  // a supercell
      cell_of(square_a2, 1.0, {circle(0, 0, 0.25, 12.0), circle(0.3, 0, 0.2, 12.0)}),  // crossing
  };
  for (const Cell& c : others) EXPECT_EQ(field_of(c).kind, NormalField::Kind::shapes);
}

// The projectors of a field over a small closed shell of the square lattice.
struct Projectors {
  std::vector<double> xx, xy, yy;
};
struct PlaneWaves {
  DirLattice dir;
  RecLattice rec;
  std::vector<double> gx, gy, gmod, wksp;
  std::vector<int> n1, n2, iwksp, nwksp;
  PlaneWaves(int jlattice, Length length = {0.2, 0, 0, 0})
      : gx(maxg + 1), gy(maxg + 1), gmod(maxg + 1), wksp(maxg + 1), n1(maxg + 1), n2(maxg + 1), iwksp(maxg + 1),
        nwksp(maxg + 1) {
    setup_lattice(jlattice, length, dir, rec);
    generate_planewaves(rec, jlattice, 1,
                        {gx.data(), gy.data(), gmod.data(), n1.data(), n2.data(), wksp.data(), iwksp.data(),
                         nwksp.data(), maxg});
  }
  Projectors fill(const NormalField& f, int npw, RunPool* pool = nullptr) const {
    const std::size_t nn = static_cast<std::size_t>(npw) * npw;
    Projectors p{std::vector<double>(nn), std::vector<double>(nn), std::vector<double>(nn)};
    fill_normal_matrices(f, npw, n1.data(), n2.data(), rec, dir, p.xx.data(), p.xy.data(), p.yy.data(), npw, pool);
    return p;
  }
};

// A cell whose pieces all take the shapes' own field: an oblique lattice, a
// turned rectangle, an ellipse and a triangle, each side at least 0.1a from
// the other sides and 0.5a from the ellipse.
Cell mixed_cell() {
  return cell_of({0.3, 1.6}, 1.0,
                 {rectangle(0, 0, 0.4, 0.2, 20.0, 8.9), ellipse(0.15, 0.8, 0.1, 0.05, -30.0, 4.0),
                  polygon({{0.32, -0.12}, {0.62, -0.12}, {0.47, 0.14}}, 2.5)});
}

TEST(ShapeTensor, IsTheUnitNormalOnTheInterfaces) {
  // At the middle of every piece with a jump, away from the corners and the
  // other pieces, the tensor is n n^T with n the outline's normal: w = 1 and
  // the other pieces weigh exp(-(d_k - d)/blend), below 1e-17 for the sides
  // (blend 0.005a) but up to exp(-0.45/0.05) = 1.2e-4 for the ellipse's arc
  // (0.05a), which dilutes the tensor by that much. A wrong normal is off
  // by tenths.
  const Cell cell = mixed_cell();
  const CellGeometry geo(cell);
  const NormalField f = normal_field_of_cell(geo, cell);
  ASSERT_EQ(f.kind, NormalField::Kind::shapes);
  int checked = 0;
  for (const BoundaryPiece& piece : geo.pieces()) {
    if (piece.jump == 0.0) continue;
    const Outline& o = geo.outlines()[piece.shape];
    const double t = piece.whole ? 1.0 : 0.5 * (piece.t0 + piece.t1);
    const Vec2 p = point_at(o, t), n = outward_normal(o, t);
    const Projector tensor = shape_tensor(*f.shapes, p[0], p[1]);
    SCOPED_TRACE(testing::Message() << "piece of shape " << piece.shape << " at " << p[0] << ", " << p[1]);
    EXPECT_NEAR(tensor.xx, n[0] * n[0], 1e-4);
    EXPECT_NEAR(tensor.xy, n[0] * n[1], 1e-4);
    EXPECT_NEAR(tensor.yy, n[1] * n[1], 1e-4);
    ++checked;
  }
  EXPECT_GE(checked, 8);  // four sides, three edges of the triangle, the ellipse
}

TEST(ShapeTensor, AnOutlineALaterShapeCoversIsNoInterface) {
  // A circle the rectangle painted after it hides entirely: the field is
  // that of the rectangle alone, at every point.
  const Cell hidden = cell_of(square_a2, 1.0, {circle(0.02, 0, 0.1, 12.0), rectangle(0, 0, 0.5, 0.4, 10.0, 4.0)});
  const Cell alone = cell_of(square_a2, 1.0, {rectangle(0, 0, 0.5, 0.4, 10.0, 4.0)});
  const NormalField a = field_of(hidden), b = field_of(alone);
  for (double x = -0.5; x < 0.5; x += 0.0625)
    for (double y = -0.5; y < 0.5; y += 0.0625) {
      const Projector p = shape_tensor(*a.shapes, x, y), q = shape_tensor(*b.shapes, x, y);
      EXPECT_EQ(p.xx, q.xx) << x << " " << y;
      EXPECT_EQ(p.xy, q.xy) << x << " " << y;
      EXPECT_EQ(p.yy, q.yy) << x << " " << y;
    }
}

TEST(ShapeTensor, TurnsWithTheSymmetriesOfTheCell) {
  // A turned square rod with two ellipses between the rods, a cell of the
  // full point group of the square: T(R r) = R T(r) R^T for the quarter turn
  // and the two mirrors, at points near the corners, the sides, the
  // ellipses and between them.
  const Cell cell = cell_of(square_a2, 1.0,
                            {rectangle(0, 0, 0.4, 0.4, 45.0, 8.9), ellipse(0.5, 0, 0.1, 0.05, 0.0, 4.0),
                             ellipse(0, 0.5, 0.1, 0.05, 90.0, 4.0)});
  const NormalField f = field_of(cell);
  ASSERT_EQ(f.kind, NormalField::Kind::shapes);
  const double ops[3][4] = {{0, -1, 1, 0}, {-1, 0, 0, 1}, {0, 1, 1, 0}};  // (r11, r12, r21, r22)
  std::vector<Vec2> points;
  for (double x = -0.47; x < 0.5; x += 0.061)
    for (double y = -0.43; y < 0.5; y += 0.053) points.push_back({x, y});
  const double c = 0.2 * std::sqrt(2.0);
  for (double d : {0.0, 0.003, -0.004, 0.01}) points.push_back({c + d, 0.002});  // about the corner on x
  for (const auto& o : ops)
    for (const Vec2& p : points) {
      const Projector t = shape_tensor(*f.shapes, p[0], p[1]);
      const Projector r = shape_tensor(*f.shapes, o[0] * p[0] + o[1] * p[1], o[2] * p[0] + o[3] * p[1]);
      const double txx = o[0] * o[0] * t.xx + 2 * o[0] * o[1] * t.xy + o[1] * o[1] * t.yy;
      const double txy = o[0] * o[2] * t.xx + (o[0] * o[3] + o[1] * o[2]) * t.xy + o[1] * o[3] * t.yy;
      const double tyy = o[2] * o[2] * t.xx + 2 * o[2] * o[3] * t.xy + o[3] * o[3] * t.yy;
      EXPECT_NEAR(r.xx, txx, 1e-12) << p[0] << " " << p[1];
      EXPECT_NEAR(r.xy, txy, 1e-12) << p[0] << " " << p[1];
      EXPECT_NEAR(r.yy, tyy, 1e-12) << p[0] << " " << p[1];
    }
}

TEST(ShapeTensor, OfASupercellIsThatOfItsCell) {
  // Two periods of an oblique cell along a2 (a turned rectangle and an
  // ellipse in each): the same crystal, so the same field at every point,
  // found through other images.
  const Vec2 a2{0.35, 0.9};
  const std::vector<Shape> one{rectangle(0, 0, 0.3, 0.2, 30.0, 8.9), ellipse(0.5, 0.45, 0.12, 0.06, 70.0, 4.0)};
  std::vector<Shape> two = one;
  for (Shape s : one) {
    s.center = {s.center[0] + a2[0], s.center[1] + a2[1]};
    two.push_back(s);
  }
  const NormalField f = field_of(cell_of(a2, 1.0, one));
  const NormalField g = field_of(cell_of({2 * a2[0], 2 * a2[1]}, 1.0, two));
  for (double x = -0.6; x < 0.7; x += 0.047)
    for (double y = -0.5; y < 1.4; y += 0.039) {
      const Projector p = shape_tensor(*f.shapes, x, y), q = shape_tensor(*g.shapes, x, y);
      EXPECT_NEAR(p.xx, q.xx, 1e-12) << x << " " << y;
      EXPECT_NEAR(p.xy, q.xy, 1e-12) << x << " " << y;
      EXPECT_NEAR(p.yy, q.yy, 1e-12) << x << " " << y;
    }
}

TEST(CellNormalField, FillsTheSameOnAnyNumberOfThreads) {
  const PlaneWaves pw(2);
  const Cell cell = cell_of(triangular_a2, 12.0,
                            {polygon({{0.2, 0}, {0.1, 0.17}, {-0.1, 0.17}, {-0.2, 0}, {-0.1, -0.17}, {0.1, -0.17}}, 1.0),
                             ellipse(0.5, 0, 0.12, 0.06, 0.0, 1.0)});
  const NormalField f = field_of(cell);
  ASSERT_EQ(f.kind, NormalField::Kind::shapes);
  RunPool one(1), four(4);
  const Projectors a = pw.fill(f, 91, &one), b = pw.fill(f, 91, &four);
  EXPECT_EQ(a.xx, b.xx);
  EXPECT_EQ(a.xy, b.xy);
  EXPECT_EQ(a.yy, b.yy);
}

// The TE bands of a cell under the rule at the 13 points of a reference
// table (kx ky kz f1 ... f8 a line, k in units of 2 pi/a), and their largest
// and mean relative error over bands 1 ... 8 (frequencies below 1e-3, the
// zero mode at Gamma, left out). The matrices are the cell's own: eps(G) and
// (1/eps)(G) of its shapes, the projectors of its normal field.
struct BandError {
  double largest = 0.0, mean = 0.0;
};
BandError te_errors(const Cell& cell, int jlattice, int npw, const ShapeFieldOptions& options,
                    const std::string& table) {
  const PlaneWaves pw(jlattice);
  const int n = npw;
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  Cell inverse = cell;
  inverse.background = 1.0 / cell.background;
  for (Shape& s : inverse.shapes) s.eps = 1.0 / s.eps;
  const CellGeometry geo(cell), inv(inverse);
  std::vector<double> ft(nn), ki(nn), delta(nn), work(n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const double gx = pw.gx[i] - pw.gx[j], gy = pw.gy[i] - pw.gy[j];
      const std::size_t at = (i - 1) + static_cast<std::size_t>(j - 1) * n;
      ft[at] = geo.coefficient(gx, gy).real();
      delta[at] = inv.coefficient(gx, gy).real();
    }
  invert_dielectric_matrix(n, ft.data(), ki.data(), n, work.data());
  for (std::size_t k = 0; k < nn; ++k) delta[k] -= ki[k];
  Projectors p = pw.fill(normal_field_of_cell(geo, cell, options), n);
  // eta_ab = Ki delta_ab + (Delta P_ab + P_ab Delta)/2
  std::vector<double> c(nn);
  for (std::vector<double>* m : {&p.xx, &p.xy, &p.yy}) {
    symmetric_product(n, delta.data(), m->data(), c.data(), n);
    const bool diagonal = m != &p.xy;
    for (std::size_t k = 0; k < nn; ++k) (*m)[k] = c[k] + (diagonal ? ki[k] : 0.0);
  }
  std::ifstream in(std::filesystem::path(LUMBAND_SOURCE_DIR) / "tests/data/refs" / table);
  BandError e;
  int points = 0, count = 0;
  std::vector<double> h(nn), w(n), fv1(n), fv2(n), qx(n), qy(n);
  for (std::string line; std::getline(in, line); ++points) {
    std::istringstream ss(line);
    double x[11];
    for (double& v : x) ss >> v;
    for (int i = 0; i < n; ++i) {
      qx[i] = pw.gx[i + 1] + 2 * pi * x[0];
      qy[i] = pw.gy[i + 1] + 2 * pi * x[1];
    }
    // TE: H_z couples through the in-plane D = i (qy, -qx) H_z.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const std::size_t k = i + static_cast<std::size_t>(j) * n;
        h[k] = qy[i] * qy[j] * p.xx[k] + qx[i] * qx[j] * p.yy[k] - (qy[i] * qx[j] + qx[i] * qy[j]) * p.xy[k];
      }
    int ierr = 0;
    rs(n, n, h.data(), w.data(), 0, nullptr, fv1.data(), fv2.data(), ierr);
    EXPECT_EQ(ierr, 0);
    for (int b = 0; b < 8; ++b) {
      const double ref = x[3 + b];
      if (ref <= 1e-3) continue;
      const double r = std::fabs(std::sqrt(std::max(0.0, w[b])) / (2 * pi) - ref) / ref;
      e.largest = std::max(e.largest, r);
      e.mean += r;
      ++count;
    }
  }
  EXPECT_EQ(points, 13) << table;
  if (count > 0) e.mean /= count;
  return e;
}

TEST(CellNormalRule, TheTurnedSquaresAndTheHoneycombHolesMeetTheReferences) {
  // At about 700 plane waves, TE, against the shared references (good to
  // about 1e-4 of a band): the largest and the mean error just above those
  // measured (bench/rule/README.md), which lie far above the rounding of the
  // BLAS. The cells take their own eps(G), exact for the turned square; the
  // honeycomb holes, which the deck describes and whose cell therefore takes
  // the deck's disc field, here take the field of their pieces, the one every
  // other cell of circles gets. Measured: turned squares 2.995e-4 / 7.01e-5
  // (the field of the deck before, the turn at the corners smoothed over
  // 0.02a: 2.24e-3 / 5.65e-4); the honeycomb holes 1.421e-4 / 5.66e-5 (the
  // deck's disc field 5.03e-4 / 3.27e-4).
  const double y = 1.0 / (2.0 * sqrt3);
  ShapeFieldOptions pieces;
  pieces.deck_fields = false;
  struct Case {
    const char* table;
    Cell cell;
    int jlattice, npw;
    double largest, mean;
  } cases[] = {
      {"square-turned-rods-eps89-s04-te.txt", cell_of(square_a2, 1.0, {rectangle(0, 0, 0.4, 0.4, 45.0, 8.9)}), 1,
       709, 3.05e-4, 7.2e-5},
      {"honeycomb-holes-eps12-r025-te.txt",
       cell_of(triangular_a2, 12.0, {circle(0, y, 0.25, 1.0), circle(0, -y, 0.25, 1.0)}), 2, 703, 1.45e-4, 5.8e-5},
  };
  for (const Case& c : cases) {
    const BandError e = te_errors(c.cell, c.jlattice, c.npw, pieces, c.table);
    EXPECT_LT(e.largest, c.largest) << c.table;
    EXPECT_LT(e.mean, c.mean) << c.table;
  }
}

}  // namespace
}  // namespace lumband
