#include "eigenproblem/defham.hpp"

#include <cstddef>
#include <cmath>
#include <stdexcept>

#include "path/polarisation.hpp"
#include "model/limits.hpp"

namespace lumband {

double scal(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s = b[k] * a[k] + s;
  return s;
}

namespace {

void in_plane(WaveTerms& w, double kx, double ky, double gx, double gy) {
  w.qx = gx + kx;
  w.qy = gy + ky;
  w.qmod = std::sqrt(w.qx * w.qx + w.qy * w.qy);
}

void transverse(WaveTerms& w, double kz) {
  const Transverse t = lumband::transverse(w.qx, w.qy, kz);
  w.Qmod = t.Qmod;
  for (int c = 0; c < 3; ++c) {
    w.e1[c] = t.e1[c];
    w.e2[c] = t.e2[c];
  }
}

// The terms of plane waves 1 ... npw in the caller's table (1-based like
// the plane-wave list).
void fill_waves(WaveTable wave, double kx, double ky, double kz, int jparxy, int npw, const double* gx,
                const double* gy) {
  if (wave.size() < static_cast<std::size_t>(npw) + 1) throw std::logic_error("defham: a table of fewer than npw + 1 waves");
  for (int i = 1; i <= npw; ++i) {
    in_plane(wave[i], kx, ky, gx[i], gy[i]);
    if (jparxy == -1) transverse(wave[i], kz);
  }
}

}  // namespace

void defham(double kx, double ky, double kz, int jparxy, MatView h, int npw, ConstMatView ftinv,
            const double* gx, const double* gy, WaveTable wave) {
  if (jparxy != 1 && jparxy != 0 && jparxy != -1) return;
  fill_waves(wave, kx, ky, kz, jparxy, npw, gx, gy);

  // Columns outside, rows inside: h and eta are both walked down their columns.
  if (jparxy == 1) {
    for (int j = 1; j <= npw; ++j)
      for (int i = 1; i <= npw; ++i) h(i, j) = wave[j].qmod * wave[i].qmod * ftinv(i, j);
  } else if (jparxy == 0) {
    for (int j = 1; j <= npw; ++j) {
      const WaveTerms& wj = wave[j];
      for (int i = 1; i <= npw; ++i) {
        const WaveTerms& wi = wave[i];
        h(i, j) = ftinv(i, j) * (wi.qx * wj.qx + wi.qy * wj.qy);
      }
    }
  } else {
    // curl(eta curl H) = (omega/c)^2 H on plane waves, curl -> i Q x. With
    // Q x e1 = |Q| e2 and Q x e2 = -|Q| e1, projecting onto e1_i and e2_i
    // gives the e2.e2 element on two e1 indices, e1.e1 on two e2 indices, and
    // the mixed elements with a minus sign.
    for (int j = 1; j <= npw; ++j) {
      const WaveTerms& wj = wave[j];
      for (int i = 1; i <= npw; ++i) {
        const WaveTerms& wi = wave[i];
        const double eta = ftinv(i, j);
        h(2 * i - 1, 2 * j - 1) = scal(wi.e2, wj.e2, 3) * wi.Qmod * wj.Qmod * eta;
        h(2 * i - 1, 2 * j) = -(scal(wi.e2, wj.e1, 3) * wi.Qmod * wj.Qmod * eta);
        h(2 * i, 2 * j - 1) = -(scal(wi.e1, wj.e2, 3) * wi.Qmod * wj.Qmod * eta);
        h(2 * i, 2 * j) = scal(wi.e1, wj.e1, 3) * wi.Qmod * wj.Qmod * eta;
      }
    }
  }
}

namespace {

// e . eta f for the 3 x 3 operator of one pair: the in-plane block and eta_z
// on the z components. Swapping e and f leaves every product and every sum
// as it is, so the matrix comes out exactly symmetric.
inline double tensor_dot(const double* e, const double* f, double xx, double xy, double yy, double zz) {
  return (e[0] * f[0]) * xx + (e[1] * f[1]) * yy + (e[0] * f[1] + e[1] * f[0]) * xy + (e[2] * f[2]) * zz;
}

}  // namespace

void defham_normal(double kx, double ky, double kz, int jparxy, MatView h, int npw, ConstMatView ftinv,
                   const InPlaneEta& eta, const double* gx, const double* gy, WaveTable wave) {
  if (jparxy == 1) {
    defham(kx, ky, kz, jparxy, h, npw, ftinv, gx, gy, wave);
    return;
  }
  if (jparxy != 0 && jparxy != -1) return;
  fill_waves(wave, kx, ky, kz, jparxy, npw, gx, gy);
  if (jparxy == 0) {
    // curl(H_z z) -> i q x z H_z = i (qy, -qx) H_z: the in-plane D.
    for (int j = 1; j <= npw; ++j) {
      const WaveTerms& wj = wave[j];
      for (int i = 1; i <= npw; ++i) {
        const WaveTerms& wi = wave[i];
        h(i, j) = (wi.qy * wj.qy) * eta.xx(i, j) + (wi.qx * wj.qx) * eta.yy(i, j) -
                  (wi.qy * wj.qx + wi.qx * wj.qy) * eta.xy(i, j);
      }
    }
    return;
  }
  // Q x e1 = |Q| e2 and Q x e2 = -|Q| e1, as in defham: the D of the e1
  // component lies along e2, that of the e2 component along -e1.
  for (int j = 1; j <= npw; ++j) {
    const WaveTerms& wj = wave[j];
    for (int i = 1; i <= npw; ++i) {
      const WaveTerms& wi = wave[i];
      const double xx = eta.xx(i, j), xy = eta.xy(i, j), yy = eta.yy(i, j), zz = ftinv(i, j);
      const double qq = wi.Qmod * wj.Qmod;
      h(2 * i - 1, 2 * j - 1) = qq * tensor_dot(wi.e2, wj.e2, xx, xy, yy, zz);
      h(2 * i - 1, 2 * j) = -(qq * tensor_dot(wi.e2, wj.e1, xx, xy, yy, zz));
      h(2 * i, 2 * j - 1) = -(qq * tensor_dot(wi.e1, wj.e2, xx, xy, yy, zz));
      h(2 * i, 2 * j) = qq * tensor_dot(wi.e1, wj.e1, xx, xy, yy, zz);
    }
  }
}

void defham(double kx, double ky, double kz, int jparxy, MatView h, int npw, ConstMatView ftinv,
            const double* gx, const double* gy) {
  std::vector<WaveTerms> wave(static_cast<std::size_t>(npw > 0 ? npw : 0) + 1);
  defham(kx, ky, kz, jparxy, h, npw, ftinv, gx, gy, wave);
}

void defham_normal(double kx, double ky, double kz, int jparxy, MatView h, int npw, ConstMatView ftinv,
                   const InPlaneEta& eta, const double* gx, const double* gy) {
  std::vector<WaveTerms> wave(static_cast<std::size_t>(npw > 0 ? npw : 0) + 1);
  defham_normal(kx, ky, kz, jparxy, h, npw, ftinv, eta, gx, gy, wave);
}

}  // namespace lumband
