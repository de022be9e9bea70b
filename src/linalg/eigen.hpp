#pragma once
// Real symmetric eigensolver: Householder reduction to tridiagonal form and
// the QL method with implicit shifts. Matrices are column-major with leading
// dimension nm, indexed from 1 in the comments; pointers address element (1,1).
// Routines keep no state and allocate nothing.

namespace lumband {

// All eigenvalues (ascending) of the symmetric n x n matrix a, whose lower
// triangle alone is read; with matz != 0 also the eigenvectors into z.
// fv1, fv2: work vectors of n doubles. ierr: 0, l (l-th value not found in
// 30 iterations) or 10*n (n > nm).
void rs(int nm, int n, double* a, double* w, int matz, double* z, double* fv1, double* fv2,
        int& ierr);

void tred1(int nm, int n, double* a, double* d, double* e, double* e2);
void tql1(int n, double* d, double* e, int& ierr);
void tred2(int nm, int n, const double* a, double* d, double* e, double* z);
void tql2(int nm, int n, double* d, double* e, double* z, int& ierr);
double pythag(double a, double b);

// Rational QL variant (eigenvalues from the squared subdiagonal e2) and the
// estimate of the unit rounding error near x. No step of a run calls them.
void tqlrat(int n, double* d, double* e2, int& ierr);
double epslon(double x);

}  // namespace lumband
