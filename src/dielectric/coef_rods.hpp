#pragma once
// Fourier coefficients eps(G) = (1/A) * integral over the cell of
// eps(r) exp(-i G.r) of the rod and stripe lattices. Every geometry is
// symmetric about the cell origin, so each coefficient is real and even in G.
// Rods or stripes are of eps1 in a background of eps2. G carries the 2 pi
// of the reciprocal lattice; lengths are in units of the lattice constant.
//
// Each geometry comes in two steps. prepare_ftXX checks the lengths once (it
// may refuse them through stop()), stores the filling fraction in eps.ffrac
// (all but ft99) and returns the quantities every coefficient needs; ftXX is
// then a function of G alone, to be given only what prepare_ftXX returned.
#include "model/records.hpp"

namespace lumband {

// Rods of one shape per cell (or the pair of the honeycomb), checked against
// their neighbours.
struct Rods {
  double size;    // radius of a disc, side of a square
  double ucarea;  // cell area
  double ffrac;   // share of the cell in eps1
  double eps1, eps2;
};

// One circular rod of radius alength1 (square or triangular lattice).
Rods prepare_ft11(const Length& length, Eps& eps, const DirLattice& dirlattice);
double ft11(const Rods& rods, double gx, double gy);

// One square rod of side alength1, sides along x and y (square lattice).
Rods prepare_ft12(const Length& length, Eps& eps, const DirLattice& dirlattice);
double ft12(const Rods& rods, double gx, double gy);

// One square rod of side alength1 turned by 45 degrees (square lattice).
Rods prepare_ft13(const Length& length, Eps& eps, const DirLattice& dirlattice);
double ft13(const Rods& rods, double gx, double gy);

// Two circular rods of radius alength1 at (0, +-1/(2 sqrt 3)): the honeycomb
// on the triangular lattice.
Rods prepare_ft22(const Length& length, Eps& eps, const DirLattice& dirlattice);
double ft22(const Rods& rods, double gx, double gy);

// Stripes of width alength1 normal to x, period 1.
struct Stripes {
  double width;
  double eps1, eps2;
};

// Leaves eps.ffrac alone: the run prints whatever it held.
Stripes prepare_ft99(const Length& length, const Eps& eps);
double ft99(const Stripes& stripes, double gx, double gy);

// Supercell of alength3 stripes (width alength1, period 1) around a defect
// layer of width alength2, scaled to cell length 1: every width in units of
// the supercell.
struct StripeSupercell {
  int n;     // stripes
  int m;     // gaps between them
  double s;  // stripe
  double g;  // gap
  double d;  // defect layer
  double p;  // stripe period
  double eps1, eps2;
};

// Stores the share of eps2 (gaps and defect layer) as the filling fraction.
StripeSupercell prepare_ft98(const Length& length, Eps& eps);
double ft98(const StripeSupercell& cell, double gx, double gy);

}  // namespace lumband
