#include "results/field_maps.hpp"

#include <cmath>
#include <complex>
#include <numbers>

#include "path/polarisation.hpp"
#include "model/stop.hpp"
#include "records/message_values.hpp"

namespace lumband {

namespace {


// The plane wave j at the Bloch vector (qx, qy, kz): Q = (k + G_j, kz) with
// its two transverse polarisations.
Transverse wave_of(double qx, double qy, double kz, double gx, double gy) {
  return transverse(qx + gx, qy + gy, kz);
}

// |v|^2 as re^2 + im^2, with no square root in between.
double abs2(std::complex<double> v) { return v.real() * v.real() + v.imag() * v.imag(); }

}  // namespace

FieldMapScratch::FieldMapScratch(int npw)
    : npw(npw), hcoef(static_cast<std::size_t>(npw) * 3), ecoef(static_cast<std::size_t>(npw) * 3) {}

namespace {

// H of plane wave j is the eigenvector entry along its polarisation; E
// starts at zero for the sums that follow.
void magnetic_amplitudes(int jparxy, int npw, double qx, double qy, double kz, const double* gx, const double* gy,
                         const double* z, MatView hcoef, MatView ecoef) {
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
}

}  // namespace

void field_amplitudes(int jparxy, int npw, double qx, double qy, double kz, const double* gx,
                      const double* gy, ConstMatView ftinv, const double* z, double fsel, double factor,
                      MatView hcoef, MatView ecoef) {
  magnetic_amplitudes(jparxy, npw, qx, qy, kz, gx, gy, z, hcoef, ecoef);

  // E = (i/(omega/c)) eta curl H, curl -> i Q x on plane waves, with the
  // normalised frequency: omega/c = 2 pi fsel / factor. Plane wave jp runs in
  // the outer loop so that its polarisation is formed once and eta is read
  // down its column; every ecoef(j, c) still receives its terms in the order
  // jp = 1 ... npw.
  const double p = 0.5 / std::numbers::pi / fsel;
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

void field_amplitudes_normal(int jparxy, int npw, double qx, double qy, double kz, const double* gx,
                             const double* gy, ConstMatView ftinv, const InPlaneEta& eta, const double* z,
                             double fsel, double factor, MatView hcoef, MatView ecoef) {
  if (jparxy != 0 && jparxy != -1) {
    field_amplitudes(jparxy, npw, qx, qy, kz, gx, gy, ftinv, z, fsel, factor, hcoef, ecoef);
    return;
  }
  magnetic_amplitudes(jparxy, npw, qx, qy, kz, gx, gy, z, hcoef, ecoef);
  // As in field_amplitudes, E = -(1/(omega/c)) eta (Q x H), now with the
  // 3 x 3 operator of each pair: the in-plane block of eta, ftinv on z.
  const double p = 0.5 / std::numbers::pi / fsel;
  for (int jp = 1; jp <= npw; ++jp) {
    const Transverse w = wave_of(qx, qy, kz, gx[jp], gy[jp]);
    double d[3];  // Q x H / |Q| of plane wave jp, up to the sign below
    if (jparxy == 0) {
      // Q x (zhat z) = -|Q| e2 z.
      const double zj = z[jp - 1];
      for (int c = 0; c < 3; ++c) d[c] = -w.e2[c] * zj;
    } else {
      // Q x (e1 z1 + e2 z2) = |Q| (e2 z1 - e1 z2).
      const double z1 = z[2 * jp - 2], z2 = z[2 * jp - 1];
      for (int c = 0; c < 3; ++c) d[c] = w.e2[c] * z1 - w.e1[c] * z2;
    }
    const double* xx = eta.xx.col(jp);
    const double* xy = eta.xy.col(jp);
    const double* yy = eta.yy.col(jp);
    const double* zz = ftinv.col(jp);
    const double s = p * factor * w.Qmod;
    for (int j = 1; j <= npw; ++j) {
      ecoef(j, 1) = ecoef(j, 1) - s * (xx[j - 1] * d[0] + xy[j - 1] * d[1]);
      ecoef(j, 2) = ecoef(j, 2) - s * (xy[j - 1] * d[0] + yy[j - 1] * d[1]);
      ecoef(j, 3) = ecoef(j, 3) - s * (zz[j - 1] * d[2]);
    }
  }
}

void check_map_selection(const Deck& d, int nham) {
  if (d.ngrid < 0) stop(" ngrid must not be negative: line 10 asks for " + value_text(d.ngrid) + " grid steps");
  if (d.ibsel < 1 || d.ibsel > nham)
    stop(" ibsel must be between 1 and nham: line 8 asks for band " + value_text(d.ibsel) + ", the problem has " +
         value_text(nham));
}

void write_field_maps(Files& files, const ModelState& st, int nham, double qx, double qy, double kz,
                      const double* freq, FieldMapScratch& scratch, const double* mode) {
  static const Format fa("(2(1x,f8.4),1x,3(1x,e9.3,' ',e9.3))");
  static const Format fb("(2(1x,f8.4),1x,2(1x,e10.4))");
  const Deck& d = st.deck;
  check_map_selection(d, nham);

  const MatView hcoef = scratch.hcoef_view();
  const MatView ecoef = scratch.ecoef_view();
  const double* z = mode ? mode : st.eigenv_view().col(st.eigenvector_column(d.ibsel));
  if (st.normal_rule)
    field_amplitudes_normal(d.jparxy, d.npw, qx, qy, kz, st.gx.data(), st.gy.data(), st.ftinv_view(),
                            st.eta_view(), z, freq[d.ibsel - 1], d.factor, hcoef, ecoef);
  else
    field_amplitudes(d.jparxy, d.npw, qx, qy, kz, st.gx.data(), st.gy.data(), st.ftinv_view(), z,
                     freq[d.ibsel - 1], d.factor, hcoef, ecoef);

  double dx = 0.0, dy = 0.0;
  if (d.ngrid != 0) {
    dx = (d.xmax - d.xmin) / d.ngrid;
    dy = (d.ymax - d.ymin) / d.ngrid;
  }
  using cplx = std::complex<double>;
  const std::string empty_line = free_form({});
  FieldMapValues* kept = scratch.keep ? &scratch.kept : nullptr;
  if (kept) {
    const std::size_t n = static_cast<std::size_t>(d.ngrid) + 1;
    *kept = FieldMapValues{};
    kept->ibsel = d.ibsel;
    kept->qx = qx;
    kept->qy = qy;
    kept->kz = kz;
    kept->frequency = freq[d.ibsel - 1];
    kept->e.reserve(3 * n * n);
    kept->h.reserve(3 * n * n);
    kept->e2.reserve(n * n);
    kept->h2.reserve(n * n);
  }
  for (int ix = 0; ix <= d.ngrid; ++ix) {
    for (int iy = 0; iy <= d.ngrid; ++iy) {
      // Map coordinates in units of the supercell period (the lattice
      // constant except for the stripe supercell).
      const double x = (ix * dx + d.xmin) / st.supercellperiod;
      const double y = (iy * dy + d.ymin) / st.supercellperiod;
      // The fields with their Bloch phase exp(i k.r).
      cplx efield[3] = {}, hfield[3] = {};
      // In the real form a + i b of a complex amplitude is held as a in
      // entry j and b in entry j + npw/2, both of plane wave j.
      const int half = d.npw / st.pair_factor;
      for (int j = 1; j <= d.npw; ++j) {
        const double phi = (qx + st.gx[j]) * (x - st.map_origin[0]) + (qy + st.gy[j]) * (y - st.map_origin[1]);
        const cplx ph = j > half ? cplx(0.0, 1.0) * std::exp(cplx(0.0, phi)) : std::exp(cplx(0.0, phi));
        for (int c = 0; c < 3; ++c) {
          efield[c] += ecoef(j, c + 1) * ph;
          hfield[c] += hcoef(j, c + 1) * ph;
        }
      }
      const double esq = abs2(efield[0]) + abs2(efield[1]) + abs2(efield[2]);
      const double hsq = abs2(hfield[0]) + abs2(hfield[1]) + abs2(hfield[2]);
      if (kept) {
        if (ix == 0) kept->y.push_back(y);
        if (iy == 0) kept->x.push_back(x);
        kept->e.insert(kept->e.end(), efield, efield + 3);
        kept->h.insert(kept->h.end(), hfield, hfield + 3);
        kept->e2.push_back(esq);
        kept->h2.push_back(hsq);
      }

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
