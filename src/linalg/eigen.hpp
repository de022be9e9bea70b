#pragma once
// Real symmetric eigensolver: Householder reduction to tridiagonal form and
// the QL method with implicit shifts. Matrices are column-major with leading
// dimension nm, indexed from 1 in the comments; pointers address element (1,1).
// Routines keep no state; tred1, tred2 (from order rs_blas_from on) and tql2
// allocate their work space once per call and free it on return
// (src/linalg/README.md), throwing std::bad_alloc if it is not there. A
// numeric failure is reported through ierr, never by stopping the run.
#include "linalg/block_executor.hpp"

namespace lumband {

// All eigenvalues (ascending) of the symmetric n x n matrix a, whose lower
// triangle alone is read; with matz != 0 also the eigenvectors into z.
// fv1, fv2: work vectors of n doubles. ierr: 0, l (l-th value not found in
// 30 iterations) or 10*n (n > nm, nothing read or written).
// matz = 0: the strict lower triangle of a is overwritten, its diagonal and
// upper triangle are kept. matz != 0: a is unchanged and fv2 is not touched.
// ex: the threads the reduction of a large matrix (from rs_cut_from on) may
// run its blocks on; nullptr, the calling thread alone, gives the same bits.
void rs(int nm, int n, double* a, double* w, int matz, double* z, double* fv1, double* fv2,
        int& ierr, const BlockExecutor* ex = nullptr);

// From this order on the reduction works in panels on the system BLAS, whose
// optimised kernels take packing buffers of their own (some 17 MB a thread
// with BLIS); below it the reduction calls no BLAS at all, so that a small
// problem stays small in memory on every core.
constexpr int rs_blas_from = 400;

// From this order on each panel's product A u and rank-2k update are cut
// into column blocks of rs_cut_width, fixed by the order, which an executor
// runs on several threads: a matrix of a supercell (order 4000 to 8000,
// 128 to 512 MB) is then reduced by every core, where one thread alone
// streams it from memory once per step. Beyond the order of any deck (2000),
// so the deck's problems keep the bits of the whole BLAS calls.
constexpr int rs_cut_from = 2001;
constexpr int rs_cut_width = 256;

// Reduction in place: d the diagonal, e the subdiagonal (e(1) = 0) and e2 its
// squares (e2(1) = 0) of the tridiagonal matrix; the strict lower triangle of
// a receives the Householder vectors.
// ex as for rs.
void tred1(int nm, int n, double* a, double* d, double* e, double* e2, const BlockExecutor* ex = nullptr);
// Eigenvalues of the tridiagonal (d, e) into d, ascending; e is destroyed.
void tql1(int n, double* d, double* e, int& ierr);
// Reduction with the orthogonal Q (Q^T A Q = T) accumulated in z; a unchanged.
void tred2(int nm, int n, const double* a, double* d, double* e, double* z, const BlockExecutor* ex = nullptr);
// Eigenvalues of the tridiagonal (d, e) into d, ascending, and z <- z times
// its eigenvectors; e is destroyed. Allocates about 280 n doubles.
void tql2(int nm, int n, double* d, double* e, double* z, int& ierr);
// sqrt(a^2 + b^2) without destructive overflow or underflow.
double pythag(double a, double b);

// Rational QL variant (eigenvalues, ascending, from the diagonal d and the
// squared subdiagonal e2, e2(1) = 0; e2 is destroyed) and the estimate of the
// unit rounding error near x. No step of a run calls them.
void tqlrat(int n, double* d, double* e2, int& ierr);
double epslon(double x);

}  // namespace lumband
