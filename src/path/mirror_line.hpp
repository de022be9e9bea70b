#pragma once
// The vertical mirror plane that holds every wavevector of a path, named by
// its trace in the plane of periodicity. On such a path each mode is even or
// odd under the mirror, which is what the parity splitting of the eigenproblem
// uses.

namespace lumband {

enum class MirrorLine : unsigned char {
  none,      // a path of several segments: no one mirror holds all of it
  x_axis,    // y -> -y: X-Gamma of the square lattice, the stripes, the supercell guide
  diagonal,  // x <-> y: Gamma-M of the square lattice
  y_axis,    // x -> -x: M-Gamma of the triangular lattice
  sixty,     // the line at 60 degrees to x: Gamma-K of the triangular lattice
  zone_edge  // the triangular zone edge K-M (y -> -y, then back by b2)
};

}  // namespace lumband
