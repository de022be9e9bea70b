#pragma once
// The interfaces of a geometry as the normal-vector rule sees them: a unit
// field N(r) normal to every interface, weighted by a window w(r) that
// vanishes away from them, and the three Toeplitz matrices of the Fourier
// coefficients of w N_x^2, w N_x N_y and w N_y^2 over the plane-wave set.
//
// Matrices are column-major with leading dimension ld (npw in a run), element
// (i, j) at [(i-1) + (j-1)*ld]; element (i, j) is the coefficient at
// G_i - G_j, formed from the integer coordinates (n1, n2) of the plane waves.
#include <memory>
#include <vector>

#include "model/run_pool.hpp"

#include "model/records.hpp"

namespace lumband {

struct CellInterfaces;  // cell_normal_field.hpp

// The window of a circular rod or hole as a function of the distance s from
// its centre; zero beyond rho.
struct RadialWindow {
  enum class Shape {
    disc,      // w = 1 for s <= rho
    gaussian,  // w = exp(-((s - radius)/width)^2) for s <= rho
  };
  Shape shape = Shape::disc;
  double rho = 0.0;     // support, at most half the distance to the nearest other centre
  double width = 0.0;   // of the Gaussian about the interface
  double radius = 0.0;  // of the rod or hole
};

// One geometry's normal field.
struct NormalField {
  enum class Kind {
    discs,           // circular rods or holes: N radial about each centre
    layers,          // stripes normal to x: N = x, w = 1
    squares,         // square rods, sides along x and y: N of the nearest side, the turn
                     // at the corners rounded (the former field, for the window study)
    turned_squares,  // the same turned by 45 degrees
    blended_discs,   // circular holes: the radial fields of nearby centres blended
    shapes,          // a cell of shapes: the normal of the nearest interface (cell_normal_field.hpp)
  };
  Kind kind = Kind::discs;
  // discs: the centres in the cell (x, y pairs) and the window of each
  std::vector<double> cx, cy;
  RadialWindow window;
  // squares: the side, the length over which N turns at the corners, and
  // the width of the Gaussian window in the distance to the rod's boundary
  double side = 0.0;
  double corner = 0.0;
  double window_width = 0.0;
  // blended_discs: the length over which the fields of two centres blend
  // (with cx, cy and the window's radius and width)
  double blend = 0.0;
  // shapes: the interfaces and corners of the cell
  std::shared_ptr<const CellInterfaces> shapes;
};

// The centres of the circular rods or holes of a geometry (jbasis 1 on
// jlattice 1 and 2, the honeycomb pair, the rows of the waveguide supercell)
// and half the distance between the nearest two of them, the largest support
// a window may have. Returns false for a geometry without circular inclusions.
bool disc_centres(int jlattice, int jbasis, const Length& length, std::vector<double>& cx,
                  std::vector<double>& cy, double& half_spacing);

// The structure factor sum over the centres of cos(G . r_c); the centre sets
// are symmetric about the origin (modulo the lattice), so this is the whole
// complex sum.
double centre_sum(const NormalField& field, double gx, double gy);

// The normal field the rule uses for a geometry: one fixed choice per
// geometry, chosen by measurement (see the README of this folder). The
// window depends on whether the inclusions are the optically denser medium
// (rods, eps1 > eps2) or the thinner one (holes).
NormalField normal_field_of(int jlattice, int jbasis, const Length& length, const Eps& eps);

// The three coefficients [[w N_x^2]], [[w N_x N_y]], [[w N_y^2]] at one G of
// a disc geometry, from the Hankel transforms of its window.
struct Projector {
  double xx, xy, yy;
};
Projector disc_projector(const NormalField& field, double ucarea, double gx, double gy);

// Fills pxx, pxy, pyy (npw x npw, leading dimension ld) with the coefficients
// at G_i - G_j, for the plane waves with coordinates n1, n2 (1-based lists,
// element 0 unused). The coefficients are computed once per distinct
// difference vector (in parallel over fixed blocks of them, so that the
// matrices do not depend on the number of threads) and then spread.
// The same in the real form of the complex matrices of a cell without a
// centre of inversion (differences.hpp, spread_real_form): order 2 npw, for
// the fields sampled on a grid (a cell of shapes), whose coefficients are
// then complex.
void fill_normal_matrices_real_form(const NormalField& field, int npw, const int* n1, const int* n2,
                                    const RecLattice& reclattice, const DirLattice& dirlattice, double* pxx,
                                    double* pxy, double* pyy, int ld, RunPool* pool = nullptr);

void fill_normal_matrices(const NormalField& field, int npw, const int* n1, const int* n2,
                          const RecLattice& reclattice, const DirLattice& dirlattice, double* pxx, double* pxy,
                          double* pyy, int ld, RunPool* pool = nullptr);

}  // namespace lumband
