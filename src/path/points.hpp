#pragma once
// High-symmetry corner points of the Brillouin zones, Cartesian, in radians
// per lattice constant (the factor 2 pi included).
#include "model/records.hpp"

namespace lumband {

struct Point {
  double x, y;
};

// Square lattice: Gamma (0, 0), X (pi, 0), M (pi, pi).
void square_points(Point& gam, Point& x, Point& m);

// Triangular lattice: Gamma (0, 0), M (0, 2 pi / sqrt 3), K (2 pi / 3, 2 pi / sqrt 3).
void triang_points(Point& gam, Point& m, Point& k);

// Waveguide supercell of height sqrt 3 (alength2 + alength3): P1 = Gamma,
// P2 = (pi, 0) at the zone edge along the guide, P3 and P4 the same two points
// shifted to the zone edge across the guide. Only P1 -> P2 is ever sampled.
void w1_points(Point& p1, Point& p2, Point& p3, Point& p4, const Length& length);

}  // namespace lumband
