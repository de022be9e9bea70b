// The rational QL variant: the eigenvalues of a symmetric tridiagonal matrix
// from its diagonal and its squared subdiagonal, with no square root in the
// sweep; and epslon, the rounding scale its convergence test uses.
#include <cmath>

#include "linalg/eigen.hpp"
#include "linalg/eigen_common.hpp"
#include "linalg/vec.hpp"

namespace lumband {

using detail::max_ql_iterations;
using detail::sign;

double epslon(double x) {
  // 4/3 is not representable in binary; 3 (4/3 - 1) - 1 leaves exactly the
  // spacing of the floating-point numbers just above 1.
  const double a = 4.0 / 3.0;
  const double b = a - 1.0;
  const double c = b + b + b;
  const double eps = std::abs(c - 1.0);
  return eps * std::abs(x);
}

void tqlrat(int n, double* d_, double* e2_, int& ierr) {
  ierr = 0;
  if (n <= 1) return;
  Vec d{d_}, e2{e2_};

  // Renumber so that e2(i) couples i and i + 1.
  for (int i = 2; i <= n; ++i) e2(i - 1) = e2(i);
  e2(n) = 0.0;

  double f = 0.0;     // accumulated shift
  double tst1 = 0.0;  // largest |d(l)| + |e(l)| so far
  double tol2 = 0.0;  // squared subdiagonals up to (rounding error of tst1)^2 are negligible
  for (int l = 1; l <= n; ++l) {
    int j = 0;
    const double h0 = std::abs(d(l)) + std::sqrt(e2(l));
    if (tst1 < h0) {
      tst1 = h0;
      const double b = epslon(tst1);
      tol2 = b * b;
    }

    int m = l;
    while (m < n && !(e2(m) <= tol2)) ++m;

    if (m != l) {
      for (;;) {
        if (j == max_ql_iterations) {
          ierr = l;
          return;
        }
        ++j;

        // Shift from the leading 2 x 2 block, as in the QL method with roots.
        const double el = std::sqrt(e2(l));
        const double g0 = d(l);
        const double p = (d(l + 1) - g0) / (2.0 * el);
        const double r = pythag(p, 1.0);
        d(l) = el / (p + sign(r, p));
        d(l + 1) = el * (p + sign(r, p));
        const double h = g0 - d(l);
        for (int i = l + 2; i <= n; ++i) d(i) = d(i) - h;
        f = f + h;

        // Root-free QL sweep. With the rotation (c, s) of each step and p the
        // element it annihilates against, gamma = c p is carried instead of p,
        // and only c^2, s^2, p^2 and the squared subdiagonal appear:
        //   gamma' = c^2 d(i) - s^2 gamma,  d(i+1) <- gamma + d(i) - gamma',
        //   p'^2 = gamma'^2 / c^2 (or c_old^2 e(i)^2 when c = 0).
        double gam = d(m);
        double p2 = gam * gam;
        double c2 = 1.0;
        double s2 = 0.0;
        for (int i = m - 1; i >= l; --i) {
          const double bb = e2(i);
          const double r2 = p2 + bb;
          e2(i + 1) = s2 * r2;
          const double c2old = c2;
          c2 = p2 / r2;
          s2 = bb / r2;
          const double gold = gam;
          gam = c2 * d(i) - s2 * gold;
          d(i + 1) = gold + d(i) - gam;
          if (c2 != 0.0) {
            p2 = gam * gam / c2;
          } else {
            p2 = c2old * bb;
          }
        }
        e2(l) = s2 * p2;
        d(l) = gam;
        if (e2(l) <= tol2) break;
      }
    }

    detail::insert_ascending(d, l, d(l) + f);
  }
}

}  // namespace lumband
