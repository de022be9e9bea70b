#pragma once
// The group velocity v_g = d omega / dk of every band at one Bloch vector,
// by the Hellmann-Feynman theorem: for an eigenpair (lambda, z) of the
// plane-wave matrix H(k), d lambda / dk = z^T (dH/dk) z.
//
// Every form of H (TM, TE, coupled; either rule) is H = W^T eta W: W takes the
// field components z of each plane wave to the magnetic field h_i and to
// f_i = Q_i x h_i, and eta (the inverse dielectric matrix, or the in-plane
// tensor of the normal-vector rule with ftinv on z) couples the f's. The
// polarisation vectors of the coupled form turn with k, but their derivative
// drops out between eigenvectors of one eigenvalue (eta's product with f lies
// across Q, so it is lambda h, and e1, e2 stay orthonormal). What is left is
// the derivative of Q x: d/dkx (Q x h) = x x h, so
//   z_a^T dH/dkx z_b = sum_ij (x x h_a,i) . eta_ij f_b,j + (a <-> b),
// and the same with y. TM: h = z (z x q/|q|), f = |q| z along z; TE: h = z
// along z, f = (qy, -qx, 0) z; coupled: h = z1 e1 + z2 e2, f = |Q| (z1 e2 - z2 e1).
//
// Units: lambda = (omega a / c)^2 with k in units of 1/a (2 pi included), so
// v_g / c = d sqrt(lambda) / dk = (d lambda / dk) / (2 sqrt(lambda)): a
// pure number, the same whatever the deck's factor.
//
// Bands whose eigenvalues agree to within degeneracy_tolerance form one
// degenerate subspace: there the velocities are the eigenvalues of
// t . dH/dk within it, t the direction of the path, ascending, which are the
// slopes of the bands as sorted (ascending) just beyond the point along t;
// equal slopes are told apart by the derivative across t. The real form of a
// complex matrix (pair 2) has every eigenvalue twice; its pairs are such
// subspaces, and the velocity of each band comes twice.
#include <span>
#include <vector>

#include "eigenproblem/defham.hpp"
#include "linalg/view.hpp"
#include "model/state.hpp"
#include "results/group_velocity_tables.hpp"

namespace lumband {

// What the derivative of H takes at one point: the terms of defham's table
// at that point (1-based), the inverse dielectric matrix, and the operator
// of the normal-vector rule when it is in use (else null).
struct VelocityProblem {
  int jparxy = 1;
  int npw = 0;
  ConstMatView ftinv{nullptr, 1};
  const InPlaneEta* eta = nullptr;
  std::span<const WaveTerms> waves;
};

// Eigenvalues closer than this are one degenerate subspace. Exact
// degeneracies come out of the solver split by its rounding, below
// 0.1 n eps max|lambda| (the zero-mode study of band_loop.hpp); 1000 n eps
// max|lambda| is ten thousand times that, and still below the six digits the
// band file gives a frequency (3e-7 relative at order 709 and frequency
// 0.3). Two eigenvalues just beyond it have eigenvectors mixed by rounding
// by less than 1e-4, and an avoided crossing that narrow spans no step of
// any path.
double degeneracy_tolerance(const double* w, int n);
constexpr double degeneracy_rounding = 1000.0;

// The eigenvector columns the velocities of bands 1 ... nkeep read: those of
// the kept eigenvalues (every pair-th of the ascending list w[0 ... n-1]) and
// of the rest of a degenerate subspace that the last one belongs to.
int velocity_columns(const double* w, int n, int pair, int nkeep);

// Scratch of one thread, grown as needed.
struct VelocityScratch {
  std::vector<double> h, f, e;       // 3 components, npw x columns each
  std::vector<double> dx, dy;         // matrices of a degenerate subspace
  std::vector<double> mu, fv1, fv2;
};

// v_x, v_y (units of c) of bands 1 ... nkeep from the eigenvalues w[0 ... n-1]
// (ascending) and the eigenvectors in the columns of z over the whole basis
// (the columns velocity_columns names, at least). t: the direction of the
// path. A band of zero frequency (a zero mode: the apex of the light cone at
// Gamma) or a flagged negative eigenvalue gets 0; a component below
// velocity_floor is 0.
void group_velocities(const VelocityProblem& pb, const double* w, ConstMatView z, int n, int pair, int nkeep,
                      Direction t, double* vx, double* vy, VelocityScratch& s);

}  // namespace lumband
