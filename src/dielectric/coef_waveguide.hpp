#pragma once
// Fourier coefficients of the waveguide supercell: a triangular lattice of
// circular holes (radius alength1, eps1) in eps2, cut into a rectangular
// cell one period wide and sqrt(3) (alength3 + alength2) high. Above and
// below the centre line y = 0 lie alength3 + 1 rows of holes, the first at
// |y| = alength2 sqrt(3)/2, one row every sqrt(3)/2 after it, alternately
// at x = 0 and x = 1/2; the last row sits on the cell boundary and is
// shared by both halves.
#include "run/records.hpp"

namespace lumband {

// The full set of rows, with a centre row at y = 0 whose hole sits at x = 1/2.
double ft40(double gx, double gy, const Length& length, Eps& eps, const DirLattice& dirlattice);
// The same without the centre row: the line-defect waveguide.
double ft41(double gx, double gy, const Length& length, Eps& eps, const DirLattice& dirlattice);

}  // namespace lumband
