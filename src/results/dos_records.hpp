#pragma once
// The density-of-states file (lumband_dos.out, number 22): one block for
// each pass and kz value, two header lines and one line per frequency bin.
#include <vector>

#include "records/files.hpp"

namespace lumband {

struct DosBlock {
  int pass = 1;      // scan pass, 1 ... NVAR + 1
  double kz = 0.0;
  int grid = 0;      // N of the N x N grid
  int nbands = 0;    // bands counted at each point
  double df = 0.0;   // bin width, in the units of the band file
  double complete_below = 0.0;
  const std::vector<double>* density = nullptr;  // per bin, from frequency 0
};

// The block: the headers, then per bin the frequency at its middle and the
// density there (states per unit frequency and unit cell, the bin's mean),
// then an empty line.
void write_dos_block(Files& files, const DosBlock& block);

// The grid point (i, j) whose QL iteration did not converge: a warning on
// standard error; its bands are counted all the same.
void warn_grid_point(Files& files, int i, int j, double kz, int ierr);

}  // namespace lumband
