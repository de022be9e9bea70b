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

int blocks_of(int m, int width) { return (m + width - 1) / width; }

// Runs body(b) for every block, on the executor's threads or in turn.
template <class Body>
void for_each_block(const BlockExecutor* ex, int nblocks, Body& body) {
  auto call = [](void* arg, int b) { (*static_cast<Body*>(arg))(b); };
  if (ex)
    ex->run(ex->ctx, nblocks, call, &body);
  else
    for (int b = 0; b < nblocks; ++b) call(&body, b);
}

// The tiles of the lower triangle of a leading block of order m: column
// block J (columns j0 .. j1, `width` wide, the last narrower) is its
// diagonal block, tile (J, 0), and the strip below it in pieces of four
// times the width in rows, tiles (J, 1), (J, 2), ... Column blocks alone
// would leave the first block, the tallest, a tenth of the work and the
// threads idle behind it; tiles of about equal size keep every thread busy.
// Within a tile the two products of a piece of the strip (A u_J down it,
// A^T u up it) take `width` rows at a time: 512 kB at a width of 256, which
// the second product finds in the core's own cache.
constexpr int strips_a_tile = 4;

struct Tile {
  int j0, j1;  // columns
  int r0, r1;  // rows; the diagonal block when c == 0
  int c;
};

struct Tiles {
  int m, width, nblocks, count;
  Tiles(int m_, int width_) : m(m_), width(width_), nblocks(blocks_of(m_, width_)), count(0) {
    for (int J = 0; J < nblocks; ++J) count += per_block(J);
  }
  int below(int J) const { return m - std::min(m, (J + 1) * width); }
  int rows() const { return strips_a_tile * width; }
  int per_block(int J) const { return 1 + (below(J) + rows() - 1) / rows(); }
  // The first tile of block J.
  int first(int J) const {
    int t = 0;
    for (int K = 0; K < J; ++K) t += per_block(K);
    return t;
  }
  Tile operator[](int t) const {
    int J = 0;
    while (t >= per_block(J)) t -= per_block(J), ++J;
    const int j0 = J * width + 1, j1 = std::min(m, j0 + width - 1);
    if (t == 0) return {j0, j1, j0, j1, 0};
    const int r0 = j1 + 1 + (t - 1) * rows();
    return {j0, j1, r0, std::min(m, r0 + rows() - 1), t};
  }
};

// Doubles of the cut product's work for a block of order n: a column of n
// per column block (the products down the strips) and `width` per tile (the
// products up them).
long cut_workspace(int n, int width) {
  const Tiles tiles(n, width);
  return static_cast<long>(tiles.nblocks) * n + static_cast<long>(tiles.count) * width;
}

// p <- A0 u as the cut gives it. Tile (J, 0) forms A(J, J) u_J in rows J of
// the column `down` of its block; a tile of the strip forms A(R, J) u_J in
// its rows R of that column and A(R, J)^T u_R in a column `up` of its own.
// Then p(r), r in block K, is the sum over J <= K of down_J(r), in
// increasing J, and then of up of the tiles below block K, in order. Every
// element of the lower triangle is read once, by its tile.
void symmetric_product_cut(const double* a_, int ld, int l, const double* u, double* p, int width,
                           double* partial, const BlockExecutor* ex) {
  const ConstMatView a(a_, ld);
  const Tiles tiles(l, width);
  double* const down = partial;                                           // ld l, a column a block
  double* const up = partial + static_cast<std::ptrdiff_t>(tiles.nblocks) * l;  // width a tile
  auto body = [&](int t) {
    const Tile x = tiles[t];
    const int w = x.j1 - x.j0 + 1;
    double* y = down + static_cast<std::ptrdiff_t>((x.j0 - 1) / width) * l;  // y[r - 1]: row r
    if (x.c == 0) {
      dsymv_("L", &w, &one, &a(x.j0, x.j0), &ld, u + (x.j0 - 1), &unit, &zero, y + (x.j0 - 1), &unit, 1);
      return;
    }
    double* z = up + static_cast<std::ptrdiff_t>(t) * width;
    for (int r0 = x.r0; r0 <= x.r1; r0 += width) {
      const int mr = std::min(width, x.r1 - r0 + 1);
      const double* beta = r0 == x.r0 ? &zero : &one;
      dgemv_("N", &mr, &w, &one, &a(r0, x.j0), &ld, u + (x.j0 - 1), &unit, &zero, y + (r0 - 1), &unit, 1);
      dgemv_("T", &mr, &w, &one, &a(r0, x.j0), &ld, u + (r0 - 1), &unit, beta, z, &unit, 1);
    }
  };
  for_each_block(ex, tiles.count, body);
  for (int r = 0; r < l; ++r) p[r] = down[r];
  for (int J = 1; J < tiles.nblocks; ++J) {
    const double* __restrict y = down + static_cast<std::ptrdiff_t>(J) * l;
    double* __restrict q = p;
    for (int r = J * width; r < l; ++r) q[r] = q[r] + y[r];
  }
  for (int K = 0; K < tiles.nblocks; ++K) {
    const int t0 = tiles.first(K), k0 = K * width, w = std::min(l, k0 + width) - k0;
    for (int t = t0 + 1; t < t0 + tiles.per_block(K); ++t) {
      const double* __restrict z = up + static_cast<std::ptrdiff_t>(t) * width;
      double* __restrict q = p + k0;
      for (int r = 0; r < w; ++r) q[r] = q[r] + z[r];
    }
  }
}

