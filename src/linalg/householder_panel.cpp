// The blocked Householder reduction. Step i of the reduction replaces the
// leading block A of order l = i - 1 by P A P = A - u q^T - q u^T, with
// P = I - u u^T / h and q = A u / h - (u^T A u / 2h^2) u. Within a panel the
// block is left as it stood before the panel (A0) and the updates of the
// panel's earlier steps are carried as the columns of U and Q, so that
//   A = A0 - U Q^T - Q U^T.
// A step then needs only
//   row i of A  = row i of A0 - Q U(i, .)^T - U Q(i, .)^T       (O(i k))
//   A u         = A0 u - U (Q^T u) - Q (U^T u)                  (O(l^2))
// and once the panel is done the leading block below it takes all its
// updates in one rank-2k call of the system BLAS, which runs near the
// arithmetic peak, where the unblocked steps stream the whole block through
// the cache twice per step. The sums are taken in another order than the
// unblocked steps take them, so the results differ from theirs by rounding
// only (tests/linalg bounds the difference).
#include "linalg/householder_panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "linalg/blas.hpp"
#include "linalg/eigen_common.hpp"
#include "linalg/vec.hpp"
#include "linalg/view.hpp"

namespace lumband::detail {

namespace {

constexpr int unit = 1;
constexpr double one = 1.0, minus_one = -1.0, zero = 0.0;

// y <- y - A x for the m x k matrix A; x read with stride incx.
void subtract_product(int m, int k, const double* A, int lda, const double* x, int incx,
                      double* y) {
  dgemv_("N", &m, &k, &minus_one, A, &lda, x, &incx, &one, y, &unit, 1);
}

// t <- A^T x for the m x k matrix A.
void transposed_product(int m, int k, const double* A, int lda, const double* x, double* t) {
  dgemv_("T", &m, &k, &one, A, &lda, x, &unit, &zero, t, &unit, 1);
}

// p <- A0 u on the lower triangle of the leading block of order l.
void symmetric_product(const double* a, int ld, int l, const double* u, double* p) {
  dsymv_("L", &l, &one, a, &ld, u, &unit, &zero, p, &unit, 1);
}

}  // namespace

long panel_workspace(int n, int nb) { return 2L * n * nb + nb; }

int reduce_in_panels(double* a_, int ld, int n, int stop, int nb, Keep keep, double* d_,
                     double* e_, double* e2_, double* work) {
  MatView a{a_, ld};
  Vec d{d_}, e{e_}, e2{e2_};
  // The panel's vectors, column c for its c-th step; rows 1 .. l of that step.
  MatView U{work, n}, Q{work + static_cast<std::ptrdiff_t>(n) * nb, n};
  double* t = work + 2L * n * nb;  // nb doubles: U^T u or Q^T u

  int top = n;  // the first row of the panel
  while (top - nb >= std::max(stop, 2)) {
    const int bottom = top - nb + 1;
    for (int i = top, k = 0; i >= bottom; --i, ++k) {
      const int l = i - 1;
      Vec u{U.col(k + 1)}, p{Q.col(k + 1)};

      // Row i of the current matrix, its diagonal included, into d(1 .. i).
      for (int j = 1; j <= i; ++j) d(j) = a(i, j);
      if (k > 0) {
        subtract_product(i, k, Q.p, n, &U(i, 1), n, d_);
        subtract_product(i, k, U.p, n, &Q(i, 1), n, d_);
      }
      const double diagonal = d(i);

      double scale = 0.0;
      for (int j = 1; j <= l; ++j) scale = scale + std::abs(d(j));
      if (scale == 0.0) {
        // The row is already reduced: P = I, nothing to carry.
        for (int j = 1; j <= l; ++j) u(j) = p(j) = 0.0;
        if (keep == Keep::values) {
          e(i) = 0.0;
          e2(i) = 0.0;
          for (int j = 1; j <= l; ++j) a(i, j) = 0.0;
        } else {
          e(i) = d(l);
          a(i, i) = diagonal;
          d(i) = 0.0;
          for (int j = 1; j <= l; ++j) a(j, i) = a(i, j) = 0.0;
        }
        continue;
      }

      // u = x - g e_l of the row x scaled by its 1-norm (no square can
      // overflow), h = |u|^2 / 2.
      double sigma = 0.0;
      for (int j = 1; j <= l; ++j) {
        u(j) = d(j) / scale;
        sigma = sigma + u(j) * u(j);
      }
      double f = u(l);
      const double g = -sign(std::sqrt(sigma), f);
      const double h = sigma - f * g;
      u(l) = f - g;

      // p = A u, then q = p / h - (u.p / 2h^2) u.
      symmetric_product(a_, ld, l, u.p, p.p);
      if (k > 0) {
        transposed_product(l, k, Q.p, n, u.p, t);
        subtract_product(l, k, U.p, n, t, 1, p.p);
        transposed_product(l, k, U.p, n, u.p, t);
        subtract_product(l, k, Q.p, n, t, 1, p.p);
      }
      to_update_vector(p, u, l, h);

      e(i) = scale * g;
      if (keep == Keep::values) {
        e2(i) = scale * scale * sigma;
        for (int j = 1; j <= l; ++j) a(i, j) = u(j) * scale;
      } else {
        a(i, i) = diagonal;
        d(i) = h;
        for (int j = 1; j <= l; ++j) {
          a(j, i) = u(j);
          a(i, j) = 0.0;
        }
      }
    }

    // The leading block below the panel takes the panel's nb updates at once.
    const int m = bottom - 1;
    dsyr2k_("L", "N", &m, &nb, &minus_one, U.p, &n, Q.p, &n, &one, a_, &ld, 1, 1);
    top = m;
  }
  return top;
}

}  // namespace lumband::detail
