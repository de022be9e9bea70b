// The QL iteration with implicit shifts on a symmetric tridiagonal matrix:
// tql1 (values only) and tql2 (values and the rotations applied to the
// columns of z), and pythag. Indices count from 1 as in the mathematics.
#include <algorithm>
#include <cmath>
#include <optional>

#include "linalg/eigen.hpp"
#include "linalg/eigen_common.hpp"
#include "linalg/ql_rotations.hpp"
#include "linalg/vec.hpp"
#include "linalg/view.hpp"

namespace lumband {

namespace {

using detail::max_ql_iterations;
using detail::RotationLog;
using detail::sign;

// The QL iteration shared by tql1 and tql2. z == nullptr: eigenvalues only,
// each converged value inserted into the ascending list d(1..l); otherwise the
// rotations are applied to the columns of z and the values are sorted at the
// end together with the columns.
void ql_implicit(int nm, int n, double* d_, double* e_, double* z_, int& ierr) {
  ierr = 0;
  if (n <= 1) return;
  Vec d{d_}, e{e_};
  MatView z{z_, nm};

  // Renumber the subdiagonal so that e(i) couples i and i + 1.
  for (int i = 2; i <= n; ++i) e(i - 1) = e(i);
  e(n) = 0.0;

  // With vectors, the rotations wait in a log and reach z many sweeps at a
  // time; z is up to date whenever this function returns.
  std::optional<RotationLog> log;
  if (z_ != nullptr) log.emplace(n);

  double f = 0.0;     // accumulated shift
  double tst1 = 0.0;  // largest |d(l)| + |e(l)| so far: the scale of "negligible"
  for (int l = 1; l <= n; ++l) {
    int j = 0;
    double h = std::abs(d(l)) + std::abs(e(l));
    if (tst1 < h) tst1 = h;

    // First subdiagonal element from l upward that is negligible against tst1.
    // e(n) = 0 ends the search for finite data; the bound also ends it when
    // the matrix holds a NaN.
    int m = l;
    while (m < n && !(tst1 + std::abs(e(m)) == tst1)) ++m;

    if (m != l) {
      for (;;) {
        if (j == max_ql_iterations) {
          ierr = l;
          if (log) log->apply(z, n);
          return;
        }
        ++j;

        // Shift: the eigenvalue of the leading 2 x 2 block closer to d(l).
        const double g0 = d(l);
        double p = (d(l + 1) - g0) / (2.0 * e(l));
        double r = pythag(p, 1.0);
        d(l) = e(l) / (p + sign(r, p));
        d(l + 1) = e(l) * (p + sign(r, p));
        const double dl1 = d(l + 1);
        h = g0 - d(l);
        for (int i = l + 2; i <= n; ++i) d(i) = d(i) - h;
        f = f + h;

        // QL sweep from the bottom of the block up, chasing the bulge.
        p = d(m);
        double c = 1.0;
        double c2 = 1.0;
        double c3 = 1.0;
        const double el1 = e(l + 1);
        double s = 0.0;
        double s2 = 0.0;
        if (log) {
          log->reserve(z, n, m - l);
          log->begin_sweep(m);
        }
        for (int i = m - 1; i >= l; --i) {
          c3 = c2;
          c2 = c;
          s2 = s;
          const double g = c * e(i);
          h = c * p;
          r = pythag(p, e(i));
          e(i + 1) = s * r;
          s = e(i) / r;
          c = p / r;
          p = c * d(i) - s * g;
          d(i + 1) = h + s * (c * g + s * d(i));
          if (log) log->add(c, s);
        }
        p = -s * s2 * c3 * el1 * e(l) / dl1;
        e(l) = s * p;
        d(l) = c * p;
        if (!(tst1 + std::abs(e(l)) > tst1)) break;
      }
    }

    if (z_ != nullptr) {
      d(l) = d(l) + f;
    } else {
      detail::insert_ascending(d, l, d(l) + f);
    }
  }

  if (log) {
    log->apply(z, n);
    // Selection sort; on ties the first smallest value is taken.
    for (int i = 1; i <= n - 1; ++i) {
      int k = i;
      double p = d(i);
      for (int jj = i + 1; jj <= n; ++jj) {
        if (d(jj) < p) {
          k = jj;
          p = d(jj);
        }
      }
      if (k != i) {
        d(k) = d(i);
        d(i) = p;
        std::swap_ranges(z.col(i), z.col(i) + n, z.col(k));
      }
    }
  }
}

}  // namespace

double pythag(double a, double b) {
  const double x = std::abs(a), y = std::abs(b);
  if (std::isnan(x + y)) return x + y;
  const double p = std::max(x, y);
  if (p == 0.0 || std::isinf(p)) return p;
  // p sqrt(1 + q^2) with q = min/max <= 1: only the ratio is squared, so
  // nothing overflows or underflows destructively. One square root in place
  // of the cubically converging iteration of the classical routine: each QL
  // rotation waits on this value, and the iteration's chain of six or more
  // dependent divisions was most of the cost of the values-only QL; the root
  // is also the more accurate of the two (under 2 units in the last place
  // against over 4).
  const double q = std::min(x, y) / p;
  return p * std::sqrt(1.0 + q * q);
}

void tql1(int n, double* d, double* e, int& ierr) { ql_implicit(n, n, d, e, nullptr, ierr); }

void tql2(int nm, int n, double* d, double* e, double* z, int& ierr) {
  ql_implicit(nm, n, d, e, z, ierr);
}

}  // namespace lumband
