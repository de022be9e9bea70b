#pragma once
// The O(n^3) loops of the Householder reduction, each one pass over a block
// of the matrix, built in a baseline and an AVX2 variant (clones.hpp). Used by
// tred1 and tred2 only. Indices here count from 0: a pointer addresses
// element (1, 1), element (i, j) lies at i + j*ld.
#include <cstddef>

namespace lumband::detail {

// A vector read with a stride: a row of a column-major matrix (step ld) or a
// column (step 1); element i counted from 0.
struct Strided {
  const double* p;
  std::ptrdiff_t step;
  double operator[](int i) const { return p[i * step]; }
};

// One pass over the lower triangle of the leading block of order m of a,
// doing up to two things to each element in turn:
//   q != nullptr: the rank-2 update a(k,j) <- a(k,j) - up(j) q(k) - q(j) up(k)
//                 left over from the previous Householder step;
//   u != nullptr: the symmetric product p <- A u of the current step, from
//                 the updated elements (p holds zeros on entry).
void reduce_pass(double* a, int ld, int m, const double* u, double* p, const double* q, Strided up);

// One reflection applied to the leading l x l block of the accumulated Q:
// z(., j) <- z(., j) - (u . z(., j)) v for the columns j = 1 .. l (rows
// 1 .. l), with u the Householder vector and v = u / h.
void apply_reflection(double* z, int ld, int l, const double* u, const double* v);

}  // namespace lumband::detail
