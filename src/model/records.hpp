#pragma once
// The small shared records of a run, fields in storage order.

namespace lumband {

// Direct lattice vectors a1, a2 (units of the lattice constant) and the cell area.
struct DirLattice {
  double a1x = 0, a1y = 0, a2x = 0, a2y = 0, ucarea = 0;
};

// Reciprocal lattice vectors b1, b2 (factor 2 pi included) and 4 pi^2 / ucarea.
struct RecLattice {
  double b1x = 0, b1y = 0, b2x = 0, b2y = 0, bzarea = 0;
};

// The two dielectric constants (rods/stripes/holes, background) and the
// filling fraction left by the coefficient function of the geometry.
struct Eps {
  double eps1 = 0, eps2 = 0, ffrac = 0;
};

// The four lengths of deck line 2; alength1 is replaced per scan pass.
struct Length {
  double alength1 = 0, alength2 = 0, alength3 = 0, alength4 = 0;
};

}  // namespace lumband
