#pragma once
// Real-space maps of the electric and magnetic field of one mode: the plane-wave
// amplitudes of H and E from an eigenvector, summed on a grid of the plane
// z = 0 and written as grid tables on the files 15 to 19.
#include <complex>
#include <vector>

#include "linalg/view.hpp"
#include "records/files.hpp"
#include "model/state.hpp"

namespace lumband {

// The values of the last maps written, for a writer that keeps them (the
// JSON file): the grid coordinates as the maps have them (units of the
// supercell period) and, at grid point (ix, iy) = 0 ... ngrid, the fields at
// index ix (ngrid + 1) + iy, component c = 0, 1, 2 (x, y, z) at 3 that + c.
struct FieldMapValues {
  int ibsel = 0;
  double qx = 0, qy = 0, kz = 0, frequency = 0;
  std::vector<double> x, y;
  std::vector<std::complex<double>> e, h;
  std::vector<double> e2, h2;  // |E|^2, |H|^2
};

// The amplitudes hcoef(j, c) and ecoef(j, c), plane wave j = 1 ... npw and
// Cartesian component c = 1, 2, 3, both column-major with leading dimension
// npw; obtained once for the run.
struct FieldMapScratch {
  explicit FieldMapScratch(int npw);
  int npw;
  Capacity<double> hcoef, ecoef;
  // With keep set, every map written also leaves its values in kept.
  bool keep = false;
  FieldMapValues kept;
  MatView hcoef_view() { return {hcoef.data(), npw}; }
  MatView ecoef_view() { return {ecoef.data(), npw}; }
};

// Fourier amplitudes of H and E of one mode at the Bloch vector (qx, qy, kz),
// into the leading npw rows of hcoef and ecoef (the other rows are untouched).
// gx, gy: the plane-wave list, 1-based (gx[1] is the first plane wave).
// ftinv: the inverse dielectric matrix (with its leading dimension).
// z: the eigenvector of the mode from its first element, z[m-1] = z(m), over
// npw entries (jparxy 0, 1) or 2 npw entries ordered e1, e2 per plane wave
// (jparxy -1). fsel: the band frequency of the mode; factor: the frequency
// normalisation of the run. H is the eigenvector itself; E = -(c/omega) eta
// (Q x H) up to the prefactor 1/(2 pi fsel), which carries factor for
// jparxy 0 and -1 and not for jparxy 1. Any other jparxy leaves both zero.
void field_amplitudes(int jparxy, int npw, double qx, double qy, double kz, const double* gx,
                      const double* gy, ConstMatView ftinv, const double* z, double fsel, double factor,
                      MatView hcoef, MatView ecoef);

// The same under the normal-vector rule: E = eta D, the in-plane components
// of D through the blocks of eta and D_z through ftinv, so that Faraday's
// and Ampere's laws hold for the operator of that rule (jparxy 0 and -1;
// jparxy 1 is field_amplitudes itself).
void field_amplitudes_normal(int jparxy, int npw, double qx, double qy, double kz, const double* gx,
                             const double* gy, ConstMatView ftinv, const InPlaneEta& eta, const double* z,
                             double fsel, double factor, MatView hcoef, MatView ecoef);

// The grid and the band of the maps: stops the run with " ngrid must not be
// negative" or " ibsel must be between 1 and nham" (nham: the order of the
// problem whose band is mapped). The run checks them with the deck, where nham
// is the order before any mirror splitting, and again at the selected point.
void check_map_selection(const Deck& deck, int nham);

// The maps of band ibsel at the path point (qx, qy) and kz, appended to the
// files 15 to 19 (grid and window from the deck, coordinates divided by the
// supercell period). freq[j-1] is the frequency of band j; the mode is
// `mode` (its nhamfull entries), or column ibsel of st.eigenv when that is
// null. Checks the selection (check_map_selection, nham the order of the
// problem just solved) before anything is written.
void write_field_maps(Files& files, const ModelState& st, int nham, double qx, double qy, double kz,
                      const double* freq, FieldMapScratch& scratch, const double* mode = nullptr);

}  // namespace lumband
