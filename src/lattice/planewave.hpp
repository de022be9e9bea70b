#pragma once
// The plane-wave set: reciprocal lattice vectors G = c1 b1 + c2 b2 generated
// in a box of coefficients, ordered by length with a heap sort, and listed.
// All lists are 1-based: element 1 is p[1], index 0 unused.
#include "records/files.hpp"
#include "model/records.hpp"

namespace lumband {

// Permutation indx(1..n) with arrin(indx(1)) <= ... <= arrin(indx(n)); a heap
// sort, not stable: ties keep the order these steps produce. n >= 2.
void indexx(int n, const double* arrin, int* indx);

// Sorts ra(1..n) ascending and applies the same permutation to rb, rc, id, ie.
void sort5(int n, double* ra, double* rb, double* rc, int* id, int* ie, double* wksp, int* iwksp,
           int* nwksp);

struct PlaneWaveList {
  double* gx;
  double* gy;
  double* gmod;
  int* n1vec;
  int* n2vec;
  double* wksp;
  int* iwksp;
  int* nwksp;
  int capacity;  // maxg
};

// Generates and orders the list; returns ng. Stops with " j>maxg" when the box
// holds more vectors than the capacity.
int generate_planewaves(const RecLattice& reclattice, int jlattice, int jbasis, const PlaneWaveList& list);

// The listing "lumband_gvec.out" (file 3): exactly 10*npw lines.
void write_listing(Files& files, int npw, const PlaneWaveList& list);

}  // namespace lumband
