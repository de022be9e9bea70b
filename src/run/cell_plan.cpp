/*
 * Turns a cell file into the lattice, path corners and per-pass shifts of a run, and refuses decks
 * that the cell cannot serve. Planning comes first: it tries each scan pass on a plane-wave set of
 * its own and settles between shifted cells and the real form for the whole run. The lattice
 * set-up then takes that plan and writes the lattice into the state. Both steps derive the lattice
 * through the same helper, so the centres found in planning hold for the vectors the run uses.
 */
#include "run/cell_plan.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dielectric/shapes_geometry.hpp"
#include "eigenproblem/decouple.hpp"
#include "lattice/lattice.hpp"
#include "lattice/planewave.hpp"
#include "model/cell_file.hpp"
#include "model/limits.hpp"
#include "model/stop.hpp"
#include "records/message_values.hpp"

namespace lumband {

// NVAR counts steps, so a scan has NVAR + 1 passes: the limit of 98 gives 99, the last number a
// band file can carry.
void check_scan(const Deck& d) {
  if (d.JLOOP == 0 && d.NVAR != 0)
    stop("no loop over VAR if JLOOP=0: line 12 asks for NVAR " + value_text(d.NVAR) + " without a scan, NVAR must be 0");
  // Band files are named for pass numbers up to 99 only.
  if (d.JLOOP == 1 && d.NVAR > 98)
    stop(" NVAR must not exceed 98 when JLOOP=1: line 12 asks for " + value_text(d.NVAR) + " steps, at most 98");
}

// Both ends are included: VARMIN 0.2, VARMAX 0.4 and NVAR 4 give a step of 0.05, so pass 3 is at
// 0.35. With NVAR 0 the division is skipped and pass 0 is at VARMIN.
double scan_value(const Deck& d, int iv) {
  double step = 0.0;
  if (d.NVAR != 0) step = (d.VARMAX - d.VARMIN) / d.NVAR;
  return iv * step + d.VARMIN;
}

namespace {

// The corners of [path], k = c1 b1 + c2 b2 with the reciprocal vectors of
// the file's own a1, a2 (which may be another basis of the run's lattice).
std::vector<Point> path_corners(const Cell& cell) {
  DirLattice dir;
  RecLattice rec;
  setup_lattice(cell.a1[0], cell.a1[1], cell.a2[0], cell.a2[1], dir, rec);
  std::vector<Point> corners;
  for (const PathCorner& c : cell.path) corners.push_back({c.b1 * rec.b1x + c.b2 * rec.b2x, c.b1 * rec.b1y + c.b2 * rec.b2y});
  return corners;
}

// The lattice code and vectors a cell file's a1, a2 give the run.
struct CellLattice {
  int jlattice = 0;
  DirLattice dirlattice;
  RecLattice reclattice;
};

CellLattice cell_lattice(const Cell& cell) {
  CellLattice l;
  switch (deck_lattice_of(cell.a1, cell.a2)) {
    case DeckLattice::square: l.jlattice = 1; break;
    case DeckLattice::triangular: l.jlattice = 2; break;
    case DeckLattice::other: l.jlattice = 0; break;  // the band file's name for any other lattice
  }
  // Code 0 keeps the file's vectors as they are; codes 1 and 2 replace them by the deck's own for
  // that lattice.
  if (l.jlattice == 0)
    setup_lattice(cell.a1[0], cell.a1[1], cell.a2[0], cell.a2[1], l.dirlattice, l.reclattice);
  else
    setup_lattice(l.jlattice, Length{}, l.dirlattice, l.reclattice);
  return l;
}

}  // namespace

// The corners come from the file's own vectors, since their coefficients refer to those; only the
// copy in the result has a1 and a2 replaced.
CellSetup set_up_cell_lattice(ModelState& st, const Cell& file, const CellPlan& plan) {
  CellSetup setup{file, path_corners(file), plan.centres};
  const CellLattice l = cell_lattice(file);
  st.deck.jlattice = l.jlattice;
  st.dirlattice = l.dirlattice;
  st.reclattice = l.reclattice;
  setup.cell.a1 = {st.dirlattice.a1x, st.dirlattice.a1y};
  setup.cell.a2 = {st.dirlattice.a2x, st.dirlattice.a2y};
  return setup;
}

void check_cell_mirror(const ModelState& st, const Geometry& geometry, const Cell& cell, MirrorLine mirror) {
  // Largest eps in the cell, background included, handed to the symmetry test as its scale.
  double scale = cell.background;
  for (const Shape& shape : cell.shapes) scale = std::max(scale, shape.eps);
  if (!geometry_has_mirror(geometry, mirror, st.deck.npw, st.n1vec.data(), st.n2vec.data(), st.reclattice, scale))
    stop(" from DECOUPLE: the mirror line of the path is not a symmetry of the cell");
}

void check_cell_scan(const Deck& d, const Cell& cell) {
  check_scan(d);
  if (d.JLOOP == 1 && cell.scan.key.empty())
    stop(" error reading " + cell.file + ": JLOOP 1 (lumband.dat line 12) scans a number of the cell: "
         "add a [scan] that names it");
}

// Without a cell file the plan stays at its defaults: pair_factor 1 and no centres.
CellPlan plan_cell(const Deck& d, const std::optional<Cell>& file) {
  CellPlan plan;
  if (!file) return plan;
  check_cell_scan(d, *file);
  const CellLattice l = cell_lattice(*file);
  Cell cell = *file;
  cell.a1 = {l.dirlattice.a1x, l.dirlattice.a1y};
  cell.a2 = {l.dirlattice.a2x, l.dirlattice.a2y};
  const std::size_t n = static_cast<std::size_t>(maxg) + 1;
  std::vector<double> gx(n), gy(n), gmod(n), wksp(n);
  std::vector<int> n1(n), n2(n), iwksp(n), nwksp(n);
  const int ng = generate_planewaves(l.reclattice, l.jlattice, 1,
                                     {gx.data(), gy.data(), gmod.data(), n1.data(), n2.data(), wksp.data(),
                                      iwksp.data(), nwksp.data(), maxg});
  // (a set of fewer than npw stops the run later, with its own message)
  const int npw = std::min(d.npw, ng);
  const char* forced = std::getenv("LUMBAND_REAL_FORM");
  const bool real_form = forced && std::string_view(forced) == "1";
  for (int iv = 0; iv <= (d.JLOOP == 1 ? d.NVAR : 0); ++iv) {
    if (real_form) return {2, std::vector<Vec2>(static_cast<std::size_t>(d.JLOOP == 1 ? d.NVAR + 1 : 1))};
    const auto c = inversion_centre(d.JLOOP == 1 ? with_scan_value(cell, scan_value(d, iv)) : cell, npw,
                                    n1.data(), n2.data(), l.reclattice);
    // One pass without a centre decides for all: centres already found are dropped. With NVAR 4
    // and no centre at pass 2, two are discarded and five zero shifts returned.
    if (!c) return {2, std::vector<Vec2>(static_cast<std::size_t>(d.JLOOP == 1 ? d.NVAR + 1 : 1))};
    plan.centres.push_back(*c);
  }
  return plan;
}

void check_real_form(const ModelState& st, const Cell& cell) {
  // A factor of 1 means every pass had a centre, so the mirror split is open to it.
  if (st.pair_factor == 1) return;
  const Deck& d = st.deck;
  const std::string why = ": " + cell.file + " draws a cell without a centre of inversion at the origin";
  if ((d.jparxy == 0 || d.jparxy == 1) && (d.jparkz == 0 || d.jparkz == 1))
    stop(" mirror splitting (jparkz 0 or 1 on lumband.dat line 4) needs a cell symmetric under r -> -r" + why);
}

}  // namespace lumband
