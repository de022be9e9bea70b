#pragma once
// The normal field of the normal-vector rule for a cell drawn from shapes.
//
// The interfaces are the boundary pieces of the cell that carry a jump of eps
// (an outline that a later shape covers is no interface). At a point r the
// field is the normal of the nearest interface: a straight piece's own
// normal, radial about a circle's centre, an ellipse's own normal (the
// gradient of |M^-1 (r - c)|), radial about the end of a piece beyond it.
// Where two pieces are about equally near (the diagonals of a polygon's
// corner, the veins between two holes) their tensors are blended with the
// weights exp(-(d_k - d_min)/b_k) of their distances d_k, so that no two
// directions cancel (b_k 1e-4a for a side: the side's own normal up to the
// corner; 0.05a for an arc: the fields of two holes turn smoothly):
//   P(r) = sum_k e_k w_k n_k n_k^T / sum_k e_k,   w_k = exp(-(d_k/width_k)^2),
// width_k 0.1a about a denser shape (a rod), 0.07a about a thinner one (a
// hole), the widths of the deck's discs.
//
// A cell of circles the deck can describe (one circle on the square or
// triangular lattice, the honeycomb pair) takes exactly the deck's own
// NormalField, so that the cell and the deck write the same records under the
// rule. Every other cell, circles alone included, takes the field of its
// pieces: on the crystals of the deck it is as good as the deck's field or
// better (bench/rule/README.md).
#include <vector>

#include "dielectric/cell_geometry.hpp"
#include "dielectric/normal_field.hpp"
#include "model/cell.hpp"

namespace lumband {

// How the tensor meets a corner.
enum class CornerTensor {
  kept,       // the blended tensor of the nearest sides
  isotropic,  // drawn towards half its trace times the identity
  vanishing,  // drawn towards zero: the inverse rule at the corner
};

// The tuned constants of the field of shapes; the defaults are the choice
// of the window study (bench/rule/README.md).
struct ShapeFieldOptions {
  // The lengths over which the tensor of a piece yields to a nearer one's:
  // at the sides of polygons far below the resolution of any plane-wave set,
  // so that the normal is the side's own right up to the corner and turns
  // only on the lines of equal distance to two sides, inside the medium (a
  // tie between two sides shares their tensors); at arcs long, so that the
  // fields of two holes turn into each other smoothly across the vein
  // between them.
  double side_blend = 1e-4, arc_blend = 0.05;
  // A corner left as the nearest sides make it measured best; the others
  // pull the tensor over corner_reach (for a right-angled corner).
  CornerTensor corner = CornerTensor::kept;
  double corner_reach = 0.015;
  // The widths of the Gaussian window about the pieces of a denser shape (a
  // rod) and of a thinner one (a hole).
  double rod_width = 0.1, hole_width = 0.07;
  // The length the tuned lengths above are in units of: a, the lattice
  // constant of a cell of one period; the period in a supercell of several
  // (0.2 for 5 x 5 periods).
  double unit = 1.0;
  bool deck_fields = true;    // the deck's crystals of circles: the deck's field (false: the pieces')
};

struct InterfaceSegment {
  Vec2 p, q;       // ends
  Vec2 n;          // unit normal
  double width;    // of the window
  Vec2 mid;        // the middle
  double half;     // half the length
};

struct InterfaceArc {
  Vec2 c;                 // centre of the conic r(t) = c + M (cos t, sin t)
  double m[2][2], g[2][2];  // M and M^-T M^-1 (the ellipse's normal at r is g (r - c))
  double t0, t1;          // the range of t (t0 < t1), whole: t1 = t0 + 2 pi
  bool whole, circle;
  double radius;          // circle: the radius; else the larger semi-axis
  double width;
};

struct InterfaceCorner {
  Vec2 p;
  double reach;  // the corner's pull: corner_reach scaled by the turn of the normal
};

// The interfaces of a cell as the sampled tensor reads them.
struct CellInterfaces {
  Vec2 a1, a2;
  std::vector<InterfaceSegment> segments;
  std::vector<InterfaceArc> arcs;
  std::vector<InterfaceCorner> corners;
  double side_blend = 0.005, arc_blend = 0.05;
  CornerTensor corner = CornerTensor::isotropic;
  double cutoff = 0.6;  // pieces farther than this do not count (w below exp(-36))
};

// The field of the normal-vector rule for the cell.
NormalField normal_field_of_cell(const CellGeometry& geo, const Cell& cell,
                                 const ShapeFieldOptions& options = ShapeFieldOptions());

// The tensor w N N^T of a field of shapes at the point (x, y) of the plane.
Projector shape_tensor(const CellInterfaces& f, double x, double y);

}  // namespace lumband
