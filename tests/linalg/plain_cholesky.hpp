#pragma once
// The Cholesky steps written out plainly: no BLAS, no panels, every sum in
// the order the column-by-column algorithm gives it. The yardstick for the
// routines: bit for bit where they take the same steps, within rounding
// where the panels sum in another order. Upper triangle only, like them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fixtures.hpp"

namespace lumband::test {

// A = R^T R in place; the order of the first leading minor that is not
// positive definite, or 0.
inline int plain_factor(Dense& a) {
  for (int j = 1; j <= a.n; ++j) {
    double s = 0.0;
    for (int k = 1; k <= j - 1; ++k) {
      double d = 0.0;
      for (int i = 1; i <= k - 1; ++i) d = d + a(i, k) * a(i, j);
      double t = a(k, j) - d;
      t = t / a(k, k);
      a(k, j) = t;
      s = s + t * t;
    }
    s = a(j, j) - s;
    if (s <= 0.0) return j;
    a(j, j) = std::sqrt(s);
  }
  return 0;
}

// The column sums of |A| from its upper triangle, in the steps' order.
inline std::vector<double> plain_column_sums(const Dense& a) {
  std::vector<double> z(a.n, 0.0);
  for (int j = 1; j <= a.n; ++j) {
    double s = 0.0;
    for (int i = 1; i <= j; ++i) s = s + std::abs(a(i, j));
    z[j - 1] = s;
    for (int i = 1; i <= j - 1; ++i) z[i - 1] = z[i - 1] + std::abs(a(i, j));
  }
  return z;
}

// The condition estimate of A (upper triangle) with its factor r: R^T w = e
// with each e(k) = +-1 chosen by the growth it gives the rest of w; then
// R y = w, R^T v = y, R z = v, each normalised, rcond = |z|-scaling / |A|_1.
inline double plain_rcond(const Dense& a, const Dense& r) {
  const int n = a.n;
  double anorm = 0.0;
  for (double c : plain_column_sums(a)) anorm = std::max(anorm, c);
  std::vector<double> z(n, 0.0);
  auto rescale = [&](double f) {
    for (double& x : z) x = f * x;
  };
  auto unit = [&] {
    double s = 0.0;
    for (double x : z) s = s + std::abs(x);
    rescale(1.0 / s);
    return 1.0 / s;
  };
  double ek = 1.0;
  for (int k = 1; k <= n; ++k) {
    double& zk = z[k - 1];
    if (zk != 0.0) ek = std::copysign(ek, -zk);
    if (std::abs(ek - zk) > r(k, k)) {
      const double f = r(k, k) / std::abs(ek - zk);
      rescale(f);
      ek = f * ek;
    }
    double wk = ek - zk, wkm = -ek - zk;
    double s = std::abs(wk), sm = std::abs(wkm);
    wk = wk / r(k, k);
    wkm = wkm / r(k, k);
    for (int j = k + 1; j <= n; ++j) {
      sm = sm + std::abs(z[j - 1] + wkm * r(k, j));
      z[j - 1] = z[j - 1] + wk * r(k, j);
      s = s + std::abs(z[j - 1]);
    }
    if (s < sm) {
      const double t = wkm - wk;
      wk = wkm;
      for (int j = k + 1; j <= n; ++j) z[j - 1] = z[j - 1] + t * r(k, j);
    }
    zk = wk;
  }
  unit();
  auto solve_r = [&](double* ynorm) {
    for (int k = n; k >= 1; --k) {
      if (std::abs(z[k - 1]) > r(k, k)) {
        const double f = r(k, k) / std::abs(z[k - 1]);
        rescale(f);
        if (ynorm) *ynorm = f * *ynorm;
      }
      z[k - 1] = z[k - 1] / r(k, k);
      const double t = -z[k - 1];
      for (int i = 1; i <= k - 1; ++i) z[i - 1] = z[i - 1] + t * r(i, k);
    }
  };
  solve_r(nullptr);
  unit();
  double ynorm = 1.0;
  for (int j = 1; j <= n; ++j) {
    double d = 0.0;
    for (int i = 1; i <= j - 1; ++i) d = d + r(i, j) * z[i - 1];
    z[j - 1] = z[j - 1] - d;
    if (std::abs(z[j - 1]) > r(j, j)) {
      const double f = r(j, j) / std::abs(z[j - 1]);
      rescale(f);
      ynorm = f * ynorm;
    }
    z[j - 1] = z[j - 1] / r(j, j);
  }
  ynorm = unit() * ynorm;
  solve_r(&ynorm);
  ynorm = unit() * ynorm;
  return anorm != 0.0 ? ynorm / anorm : 0.0;
}

// R -> R^-1 -> R^-1 R^-T in place, upper triangle.
inline void plain_inverse(Dense& a) {
  const int n = a.n;
  for (int k = 1; k <= n; ++k) {
    a(k, k) = 1.0 / a(k, k);
    const double t = -a(k, k);
    for (int i = 1; i <= k - 1; ++i) a(i, k) = t * a(i, k);
    for (int j = k + 1; j <= n; ++j) {
      const double u = a(k, j);
      a(k, j) = 0.0;
      for (int i = 1; i <= k; ++i) a(i, j) = a(i, j) + u * a(i, k);
    }
  }
  for (int j = 1; j <= n; ++j) {
    for (int k = 1; k <= j - 1; ++k) {
      const double t = a(k, j);
      for (int i = 1; i <= k; ++i) a(i, k) = a(i, k) + t * a(i, j);
    }
    const double t = a(j, j);
    for (int i = 1; i <= j; ++i) a(i, j) = t * a(i, j);
  }
}

}  // namespace lumband::test
