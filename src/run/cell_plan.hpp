#pragma once
// How a run takes a cell file (--cell): its plan, decided before the arrays
// of the run are sized (each pass's cell moved to its centre of inversion,
// or the real form of complex matrices), its lattice and path, and the
// checks of its scan and its mirror; and the scan of deck line 12 that a
// cell's scan shares with the deck's.
#include <optional>
#include <vector>

#include "dielectric/geometry.hpp"
#include "model/cell.hpp"
#include "model/deck.hpp"
#include "model/state.hpp"
#include "path/mirror_line.hpp"
#include "path/points.hpp"

namespace lumband {

// The refusals of the scan of deck line 12.
void check_scan(const Deck& d);

// The scanned value of pass iv (0 ... NVAR): alength1, or the cell's number.
double scan_value(const Deck& d, int iv);

// What a cell file gives the run once its lattice is set up: the cell drawn
// on the lattice vectors the run uses, the corners of its [path] as
// Cartesian wavevectors (empty: the deck's jpath), and per pass the point
// moved to the origin.
struct CellSetup {
  Cell cell;
  std::vector<Point> corners;
  std::vector<Vec2> centres;
};

// How the run takes a cell file, decided before the arrays of the run are
// sized, on a plane-wave set of its own (which the run makes again): each
// pass's cell moved so that its centre of inversion is the origin, where its
// matrices are real; or, when some pass's cell has none, every pass in the
// real form of its complex matrices, unmoved (pair_factor 2).
// LUMBAND_REAL_FORM=1 takes every cell in the real form (for tests that
// compare the two ways of one cell).
struct CellPlan {
  int pair_factor = 1;
  std::vector<Vec2> centres;  // per pass, of the cell as the file draws it
};
CellPlan plan_cell(const Deck& deck, const std::optional<Cell>& cell);

// The lattice of a cell file in the state: the deck's own square or
// triangular vectors where a1, a2 span that lattice (the band file then
// names it jlattice 1 or 2, and the deck's jpath fits it), the file's
// vectors otherwise (jlattice 0).
CellSetup set_up_cell_lattice(ModelState& st, const Cell& file, const CellPlan& plan);

// The checks of a cell file's scan that the deck decides.
void check_cell_scan(const Deck& d, const Cell& cell);

// What the real form of a cell without a centre of inversion cannot give:
// the mirror split, whose blocks are those of a real basis.
void check_real_form(const ModelState& st, const Cell& cell);

// The mirror split's line must be a mirror of the cell file's cell at every
// pass; the deck's geometries all have the mirrors of their paths.
void check_cell_mirror(const ModelState& st, const Geometry& geometry, const Cell& cell, MirrorLine mirror);

}  // namespace lumband
