#pragma once
// What the files of the eigensolver share besides the public declarations.
#include <cmath>

namespace lumband::detail {

// A QL sweep usually needs one or two iterations per eigenvalue; thirty
// without deflation means the iteration is not converging.
constexpr int max_ql_iterations = 30;

// |x| carrying the sign bit of y (so a negative zero counts as negative).
inline double sign(double x, double y) { return std::copysign(x, y); }

}  // namespace lumband::detail
