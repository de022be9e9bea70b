#pragma once
// The wavevector path of a scan pass: the sampled in-plane Bloch vectors, the
// path coordinate for plotting and the mirror line that holds the path.
#include <array>
#include <vector>

#include "path/mirror_line.hpp"
#include "path/points.hpp"
#include "model/limits.hpp"
#include "model/records.hpp"

namespace lumband {

struct Path {
  // 1-based: point ik of the path is kx[ik], ky[ik], kpath[ik] for
  // ik = 1 ... nktot; element 0 is unused.
  std::array<double, maxk + 1> kx{}, ky{}, kpath{};
  int nktot = 0;
  // The mirror line of a single-segment path along one; none for the paths
  // of several segments, which the parity splitting refuses.
  MirrorLine mirror = MirrorLine::none;
  // The straight segments the path is sampled on.
  int segments = 0;
  // The path coordinate runs from pathstart to pathstart + pathspan.
  double pathspan = 1.0, pathstart = 0.0;
};

// Builds the path of the lattice jlattice (1, 2 or 4) from the table of the
// paths it offers (path_table.hpp): for the square lattice with stripes
// (jbasis 99) always Gamma -> X, for the supercell (jlattice 4) always
// P1 -> P2, otherwise the corners named by the digits of jpath, each segment
// sampled with nk steps (the closing M -> X or K -> M of code 2132 with nk/2).
// No component of a sampled wavevector is left below 1e-12 in magnitude.
// Stops the run for a negative nk, a jpath the lattice does not offer and a
// path beyond maxk points. A jlattice other than 1, 2, 4 is a programming
// error (the lattice set-up refuses it first): std::logic_error.
void setup_path(Path& path, int jlattice, int jbasis, int jpath, int nk, const Length& length);

// A path through the corners given by their Cartesian wavevectors (two or
// more), each segment sampled with nk steps, the path coordinate the
// cumulative |dk| scaled to end at 1. A single segment on a line through
// Gamma along x, y, the diagonal or the line at 60 degrees to x has that
// mirror line; every other path has none. Stops the run as the deck's path
// does for a negative nk and a path beyond maxk points.
void setup_path(Path& path, const std::vector<Point>& corners, int nk);

}  // namespace lumband
