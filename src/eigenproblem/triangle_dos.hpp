#pragma once
// The density of states of bands known on an N x N grid of the whole
// Brillouin zone, by linear triangles: each grid square is cut along its
// shorter diagonal into two triangles, on which every band is the linear
// function of its three corner values. The states of one band in one
// triangle then fill the frequencies between its lowest and highest corner
// with the exact piecewise-linear density of that linear function, so no
// broadening enters. The density is counted into bins of fixed width df from
// frequency 0, each bin the exact integral of that density over the bin, so
// the bins together hold exactly the number of bands (to rounding).
#include <vector>

#include "model/records.hpp"

namespace lumband {

// The bin width of an n x n grid: the frequency of light in vacuum over one
// step of the grid along the longer reciprocal vector, |b|/(2 pi n) times
// factor (1/n on the square lattice). Finer bins would show the grid's
// own steps rather than the crystal's density.
double dos_bin_width(const RecLattice& r, double factor, int n);

// The fraction of a triangle on which a linear function with corner values
// f1, f2, f3 (any order) lies below x: 0 at and below the lowest corner, 1
// at and above the highest, quadratic in x in between (a flat triangle steps
// from 0 to 1 at its value).
double triangle_fraction_below(double f1, double f2, double f3, double x);

// Which diagonal cuts the squares of the grid over k = (i/N) b1 + (j/N) b2:
// from (i, j) to (i+1, j+1) when b1 + b2 is no longer than b1 - b2, else
// from (i+1, j) to (i, j+1). The shorter one makes the rounder triangles
// (equilateral ones on the triangular lattice).
bool cut_along_b1_plus_b2(double b1x, double b1y, double b2x, double b2y);

class TriangleDos {
 public:
  // n: points along each reciprocal vector; nbands: bands at each point;
  // df: the bin width, in the units of the frequencies.
  TriangleDos(int n, int nbands, double df, bool plus_diagonal);

  // Row i of the grid (i = 0, 1, ... n-1 in turn): the frequency of band b
  // at point (i, j) in row[j * nbands + b]. Each row closes the squares
  // between it and the row before; the last also those between it and row 0
  // (the zone is periodic). A negative frequency (a clearly negative
  // eigenvalue, written -99) is no state: the triangles of that band with
  // such a corner count nothing.
  void add_row(const double* row);

  // The density per unit frequency and unit cell of every bin, bins 0 ...
  // through the one that holds the highest frequency (all rows added).
  std::vector<double> density() const;
  // The lowest frequency of the highest band over the grid: below it every
  // band of the problem that reaches there is among those counted.
  double complete_below() const { return top_min_; }
  int skipped_triangles() const { return skipped_; }
  double df() const { return df_; }

 private:
  void add_squares(const double* lower, const double* upper);
  void add_triangle(double f1, double f2, double f3);
  int n_, nb_;
  double df_;
  bool plus_;
  double weight_;                 // the share of the zone of one triangle
  int rows_ = 0;
  std::vector<double> first_, last_;
  std::vector<double> states_;    // states of each bin, per unit cell
  double top_min_;
  int skipped_ = 0;
};

}  // namespace lumband
