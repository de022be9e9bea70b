#pragma once
// The plane-wave matrix of the magnetic-field eigenproblem at one Bloch vector.
#include <span>
#include <vector>

#include "linalg/view.hpp"
#include "model/state.hpp"

namespace lumband {

// What the matrix needs of one plane wave at the current Bloch vector. Each
// entry is a function of the plane wave alone, so forming it once per plane
// wave instead of once per pair gives the same bits.
struct WaveTerms {
  double qx, qy;  // in-plane k + G
  double qmod;    // |q|
  double Qmod;    // |Q| = |(q, kz)|
  double e1[3];   // polarisation in the plane of Q and z (-z when kz = 0)
  double e2[3];   // in-plane polarisation, (z x u) / rho
};

// The caller's table of the terms, one entry per plane wave and entry 0
// unused (npw + 1 entries): 80 kB at 1000 plane waves, more than the stack
// of a thread under a small limit (ulimit -s) may hold, so it lives with the
// caller's other scratch.
using WaveTable = std::span<WaveTerms>;

// s = 0, then s = b(k) a(k) + s for k = 1 ... n; a and b point to their first
// element.
double scal(const double* a, const double* b, int n);

// Fills the leading block of h (any leading dimension: the order of the full
// problem in a run) for the in-plane Bloch vector (kx, ky) and the off-plane
// component kz, from the inverse dielectric matrix eta in ftinv (npw in a
// run) over the plane waves
// G_i = (gx[i], gy[i]), i = 1 ... npw (1-based: gx[1] is the first plane wave,
// the plane-wave list keeps element 0 unused). With q_i = k + G_i:
//   jparxy  1 (E along z):      h(i, j) = |q_j| |q_i| eta(i, j), order npw;
//   jparxy  0 (H along z):      h(i, j) = eta(i, j) (q_i . q_j), order npw;
//   jparxy -1 (kz coupling):    order 2 npw, rows 2i-1 and 2i are the field
//     components of plane wave i along e1_i and e2_i, two unit vectors
//     perpendicular to Q_i = (q_i, kz) with u x e1 = e2 and u x e2 = -e1.
// The eigenvalues are (omega/c)^2. kz enters only for jparxy = -1; any other
// jparxy writes nothing. Nothing outside the leading block is touched.
void defham(double kx, double ky, double kz, int jparxy, MatView h, int npw, ConstMatView ftinv,
            const double* gx, const double* gy, WaveTable waves);

// The same matrix under the normal-vector rule: E = eta D with the in-plane
// components of D through the 2 x 2 blocks of eta (xx, xy, yy) and D_z
// through ftinv, which E_z, tangential to every interface, keeps. With
// P_i = q_i x z = (qy_i, -qx_i) the in-plane D of H_z along z:
//   jparxy  0: h(i, j) = qy_i qy_j eta_xx + qx_i qx_j eta_yy - (qy_i qx_j + qx_i qy_j) eta_xy;
//   jparxy -1: the four entries of defham with every dot product e.f eta
//     replaced by e_x f_x eta_xx + e_y f_y eta_yy + (e_x f_y + e_y f_x) eta_xy + e_z f_z eta;
//   jparxy  1: defham itself (E along z).
// Every entry is formed so that h(j, i) is bitwise h(i, j).
void defham_normal(double kx, double ky, double kz, int jparxy, MatView h, int npw, ConstMatView ftinv,
                   const InPlaneEta& eta, const double* gx, const double* gy, WaveTable waves);

// The two without a table of the caller's: each call takes one from the heap
// (for tests and studies that form a matrix now and then; the band loop
// keeps a table per thread).
void defham(double kx, double ky, double kz, int jparxy, MatView h, int npw, ConstMatView ftinv,
            const double* gx, const double* gy);
void defham_normal(double kx, double ky, double kz, int jparxy, MatView h, int npw, ConstMatView ftinv,
                   const InPlaneEta& eta, const double* gx, const double* gy);

}  // namespace lumband
