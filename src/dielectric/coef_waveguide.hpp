#pragma once
// Fourier coefficients of the waveguide supercell: a triangular lattice of
// circular holes (radius alength1, eps1) in eps2, cut into a rectangular
// cell one period wide and sqrt(3) (alength3 + alength2) high. Above and
// below the centre line y = 0 lie alength3 + 1 rows of holes, the first at
// |y| = alength2 sqrt(3)/2, one row every sqrt(3)/2 after it, alternately
// at x = 0 and x = 1/2; the last row sits on the cell boundary and is
// shared by both halves.
//
// As for the rods: prepare_ftXX checks the holes, the row count and the cell
// area once and stores the filling fraction in eps.ffrac; ftXX then takes G
// and the cell that prepare_ftXX returned. It still refuses a G whose
// structure factor is not real.
#include "model/records.hpp"

namespace lumband {

struct WaveguideCell {
  int n;          // rows on each side beyond the first
  double r;       // hole radius
  double t;       // distance of the two rows next to the centre line
  double ucarea;  // cell area, the supercell height
  double ffrac;   // share of the cell in the holes
  double eps1, eps2;
};

// The full set of rows, with a centre row at y = 0 whose hole sits at x = 1/2.
WaveguideCell prepare_ft40(const Length& length, Eps& eps, const DirLattice& dirlattice);
double ft40(const WaveguideCell& cell, double gx, double gy);

// The same without the centre row: the line-defect waveguide.
WaveguideCell prepare_ft41(const Length& length, Eps& eps, const DirLattice& dirlattice);
double ft41(const WaveguideCell& cell, double gx, double gy);

// The checks of prepare_ft40 (jbasis 0) or prepare_ft41 (jbasis 1) that do
// not depend on the hole radius: the rows on each side and the cell area.
void check_waveguide_rows(int jbasis, const Length& length, const DirLattice& dirlattice);

}  // namespace lumband
