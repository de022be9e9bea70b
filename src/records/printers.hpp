#pragma once
// Diagnostic printers for intermediate matrices and vectors: ten values to a
// line, each shown as scale*(shift + x), and the copy that picks the even or
// the odd rows and columns out of an interleaved matrix. No stage of a run
// calls them; they exist for looking at a computation by hand.
//
// Matrices are column-major and 1-based: element (i, j) of a is
// a[(i-1) + (j-1)*lda]. Output goes to the given stream (the console by default).
#include <cstdio>

namespace lumband {

// Largest block order that wrmat2 and wrvec2 copy into their local storage.
constexpr int NMAX = 40;

// The leading n x n block of a, in column blocks of ten.
void wrmat(const double* a, int lda, int n, double scale, double shift, std::FILE* out = stdout);
// v(1) ... v(n), ten to a line.
void wrvec(const double* v, int n, double scale, double shift, std::FILE* out = stdout);
// The ib-th diagonal block of order nb: rows and columns (ib-1)*nb+1 ... ib*nb.
void wrmat2(const double* a, int lda, int nb, int ib, double scale, double shift,
            std::FILE* out = stdout);
// v((ib-1)*nb+1) ... v(ib*nb).
void wrvec2(const double* v, int nb, int ib, double scale, double shift, std::FILE* out = stdout);

// b(i, j) = a(2i, 2j) for mode 1, a(2i-1, 2j-1) for mode 2, i, j = 1 ... n;
// both matrices have leading dimension 2000. Any other mode leaves b as it is.
void deblock(const double* a, int n, double* b, int mode);

}  // namespace lumband
