#pragma once
// Cholesky factorisation A = R^T R of a symmetric positive-definite matrix,
// with a 1-norm condition estimate, and the determinant and inverse from the
// factor. Only the diagonal and the upper triangle are read or written; the
// strict lower triangle is never touched.
//
// From order cholesky_blas_from on, the factorisation and the inverse run in
// tiles on BLAS level 3 (below it they call no BLAS level 3, so that a small
// problem takes no packing buffers of the BLAS: blas_room.hpp); the tiles
// can be spread over the caller's threads through ex (block_executor.hpp). The cut of the work depends on n alone, so
// the results are the same bits with any executor and with none (nullptr:
// everything on the calling thread).

#include "linalg/block_executor.hpp"

namespace lumband {

constexpr int cholesky_blas_from = 400;

void dpofa(double* a, int lda, int n, int& info, const BlockExecutor* ex = nullptr);
void dpoco(double* a, int lda, int n, double& rcond, double* z, int& info,
           const BlockExecutor* ex = nullptr);
void dpodi(double* a, int lda, int n, double* det, int job, const BlockExecutor* ex = nullptr);

}  // namespace lumband
