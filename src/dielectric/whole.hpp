#pragma once
// The number of layers or rows of a supercell arrives as a double (a deck
// length) and must hold a whole number.
#include <climits>
#include <cmath>

namespace lumband {

// n = v truncated toward zero. True when n converted back gives v again; a
// value that is not a number, or whose truncation does not fit an int, is
// not a whole count either.
inline bool whole_count(double v, int& n) {
  const double t = std::trunc(v);
  if (!(t >= static_cast<double>(INT_MIN) && t <= static_cast<double>(INT_MAX))) return false;
  n = static_cast<int>(t);
  return static_cast<double>(n) == v;
}

}  // namespace lumband
