#pragma once
// The level-3 kernels of the Cholesky panels that blas.hpp does not declare:
// the symmetric rank-k update and the triangular solve with several
// right-hand sides (same Fortran calling convention). dgemm_ and dtrmm_ come
// from blas.hpp.

#include <cstddef>

#include "linalg/blas.hpp"

extern "C" {
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* beta, double* c, const int* ldc,
            std::size_t uplo_len, std::size_t trans_len);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b,
            const int* ldb, std::size_t side_len, std::size_t uplo_len, std::size_t transa_len,
            std::size_t diag_len);
}