// The leading block of order m less U Q^T + Q U^T (lower triangle), by
// tiles: a diagonal block by the rank-2k kernel, a tile of a strip by two
// products. Each tile writes only its own elements.
void rank2k_update_cut(double* a_, int ld, int m, int nb, const double* U, const double* Q, int ldu, int width,
                       const BlockExecutor* ex) {
  const MatView a{a_, ld};
  const Tiles tiles(m, width);
  auto body = [&](int t) {
    const Tile x = tiles[t];
    const int w = x.j1 - x.j0 + 1, rows = x.r1 - x.r0 + 1;
    if (x.c == 0) {
      dsyr2k_("L", "N", &w, &nb, &minus_one, U + (x.j0 - 1), &ldu, Q + (x.j0 - 1), &ldu, &one, &a(x.j0, x.j0), &ld,
              1, 1);
      return;
    }
    dgemm_("N", "T", &rows, &w, &nb, &minus_one, U + (x.r0 - 1), &ldu, Q + (x.j0 - 1), &ldu, &one, &a(x.r0, x.j0),
           &ld, 1, 1);
    dgemm_("N", "T", &rows, &w, &nb, &minus_one, Q + (x.r0 - 1), &ldu, U + (x.j0 - 1), &ldu, &one, &a(x.r0, x.j0),
           &ld, 1, 1);
  };
  for_each_block(ex, tiles.count, body);
}

}  // namespace

long panel_workspace(int n, int nb, int cut_width) {
  return 2L * n * nb + nb + (cut_width > 0 ? cut_workspace(n, cut_width) : 0L);
}

int reduce_in_panels(double* a_, int ld, int n, int stop, int nb, Keep keep, double* d_,
                     double* e_, double* e2_, double* work, PanelCut cut) {
  MatView a{a_, ld};
  Vec d{d_}, e{e_}, e2{e2_};
  // The panel's vectors, column c for its c-th step; rows 1 .. l of that step.
  MatView U{work, n}, Q{work + static_cast<std::ptrdiff_t>(n) * nb, n};
  double* t = work + 2L * n * nb;  // nb doubles: U^T u or Q^T u
  double* partial = t + nb;        // the cut's partial products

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
      if (cut.width > 0)
        symmetric_product_cut(a_, ld, l, u.p, p.p, cut.width, partial, cut.executor);
      else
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
    if (cut.width > 0)
      rank2k_update_cut(a_, ld, m, nb, U.p, Q.p, n, cut.width, cut.executor);
    else
      dsyr2k_("L", "N", &m, &nb, &minus_one, U.p, &n, Q.p, &n, &one, a_, &ld, 1, 1);
    top = m;
  }
  return top;
}

}  // namespace lumband::detail
