#pragma once
// Direct and reciprocal lattice of the run, and the period of the stripe
// supercell. Lengths in units of the lattice constant (|a1| = 1), reciprocal
// vectors with the factor 2 pi.
#include "model/records.hpp"

namespace lumband {


// The stripe supercell with a defect layer (jlattice 1, jbasis 98).
inline bool stripe_supercell(int jlattice, int jbasis) { return jlattice == 1 && jbasis == 98; }

// Period of the stripe supercell of these lengths, 1 for every other
// geometry. The supercell is the unit cell the plane waves see, so the
// frequencies, in units of it, are divided by this period to stay in units of
// the stripe period; since the period holds alength1, a scan needs it per
// pass. Stops when alength3 is not a whole number of one stripe or more.
double supercell_period(int jlattice, int jbasis, const Length& length);

// Direct lattice vectors, cell area and reciprocal vectors; stops for a
// jlattice other than 1, 2 and 4.
void setup_lattice(int jlattice, const Length& length, DirLattice& dirlattice, RecLattice& reclattice);

// The same from the two vectors of a cell file, in either orientation: the
// reciprocal vectors follow from the signed area, so that a_i . b_j = 2 pi
// delta_ij also when a1, a2 turn clockwise.
void setup_lattice(double a1x, double a1y, double a2x, double a2y, DirLattice& dirlattice, RecLattice& reclattice);

}  // namespace lumband
