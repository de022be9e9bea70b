#include "output/field_maps.hpp"

#include <cmath>
#include <complex>

#include "path/polarisation.hpp"
#include "run/stop.hpp"

namespace lumband {

namespace {

constexpr double pi = 3.141592653589793;

// The plane wave j at the Bloch vector (qx, qy, kz): Q = (k + G_j, kz) with
// its two transverse polarisations.
Transverse wave_of(double qx, double qy, double kz, double gx, double gy) {
  return transverse(qx + gx, qy + gy, kz);
}

// |v|^2 as re^2 + im^2, with no square root in between.
double abs2(std::complex<double> v) { return v.real() * v.real() + v.imag() * v.imag(); }

}  // namespace

FieldMapScratch::FieldMapScratch()
    : hcoef(static_cast<std::size_t>(maxpw) * 3), ecoef(static_cast<std::size_t>(maxpw) * 3) {}

void field_amplitudes(int jparxy, int npw, double qx, double qy, double kz, const double* gx,
                      const double* gy, ConstMatView ftinv, const double* z, double fsel, double factor,
                      MatView hcoef, MatView ecoef) {
  // H of plane wave j is the eigenvector entry along its polarisation.
  for (int j = 1; j <= npw; ++j) {
    const Transverse w = wave_of(qx, qy, kz, gx[j], gy[j]);
    for (int c = 1; c <= 3; ++c) {
      hcoef(j, c) = 0.0;
      ecoef(j, c) = 0.0;
    }
    if (jparxy == 1) {
      for (int c = 1; c <= 3; ++c) hcoef(j, c) = w.e2[c - 1] * z[j - 1];
    } else if (jparxy == 0) {
      hcoef(j, 3) = z[j - 1];
    } else if (jparxy == -1) {
      for (int c = 1; c <= 3; ++c) hcoef(j, c) = w.e1[c - 1] * z[2 * j - 2] + w.e2[c - 1] * z[2 * j - 1];
    }
  }

  // E = (i/(omega/c)) eta curl H, curl -> i Q x on plane waves, with the
  // normalised frequency: omega/c = 2 pi fsel / factor. Plane wave jp runs in
  // the outer loop so that its polarisation is formed once and eta is read
  // down its column; every ecoef(j, c) still receives its terms in the order
  // jp = 1 ... npw.
  const double p = 0.5 / pi / fsel;
  for (int jp = 1; jp <= npw; ++jp) {
    const Transverse w = wave_of(qx, qy, kz, gx[jp], gy[jp]);
    const double* e1 = w.e1;
    const double* e2 = w.e2;
    const double* eta = ftinv.col(jp);
    if (jparxy == 1) {
      // Q x (e2 z) = -|Q| e1 z = |Q| z zhat in the plane (kz = 0): E lies along the rods.
      const double zj = z[jp - 1];
      for (int j = 1; j <= npw; ++j) ecoef(j, 3) = ecoef(j, 3) - p * w.Qmod * eta[j - 1] * zj;
    } else if (jparxy == 0) {
      // Q x (zhat z) = -|Q| e2 z in the plane (kz = 0): E lies in the plane.
      const double zj = z[jp - 1];
      for (int j = 1; j <= npw; ++j) {
        const double m = eta[j - 1];
        for (int c = 1; c <= 3; ++c)
          ecoef(j, c) = ecoef(j, c) + p * factor * w.Qmod * m * e2[c - 1] * zj;
      }
    } else if (jparxy == -1) {
      // Q x (e1 z1 + e2 z2) = |Q| (e2 z1 - e1 z2).
      const double z1 = z[2 * jp - 2], z2 = z[2 * jp - 1];
      for (int j = 1; j <= npw; ++j) {
        const double m = eta[j - 1];
        for (int c = 1; c <= 3; ++c)
          ecoef(j, c) = ecoef(j, c) - p * factor * w.Qmod * m * (e2[c - 1] * z1 - e1[c - 1] * z2);
      }
    }
  }
}

void write_field_maps(Files& files, const ModelState& st, double qx, double qy, double kz,
                      const double* freq, FieldMapScratch& scratch) {
  static const Format fa("(2(1x,f8.4),1x,3(1x,e9.3,' ',e9.3))");
  static const Format fb("(2(1x,f8.4),1x,2(1x,e10.4))");
  const Deck& d = st.deck;
  if (d.ngrid < 0) stop(" ngrid must not be negative");
  if (d.ibsel < 1 || d.ibsel > d.nham) stop(" ibsel must be between 1 and nham");

  const MatView hcoef = scratch.hcoef_view();
  const MatView ecoef = scratch.ecoef_view();
  const double* z = st.eigenv_view().col(d.ibsel);
  field_amplitudes(d.jparxy, d.npw, qx, qy, kz, st.gx.data(), st.gy.data(), st.ftinv_view(), z,
                   freq[d.ibsel - 1], d.factor, hcoef, ecoef);

  double dx = 0.0, dy = 0.0;
  if (d.ngrid != 0) {
    dx = (d.xmax - d.xmin) / d.ngrid;
    dy = (d.ymax - d.ymin) / d.ngrid;
  }
  using cplx = std::complex<double>;
  const std::string empty_line = free_form({});
  for (int ix = 0; ix <= d.ngrid; ++ix) {
    for (int iy = 0; iy <= d.ngrid; ++iy) {
      // Map coordinates in units of the supercell period (the lattice
      // constant except for the stripe supercell).
      const double x = (ix * dx + d.xmin) / st.supercellperiod;
      const double y = (iy * dy + d.ymin) / st.supercellperiod;
      // The fields with their Bloch phase exp(i k.r).
      cplx efield[3] = {}, hfield[3] = {};
      for (int j = 1; j <= d.npw; ++j) {
        const double phi = (qx + st.gx[j]) * x + (qy + st.gy[j]) * y;
        const cplx ph = std::exp(cplx(0.0, phi));
        for (int c = 0; c < 3; ++c) {
          efield[c] += ecoef(j, c + 1) * ph;
          hfield[c] += hcoef(j, c + 1) * ph;
        }
      }
      const double esq = abs2(efield[0]) + abs2(efield[1]) + abs2(efield[2]);
      const double hsq = abs2(hfield[0]) + abs2(hfield[1]) + abs2(hfield[2]);

      if (d.jparxy == 1) {
        files.record(15, fa, {x, y, efield[2].real()});
        files.record(16, fa, {x, y, efield[2].imag()});
        files.record(17, fa, {x, y, hfield[0].real(), hfield[0].imag(), hfield[1].real(), hfield[1].imag()});
      } else if (d.jparxy == 0) {
        files.record(15, fa, {x, y, hfield[2].real()});
        files.record(16, fa, {x, y, hfield[2].imag()});
        files.record(17, fa, {x, y, efield[0].real(), efield[0].imag(), efield[1].real(), efield[1].imag()});
      } else {
        files.record(15, fa, {x, y, efield[0].real(), efield[0].imag(), efield[1].real(), efield[1].imag(),
                              efield[2].real(), efield[2].imag()});
        files.record(16, fa, {x, y, hfield[0].real(), hfield[0].imag(), hfield[1].real(), hfield[1].imag(),
                              hfield[2].real(), hfield[2].imag()});
      }
      files.record(18, fb, {x, y, esq});
      files.record(19, fb, {x, y, hsq});
    }
    // One block per x value for the surface-plot program.
    for (int unit = 15; unit <= 19; ++unit) files.write(unit, empty_line);
  }
}

}  // namespace lumband
