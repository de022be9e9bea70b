#include "eigenproblem/triangle_dos.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace lumband {

double triangle_fraction_below(double f1, double f2, double f3, double x) {
  if (f1 > f2) std::swap(f1, f2);
  if (f2 > f3) std::swap(f2, f3);
  if (f1 > f2) std::swap(f1, f2);
  // The level line f = x cuts the triangle; the part below is a triangle
  // similar to the corner at f1 while x < f2, and the whole less a triangle
  // similar to the corner at f3 above. Each quotient below is reached only
  // with a nonzero divisor: f1 < x < f2 in the first, f2 <= x < f3 in the second.
  if (x <= f1) return 0.0;
  if (x >= f3) return 1.0;
  if (x < f2) return (x - f1) * (x - f1) / ((f2 - f1) * (f3 - f1));
  return 1.0 - (f3 - x) * (f3 - x) / ((f3 - f1) * (f3 - f2));
}

double dos_bin_width(const RecLattice& r, double factor, int n) {
  const double b = std::max(std::hypot(r.b1x, r.b1y), std::hypot(r.b2x, r.b2y));
  return factor * b / (2.0 * std::numbers::pi * n);
}

bool cut_along_b1_plus_b2(double b1x, double b1y, double b2x, double b2y) {
  const double px = b1x + b2x, py = b1y + b2y, mx = b1x - b2x, my = b1y - b2y;
  return px * px + py * py <= mx * mx + my * my;
}

TriangleDos::TriangleDos(int n, int nbands, double df, bool plus_diagonal)
    : n_(n), nb_(nbands), df_(df), plus_(plus_diagonal), top_min_(std::numeric_limits<double>::infinity()) {
  if (n < 1 || nbands < 0 || !(df > 0)) throw std::logic_error("TriangleDos: no grid, no bands or no bin width");
  // 2 n^2 triangles of equal area tile the zone.
  weight_ = 1.0 / (2.0 * n * n);
}

void TriangleDos::add_triangle(double f1, double f2, double f3) {
  if (f1 < 0 || f2 < 0 || f3 < 0) {
    ++skipped_;
    return;
  }
  const double lo = std::min({f1, f2, f3}), hi = std::max({f1, f2, f3});
  // One bin more on either side: a corner on a bin edge, with the quotient
  // f/df rounded across it, would otherwise lose its share to a bin outside
  // the loop. The fractions telescope from exactly 0 to exactly 1.
  const long first = std::max(0L, static_cast<long>(std::floor(lo / df_)) - 1);
  const long last = static_cast<long>(std::floor(hi / df_)) + 1;
  if (states_.size() < static_cast<std::size_t>(last) + 1) states_.resize(static_cast<std::size_t>(last) + 1, 0.0);
  double below = triangle_fraction_below(f1, f2, f3, static_cast<double>(first) * df_);
  for (long b = first; b <= last; ++b) {
    const double next = triangle_fraction_below(f1, f2, f3, static_cast<double>(b + 1) * df_);
    states_[static_cast<std::size_t>(b)] += weight_ * (next - below);
    below = next;
  }
}

void TriangleDos::add_squares(const double* lower, const double* upper) {
  for (int b = 0; b < nb_; ++b) {
    for (int j = 0; j < n_; ++j) {
      const int jp = (j + 1) % n_;  // the zone is periodic
      const double a = lower[j * nb_ + b], c = lower[jp * nb_ + b];
      const double d = upper[j * nb_ + b], e = upper[jp * nb_ + b];
      // a = (i, j), d = (i+1, j), c = (i, j+1), e = (i+1, j+1)
      if (plus_) {
        add_triangle(a, d, e);
        add_triangle(a, c, e);
      } else {
        add_triangle(a, d, c);
        add_triangle(d, c, e);
      }
    }
  }
}

void TriangleDos::add_row(const double* row) {
  if (rows_ >= n_) throw std::logic_error("TriangleDos: more rows than the grid has");
  const std::size_t len = static_cast<std::size_t>(n_) * static_cast<std::size_t>(nb_);
  if (nb_ > 0)
    for (int j = 0; j < n_; ++j) top_min_ = std::min(top_min_, row[j * nb_ + nb_ - 1]);
  if (rows_ == 0) first_.assign(row, row + len);
  if (rows_ > 0) add_squares(last_.data(), row);
  last_.assign(row, row + len);
  ++rows_;
  if (rows_ == n_) add_squares(last_.data(), first_.data());
}

std::vector<double> TriangleDos::density() const {
  std::vector<double> d(states_);
  // The bins beyond the highest state (the loop's spare one) hold nothing.
  while (!d.empty() && d.back() == 0.0) d.pop_back();
  for (double& v : d) v /= df_;
  return d;
}

}  // namespace lumband
