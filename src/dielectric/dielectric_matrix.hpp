#pragma once
// The dielectric matrix eps(G_i - G_j) over the plane-wave set, its inverse
// by Cholesky factorisation, and the check that the two multiply to the
// identity. Matrices are column-major with leading dimension lda (ldft = 1000
// in a run), element (i, j) at [(i-1) + (j-1)*lda], i, j from 1.
#include "output/files.hpp"
#include "run/records.hpp"

namespace lumband {

// One pass: fills ft (npw x npw) with the coefficient function of the
// geometry (jlattice, jbasis), replaces it by its average times the identity
// when jhomog = 1, prints the filling fraction, inverts it into ftinv (both
// triangles) and verifies the inverse. gx, gy point at element 1 of the
// plane-wave components; work holds at least npw doubles. Stops the run on an
// invalid geometry, a matrix that is not positive definite, an ill-conditioned
// one, or an inverse that fails the check.
void dielectric_matrix(int jlattice, int jbasis, int npw, int jhomog, const Length& length, Eps& eps,
                       const DirLattice& dirlattice, const double* gx, const double* gy, double* ft, double* ftinv,
                       double* work, Files& files);

// b(i, j) = a(i, j) for the leading n x n block.
void savemt(const double* a, double* b, int lda, int n);

// 1.0 when i = j, else 0.0.
double delta_kronecker(int i, int j);

// Stops the run with " from checkinv: error" unless every element of a * b
// (n x n) lies within 1e-12 of the identity.
void checkinv(const double* a, const double* b, int lda, int n);

}  // namespace lumband
