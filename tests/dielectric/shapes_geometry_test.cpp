// A cell file's shapes behind the geometry interface: its centre of
// inversion, and the lengths of its normal field in units of the crystal's
// period in a supercell.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dielectric/cell_normal_field.hpp"
#include "dielectric/shapes_geometry.hpp"
#include "shape_fixtures.hpp"

namespace lumband {
namespace {

Cell cell_of(Vec2 a1, Vec2 a2, double background, std::vector<Shape> shapes) {
  Cell c;
  c.a1 = a1;
  c.a2 = a2;
  c.background = background;
  c.shapes = std::move(shapes);
  return c;
}

// A 2 x 2 supercell of a square cell holding a turned ellipse, every length
// halved so that |a1| = 1 again: the same crystal at half the scale, so the
// field's tensor at r is the cell's at 2 r, which holds only when the field's
// widths and blends follow the period (1/2 here) and not |a1|.
TEST(ShapesGeometry, TheNormalFieldOfASupercellIsItsCellsAtThePeriodsScale) {
  const Cell one = cell_of({1, 0}, {0, 1}, 1.0, {ellipse(0, 0, 0.3, 0.15, 25.0, 8.9)});
  std::vector<Shape> four;
  for (const Vec2 at : {Vec2{0, 0}, Vec2{0.5, 0}, Vec2{0, 0.5}, Vec2{0.5, 0.5}})
    four.push_back(ellipse(at[0], at[1], 0.15, 0.075, 25.0, 8.9));
  const NormalField f = ShapesGeometry(one).normal_field();
  const NormalField g = ShapesGeometry(cell_of({1, 0}, {0, 1}, 1.0, four)).normal_field();
  ASSERT_EQ(g.kind, NormalField::Kind::shapes);
  for (double x = -0.31; x < 0.5; x += 0.037)
    for (double y = -0.29; y < 0.5; y += 0.041) {
      const Projector p = shape_tensor(*f.shapes, 2 * x, 2 * y), q = shape_tensor(*g.shapes, x, y);
      EXPECT_NEAR(p.xx, q.xx, 1e-9) << x << " " << y;
      EXPECT_NEAR(p.xy, q.xy, 1e-9) << x << " " << y;
      EXPECT_NEAR(p.yy, q.yy, 1e-9) << x << " " << y;
    }
}

// The centre of a cell symmetric about a point off the origin: the
// honeycomb pair drawn with one rod at the origin, a triangle and its
// image under inversion about (0.21, -0.13); none for one triangle.
TEST(ShapesGeometry, FindsTheCentreOfInversionWhereverItIs) {
  const Vec2 t2{0.5, 0.8660254037844386};
  struct Case {
    const char* what;
    Cell cell;
    bool has;
    Vec2 centre;
  };
  const double h = 0.28867513459481287;
  const std::vector<Vec2> tri{{0.1, 0.0}, {-0.05, 0.08}, {-0.05, -0.08}};
  auto about = [](const std::vector<Vec2>& v, Vec2 c) {
    std::vector<Vec2> w;
    for (const Vec2& p : v) w.push_back({2 * c[0] - p[0], 2 * c[1] - p[1]});
    return w;
  };
  const Vec2 c{0.21, -0.13};
  std::vector<Vec2> here;
  for (const Vec2& p : tri) here.push_back({p[0] + c[0] + 0.15, p[1] + c[1]});
  const Case cases[] = {
      {"centred", cell_of({1, 0}, t2, 1.0, {circle(0, 0, 0.2, 9.0)}), true, {0, 0}},
      {"honeycomb from a rod", cell_of({1, 0}, t2, 1.0, {circle(0, 0, 0.15, 13.0), circle(0, 2 * h, 0.15, 13.0)}),
       true, {0, h}},
      {"a triangle and its image", cell_of({1, 0}, {0.3, 1.1}, 2.0, {polygon(here, 9.0), polygon(about(here, c), 9.0)}),
       true, c},
      {"one triangle", cell_of({1, 0}, t2, 1.0, {polygon(tri, 9.0)}), false, {0, 0}},
  };
  // The plane waves of each lattice: a box of integer coordinates.
  for (const Case& k : cases) {
    std::vector<int> n1{0}, n2{0};
    for (int i = -4; i <= 4; ++i)
      for (int j = -4; j <= 4; ++j) {
        n1.push_back(i);
        n2.push_back(j);
      }
    const int npw = static_cast<int>(n1.size()) - 1;
    const double det = k.cell.a1[0] * k.cell.a2[1] - k.cell.a1[1] * k.cell.a2[0];
    const double t = 2 * std::acos(-1.0) / det;
    const RecLattice rec{t * k.cell.a2[1], -t * k.cell.a2[0], -t * k.cell.a1[1], t * k.cell.a1[0], 0.0};
    const auto found = inversion_centre(k.cell, npw, n1.data(), n2.data(), rec);
    ASSERT_EQ(found.has_value(), k.has) << k.what;
    if (!found) continue;
    // The centre is fixed up to a lattice vector: the moved cell is symmetric.
    const Cell moved = moved_cell(k.cell, {-(*found)[0], -(*found)[1]});
    EXPECT_TRUE(has_inversion_symmetry(ShapesGeometry(moved), npw, n1.data(), n2.data(), rec)) << k.what;
    // ... and it is the centre drawn, or one of its images by half a lattice vector.
    const double u = ((*found)[0] - k.centre[0]), v = ((*found)[1] - k.centre[1]);
    const double c1 = (u * k.cell.a2[1] - v * k.cell.a2[0]) / det, c2 = (k.cell.a1[0] * v - k.cell.a1[1] * u) / det;
    EXPECT_NEAR(2 * c1, std::round(2 * c1), 1e-9) << k.what;
    EXPECT_NEAR(2 * c2, std::round(2 * c2), 1e-9) << k.what;
  }
}

}  // namespace
}  // namespace lumband
