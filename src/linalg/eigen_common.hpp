#pragma once
// What the files of the eigensolver share besides the public declarations.
#include <cmath>

#include "linalg/vec.hpp"

namespace lumband::detail {

// A QL sweep usually needs one or two iterations per eigenvalue; thirty
// without deflation means the iteration is not converging.
constexpr int max_ql_iterations = 30;

// |x| carrying the sign bit of y (so a negative zero counts as negative).
inline double sign(double x, double y) { return std::copysign(x, y); }

// p holds A u on entry and leaves as q = p/h - (u.p / 2h^2) u over 1 .. l,
// the vector of the rank-2 update A - u q^T - q u^T of one reflection.
// Returns hh = (u.p / h) / 2h.
inline double to_update_vector(Vec p, Vec u, int l, double h) {
  double f = 0.0;
  for (int j = 1; j <= l; ++j) {
    p(j) = p(j) / h;
    f = f + p(j) * u(j);
  }
  const double hh = f / (h + h);
  for (int j = 1; j <= l; ++j) p(j) = p(j) - hh * u(j);
  return hh;
}

// Inserts the converged eigenvalue value into the ascending list d(1 .. l - 1),
// which then holds d(1 .. l).
inline void insert_ascending(Vec d, int l, double value) {
  int i = l;
  for (; i >= 2; --i) {
    if (value >= d(i - 1)) break;
    d(i) = d(i - 1);
  }
  d(i) = value;
}

}  // namespace lumband::detail
