#pragma once
// The dielectric function of a cell drawn from shapes (a cell file), its
// Fourier coefficients eps(G) = (1/A) * integral over the cell of
// eps(r) exp(-i G.r) d^2 r and the filling fractions of its shapes.
//
// eps is piecewise constant: the background, and where shapes overlap (their
// periodic images included) the one painted last. By the divergence theorem
// its coefficient at G != 0 is a sum over the pieces of the outlines between
// their crossings, each weighted by the jump of eps across it (the value
// just inside the piece's shape minus the value just outside, both by the
// painting rule). A piece that a later shape covers, or that lies inside
// another image of its own shape, has no jump. Straight pieces have a closed
// form; arcs of circles and ellipses are integrated by Gauss-Legendre
// quadrature (the integrand is analytic, so it converges exponentially); a
// circle or ellipse that nothing crosses is one piece, transformed in closed
// form through J1. The pieces are found once, when the cell is set up; a
// coefficient is then a sum over them.
//
// Areas: the mean over the cell is found in lattice coordinates u (r = u1 a1
// + u2 a2), where for any periodic piecewise-constant f and any c
//   integral of f du = integral over u2 of f(c, u2)
//                      + integral of (1 - (u1 - c)) df/du1 du,
// the first along the line u1 = c (a side of a cell), the second a sum over
// the pieces, each split where it crosses a line u1 = c + integer and each
// part moved into c <= u1 <= c + 1. Both are exact to rounding.
#include <complex>
#include <vector>

#include "dielectric/cell_outline.hpp"
#include "model/cell.hpp"

namespace lumband {

// One piece of an outline between two crossings (or a whole outline nothing
// crosses), counterclockwise about its shape.
struct BoundaryPiece {
  int shape = 0;         // index of its shape in painting order, from 0
  bool whole = false;    // the whole outline of a circle or ellipse
  double t0 = 0, t1 = 0; // parameter range on the outline (a polygon's within one edge)
  Vec2 p{}, q{};         // its ends (a whole outline: the point at t = 0 twice)
  int inside = -1;       // the shape that paints the side of its own shape; -1 the background
  int outside = -1;      // the shape that paints the other side
  double jump = 0.0;     // eps inside minus eps outside
  double weight = 0.0;   // integral of (1 - (u1 - c)) du2 along it, in the cell c <= u1 <= c + 1
};

class CellGeometry {
 public:
  // Finds the pieces of the cell's outlines: the shapes are taken as the
  // cell file's reader checked them (positive sizes, polygons of three or
  // more vertices that do not cross themselves).
  explicit CellGeometry(const Cell& cell);

  // eps(G) at a vector G of the reciprocal lattice; G = 0 gives the mean.
  std::complex<double> coefficient(double gx, double gy) const;

  double area() const { return area_; }
  double average() const { return average_; }
  // The visible area of shape k (from 0, in painting order) over the cell area.
  double filling_fraction(int k) const { return fraction_[k]; }
  // The area covered by any shape over the cell area.
  double filling_fraction() const { return covered_; }

  // The painter of point p: the index of the last shape one of whose images
  // holds p, or -1 for the background.
  int painter(Vec2 p) const;

  const std::vector<BoundaryPiece>& pieces() const { return pieces_; }
  const std::vector<Outline>& outlines() const { return outlines_; }

 private:
  // Calls f(R) for every lattice vector R that brings an image of shape j
  // within distance rho of point p.
  template <class F>
  void near_images(int j, Vec2 p, double rho, F&& f) const;
  bool held_by(int j, Vec2 p, bool skip_home) const;
  void find_pieces();
  void find_fractions();
  double weight_of(const BoundaryPiece& piece) const;
  Vec2 to_lattice(Vec2 r) const;

  Vec2 a1_, a2_;
  double det_ = 1.0, area_ = 1.0;
  double background_ = 1.0;
  std::vector<Outline> outlines_;
  std::vector<BoundaryPiece> pieces_;
  std::vector<double> fraction_;
  double covered_ = 0.0, average_ = 0.0;
  double cut_ = 0.0;  // the line u1 = cut_ along which the areas are cut open
};

}  // namespace lumband
