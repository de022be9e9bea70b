#pragma once
// The four level-1 kernels of the system BLAS (Fortran calling convention:
// every argument by reference). Always called with unit increments.

extern "C" {
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y,
            const int* incy);
void dscal_(const int* n, const double* a, double* x, const int* incx);
double dasum_(const int* n, const double* x, const int* incx);
}
