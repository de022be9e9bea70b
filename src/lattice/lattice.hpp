#pragma once
// Direct and reciprocal lattice of the run, and the period of the stripe
// supercell. Lengths in units of the lattice constant (|a1| = 1), reciprocal
// vectors with the factor 2 pi.
#include "output/files.hpp"
#include "run/records.hpp"

namespace lumband {

constexpr double pi = 3.141592653589793;

// Period of the stripe supercell with a defect layer (jlattice 1, jbasis 98),
// 1 otherwise. Writes its console line and divides factor by it. Stops when
// alength3 is not a whole number.
double setup_supercell(int jlattice, int jbasis, const Length& length, double& factor, Files& files);

// Direct lattice vectors, cell area and reciprocal vectors; stops for a
// jlattice other than 1, 2 and 4.
void setup_lattice(int jlattice, const Length& length, DirLattice& dirlattice, RecLattice& reclattice);

}  // namespace lumband
