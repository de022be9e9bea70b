#pragma once
// The outlines of the shapes of a cell file and what the cell's Fourier
// coefficients need of them: inside tests, the crossings of two outlines, and
// the flux integrals over a piece of an outline.
//
// Every outline is closed and runs counterclockwise, so its shape lies on the
// left. A circle or ellipse is a conic r(t) = c + M (cos t, sin t), t in
// [0, 2 pi), with M = R(angle) diag(a, b); a rectangle or polygon is the list
// of its vertices, and its parameter tau in [0, n) runs along edge
// floor(tau) from vertex floor(tau) to the next.
#include <complex>
#include <vector>

#include "model/cell.hpp"

namespace lumband {

struct Outline {
  bool conic = false;
  bool circle = false;  // a conic with a = b given as a radius: its transform is the deck's disc
  Vec2 c{0.0, 0.0};     // conic: centre; polygon: mean of the vertices
  double a = 0.0, b = 0.0;       // conic semi-axes
  double m[2][2]{};              // conic: M, m[row][column]
  double minv[2][2]{};           // conic: M^-1
  std::vector<Vec2> v;           // polygon vertices, counterclockwise
  double reach = 0.0;            // every point of the shape lies within reach of c
  double eps = 1.0;
  double period() const;         // the range of the parameter: 2 pi or the vertex count
};

// The outline of a shape of the cell file (a polygon given clockwise is turned round).
Outline outline_of(const Shape& shape);

// The point of the outline at parameter tau.
Vec2 point_at(const Outline& o, double tau);

// Whether p lies strictly inside the shape translated by (sx, sy); a point
// on the outline may go either way.
bool inside(const Outline& o, double sx, double sy, Vec2 p);

// Whether p lies on the outline o translated by (sx, sy), to within tol.
bool on_outline(const Outline& o, double sx, double sy, Vec2 p, double tol);

// The unit normal of the outline at parameter tau, pointing out of its shape.
Vec2 outward_normal(const Outline& o, double tau);

// The parameters on segment p + s d (s in [0, 1]) where it crosses the
// outline o translated by shift, with for each the parameter on o.
struct SegmentCrossing {
  double s, tau;
};
std::vector<SegmentCrossing> segment_crossings(Vec2 p, Vec2 d, const Outline& o, Vec2 shift);

// The parameters on conic o where it crosses conic other translated by shift.
std::vector<double> conic_crossings(const Outline& o, const Outline& other, Vec2 shift);

// The flux (i/|G|^2) * integral of exp(-i G.r) (Gx dy - Gy dx) along a piece
// of an outline, counterclockwise about its shape: summed over a whole
// outline it is the transform of the shape, integral of exp(-i G.r) over it
// (divergence theorem, G != 0).
std::complex<double> segment_flux(Vec2 p, Vec2 q, double gx, double gy);
std::complex<double> arc_flux(const Outline& o, double t0, double t1, double gx, double gy);

// scale times the transform of a whole conic, 2 pi a b J1(k)/k exp(-i G.c)
// with k = |M^T G|, by the J1 of the deck's discs (G != 0). A circle takes the
// operations of the deck's disc in their order, so that one circle at the
// origin gives its coefficients bit for bit.
std::complex<double> conic_term(const Outline& o, double scale, double gx, double gy);

}  // namespace lumband
