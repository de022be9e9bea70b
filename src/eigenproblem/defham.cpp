#include "eigenproblem/defham.hpp"

#include <array>
#include <cmath>
#include <stdexcept>

#include "path/polarisation.hpp"
#include "run/limits.hpp"

namespace lumband {

double scal(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s = b[k] * a[k] + s;
  return s;
}

namespace {

// What the matrix needs of one plane wave at the current Bloch vector. Each
// entry is a function of the plane wave alone, so computing it once per plane
// wave instead of once per pair gives the same bits.
struct Wave {
  double qx, qy;    // in-plane k + G
  double qmod;      // |q|
  double Qmod;      // |Q| = |(q, kz)|
  double e1[3];     // polarisation in the plane of Q and z (-z when kz = 0)
  double e2[3];     // in-plane polarisation, (z x u) / rho
};

void in_plane(Wave& w, double kx, double ky, double gx, double gy) {
  w.qx = gx + kx;
  w.qy = gy + ky;
  w.qmod = std::sqrt(w.qx * w.qx + w.qy * w.qy);
}

void transverse(Wave& w, double kz) {
  const Transverse t = lumband::transverse(w.qx, w.qy, kz);
  w.Qmod = t.Qmod;
  for (int c = 0; c < 3; ++c) {
    w.e1[c] = t.e1[c];
    w.e2[c] = t.e2[c];
  }
}

}  // namespace

void defham(double kx, double ky, double kz, int jparxy, MatView h, int npw, ConstMatView ftinv,
            const double* gx, const double* gy) {
  if (jparxy != 1 && jparxy != 0 && jparxy != -1) return;
  if (npw > maxpw) throw std::logic_error("defham: npw beyond the plane-wave capacity");

  std::array<Wave, maxpw + 1> wave;  // 1-based like the plane-wave list
  for (int i = 1; i <= npw; ++i) {
    in_plane(wave[i], kx, ky, gx[i], gy[i]);
    if (jparxy == -1) transverse(wave[i], kz);
  }

  // Columns outside, rows inside: h and eta are both walked down their columns.
  if (jparxy == 1) {
    for (int j = 1; j <= npw; ++j)
      for (int i = 1; i <= npw; ++i) h(i, j) = wave[j].qmod * wave[i].qmod * ftinv(i, j);
  } else if (jparxy == 0) {
    for (int j = 1; j <= npw; ++j) {
      const Wave& wj = wave[j];
      for (int i = 1; i <= npw; ++i) {
        const Wave& wi = wave[i];
        h(i, j) = ftinv(i, j) * (wi.qx * wj.qx + wi.qy * wj.qy);
      }
    }
  } else {
    // curl(eta curl H) = (omega/c)^2 H on plane waves, curl -> i Q x. With
    // Q x e1 = |Q| e2 and Q x e2 = -|Q| e1, projecting onto e1_i and e2_i
    // gives the e2.e2 element on two e1 indices, e1.e1 on two e2 indices, and
    // the mixed elements with a minus sign.
    for (int j = 1; j <= npw; ++j) {
      const Wave& wj = wave[j];
      for (int i = 1; i <= npw; ++i) {
        const Wave& wi = wave[i];
        const double eta = ftinv(i, j);
        h(2 * i - 1, 2 * j - 1) = scal(wi.e2, wj.e2, 3) * wi.Qmod * wj.Qmod * eta;
        h(2 * i - 1, 2 * j) = -(scal(wi.e2, wj.e1, 3) * wi.Qmod * wj.Qmod * eta);
        h(2 * i, 2 * j - 1) = -(scal(wi.e1, wj.e2, 3) * wi.Qmod * wj.Qmod * eta);
        h(2 * i, 2 * j) = scal(wi.e1, wj.e1, 3) * wi.Qmod * wj.Qmod * eta;
      }
    }
  }
}

}  // namespace lumband
