#pragma once
// Fourier coefficients eps(G) = (1/A) * integral over the cell of
// eps(r) exp(-i G.r) of the rod and stripe lattices. Every geometry is
// symmetric about the cell origin, so each coefficient is real and even in G.
// Rods or stripes are of eps1 in a background of eps2. G carries the 2 pi
// of the reciprocal lattice; lengths are in units of the lattice constant.
//
// All share one signature so that the dielectric matrix can pick one by
// pointer. Each may refuse its geometry through stop(); most leave the
// filling fraction in eps.ffrac.
#include "run/records.hpp"

namespace lumband {

using CoefFn = double (*)(double gx, double gy, const Length& length, Eps& eps, const DirLattice& dirlattice);

// One circular rod of radius alength1 (square or triangular lattice).
double ft11(double gx, double gy, const Length& length, Eps& eps, const DirLattice& dirlattice);
// One square rod of side alength1, sides along x and y (square lattice).
double ft12(double gx, double gy, const Length& length, Eps& eps, const DirLattice& dirlattice);
// One square rod of side alength1 turned by 45 degrees (square lattice).
double ft13(double gx, double gy, const Length& length, Eps& eps, const DirLattice& dirlattice);
// Two circular rods of radius alength1 at (0, +-1/(2 sqrt 3)): the honeycomb
// on the triangular lattice.
double ft22(double gx, double gy, const Length& length, Eps& eps, const DirLattice& dirlattice);
// Stripes of width alength1 normal to x, period 1. Leaves eps.ffrac alone.
double ft99(double gx, double gy, const Length& length, Eps& eps, const DirLattice& dirlattice);
// Supercell of alength3 stripes (width alength1, period 1) around a defect
// layer of width alength2, scaled to cell length 1.
double ft98(double gx, double gy, const Length& length, Eps& eps, const DirLattice& dirlattice);

}  // namespace lumband
