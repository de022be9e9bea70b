#pragma once
// The paths each lattice offers, as data: the corners in the order they are
// sampled, the steps of each segment, the mirror line and the place of the
// path on the plotting axis. The number of points follows from the steps.
#include <array>
#include <span>

#include "path/mirror_line.hpp"

namespace lumband {

// A corner of a Brillouin zone; its point depends on the lattice (M of the
// square lattice is not M of the triangular one). P1, P2: the waveguide
// supercell. none marks the end of a row's corner list.
enum class Corner : unsigned char { none, gamma, x, m, k, p1, p2 };

// Steps of one segment: nk, or nk / 2 (the closing leg of code 2132, half as
// long as the legs through Gamma).
enum class Steps : unsigned char { full, half };

struct PathRow {
  int jpath;                      // code of the deck; 0 where a lattice has one path only
  std::array<Corner, 4> corners;  // in the order sampled, none after the last
  std::array<Steps, 3> steps;     // of segment s, corners[s] -> corners[s + 1]
  MirrorLine mirror;              // none for the paths of several segments
  double pathspan, pathstart;     // the path coordinate runs from pathstart to pathstart + pathspan

  int segments() const;
  int steps_of(int s, int nk) const;
  // Sum of the steps plus one, formed without overflow for any nk >= 0 and
  // clamped to maxk + 1: a path beyond the capacity stops at its first
  // segment past maxk, so the exact excess never matters.
  int points(int nk) const;
};

// The paths of a lattice. refusal is the stop message for a jpath not among
// the rows; a lattice with one path (nullptr) takes it whatever jpath says.
struct PathOffer {
  std::span<const PathRow> rows;
  const char* refusal;
};

// jlattice 1 (jbasis 99: the stripes), 2 and 4. Any other jlattice is a
// programming error (the lattice set-up refuses it first): std::logic_error.
PathOffer path_offer(int jlattice, int jbasis);

// The row the deck asks for; stops the run with the lattice's refusal for a
// jpath it does not offer.
const PathRow& offered_path(int jlattice, int jbasis, int jpath);

}  // namespace lumband
