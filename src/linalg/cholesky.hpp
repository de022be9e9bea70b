#pragma once
// Cholesky factorisation A = R^T R of a symmetric positive-definite matrix,
// with a 1-norm condition estimate, and the determinant and inverse from the
// factor. Only the diagonal and the upper triangle are read or written; the
// strict lower triangle is never touched. Inner loops are system BLAS level 1.

namespace lumband {

void dpofa(double* a, int lda, int n, int& info);
void dpoco(double* a, int lda, int n, double& rcond, double* z, int& info);
void dpodi(double* a, int lda, int n, double* det, int job);

}  // namespace lumband
