// The Cholesky factorisation, the inverse of the factor and the product
// R^-1 R^-T in panels of nb columns. Each works left to right, one panel at a
// time, and takes from the columns before the panel only what they already
// hold in their final form, so a panel is finished when the loop leaves it
// and the columns after it are never touched before their turn. The O(n^3)
// work is in level-3 BLAS calls on the panel; the diagonal block of a panel
// takes the unblocked steps (directly, or in small panels of its own). The
// panel's calls are cut into blocks of columns or of rows whose bounds depend
// on n alone; each block writes its own part, so the blocks may run on any
// threads and the bits stay the same.
#include "linalg/cholesky_panels.hpp"

#include "linalg/cholesky.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "linalg/cholesky_blas.hpp"

namespace lumband::cholesky {

namespace {

constexpr double one = 1.0;
constexpr double minus_one = -1.0;

// The blocking of a diagonal block of order nb: panels of b.inner columns,
// each one block, on the calling thread.
Blocking inner_blocking(const Blocking& b) { return {b.inner, b.inner, b.inner, 0}; }

// The diagonal block at (j, j) of order jb, in small panels when it is large
// enough to gain from them, else by the unblocked steps.
MatView diagonal(MatView a, int j) { return {&a(j, j), a.ld}; }
bool inner_panels(const Blocking& b, int jb) { return b.inner > 0 && jb > b.inner; }

}  // namespace

// Measured on one core with Debian's serial BLIS (bench/linalg): from order
// 48 on, the panels (then one panel of inner panels) beat the unblocked
// steps, by 2.5 times at order 128. They start at cholesky_blas_from (400)
// all the same: below it the stage takes a few milliseconds and no BLAS
// buffers, so that a small run stays small in memory. With
// panels of 128 to 256 columns the serial time is the same within a few per
// cent at orders 709 and 1000; 192 columns in blocks of 24 give eight blocks
// per panel, one for each of eight threads, and diagonal blocks small enough
// not to hold the threads up for long; rows in blocks of 64 and inner panels
// of 32 columns were the best of 24 to 128 (within the noise of a shared
// machine).
bool use_panels(int n) { return n >= cholesky_blas_from; }

Blocking blocking(int /*n*/) { return {192, 24, 64, 32}; }

int factor_panels(MatView a, int n, const Blocking& b, const BlockExecutor* ex, double* keep) {
  const int lda = a.ld;
  for (int j0 = 1; j0 <= n; j0 += b.nb) {
    const int jb = std::min(b.nb, n - j0 + 1);
    const int j1 = j0 + jb - 1;
    int p = j0 - 1;  // the rows of R already known above the panel
    const Cut cols{j0, jb, b.width};

    // Rows 1 ... p of R in the panel from R^T X = A over those rows (the
    // unblocked steps' dot products for k < j0, all at once); first keep the
    // columns as they are.
    auto solve = [&](int blk) {
      const int c0 = cols.start(blk);
      int cb = cols.size(blk);
      if (keep != nullptr)
        for (int c = c0; c < c0 + cb; ++c)
          std::copy(a.col(c), a.col(c) + c, keep + static_cast<std::ptrdiff_t>(c - j0) * n);
      if (p > 0) dtrsm_("L", "U", "T", "N", &p, &cb, &one, a.col(1), &lda, a.col(c0), &lda, 1, 1, 1, 1);
    };
    for_blocks(ex, cols.count(), solve);

    // The diagonal block less those rows' part of its dot products: A_JJ - X^T X,
    // rows j0 ... c0 - 1 of a block by dgemm, its own triangle by dsyrk.
    if (p > 0) {
      auto update = [&](int blk) {
        const int c0 = cols.start(blk);
        int cb = cols.size(blk);
        int m = c0 - j0;
        if (m > 0)
          dgemm_("T", "N", &m, &cb, &p, &minus_one, a.col(j0), &lda, a.col(c0), &lda, &one, &a(j0, c0),
                 &lda, 1, 1);
        dsyrk_("U", "T", &cb, &p, &minus_one, a.col(c0), &lda, &one, &a(c0, c0), &lda, 1, 1);
      };
      for_blocks(ex, cols.count(), update);
    }

    const int info = inner_panels(b, jb) ? factor_panels(diagonal(a, j0), jb, inner_blocking(b), nullptr, nullptr)
                                         : factor_steps(diagonal(a, j0), jb);
    if (info != 0) {
      // The unblocked steps stop at column k with its rows above the diagonal
      // written and everything from a(k, k) on as it was; the panel has
      // already changed a(k, k) and the columns after it: put them back.
      const int k = p + info;
      if (keep != nullptr) {
        for (int c = k + 1; c <= j1; ++c) {
          const double* kept = keep + static_cast<std::ptrdiff_t>(c - j0) * n;
          std::copy(kept, kept + c, a.col(c));
        }
        a(k, k) = keep[(k - 1) + static_cast<std::ptrdiff_t>(k - j0) * n];
      }
      return k;
    }
  }
  return 0;
}

// From R S = I, panel by panel: S_JJ = R_JJ^-1 and S_PJ = -S_PP R_PJ S_JJ
// with P the columns before the panel, whose S is final. The diagonal blocks
// S_JJ need nothing but R_JJ: they are all inverted first, side by side.
void invert_panels(MatView a, int n, const Blocking& b, const BlockExecutor* ex) {
  const int lda = a.ld;
  const Cut panels{1, n, b.nb};
  auto diag = [&](int blk) {
    const int j0 = panels.start(blk), jb = panels.size(blk);
    if (inner_panels(b, jb))
      invert_panels(diagonal(a, j0), jb, inner_blocking(b), nullptr);
    else
      invert_steps(diagonal(a, j0), jb);
  };
  for_blocks(ex, panels.count(), diag);
  for (int j0 = 1 + b.nb; j0 <= n; j0 += b.nb) {
    int jb = std::min(b.nb, n - j0 + 1);
    int p = j0 - 1;
    // S_PP R_PJ, each block of the panel's columns on its own,
    const Cut cols{j0, jb, b.width};
    auto left = [&](int blk) {
      int cb = cols.size(blk);
      dtrmm_("L", "U", "N", "N", &p, &cb, &one, a.col(1), &lda, a.col(cols.start(blk)), &lda, 1, 1, 1, 1);
    };
    for_blocks(ex, cols.count(), left);
    // then times -S_JJ from the right, each block of rows on its own.
    const Cut rows{1, p, b.height};
    auto right = [&](int blk) {
      int rb = rows.size(blk);
      dtrmm_("R", "U", "N", "N", &rb, &jb, &minus_one, &a(j0, j0), &lda, &a(rows.start(blk), j0), &lda, 1, 1, 1,
             1);
    };
    for_blocks(ex, rows.count(), right);
  }
}

// W = S S^T, upper triangle, panel by panel: with P the columns before the
// panel K (already W) and T those after it (still S),
//   W_PK = S_PK S_KK^T + S_PT S_KT^T,  W_KK = S_KK S_KK^T + S_KT S_KT^T.
void product_panels(MatView a, int n, const Blocking& b, const BlockExecutor* ex) {
  const int lda = a.ld;
  // S_KK for the rows above the panel, so that the diagonal block can turn
  // into S_KK S_KK^T beside them.
  const std::unique_ptr<double[]> skk(new double[static_cast<std::size_t>(b.nb) * b.nb]);
  int ldk = b.nb;
  for (int k0 = 1; k0 <= n; k0 += b.nb) {
    int kb = std::min(b.nb, n - k0 + 1);
    const int k1 = k0 + kb - 1;
    int p = k0 - 1;
    int t = n - k1;
    for (int j = 1; j <= kb; ++j) std::copy(&a(k0, k0 + j - 1), &a(k0 + j, k0 + j - 1), &skk[(j - 1) * ldk]);

    // Block 0: the diagonal block, S_KK S_KK^T; blocks 1 ...: W_PK, each
    // block of rows on its own.
    const Cut rows{1, p, b.height};
    auto above = [&](int blk) {
      if (blk == 0) {
        if (inner_panels(b, kb))
          product_panels(diagonal(a, k0), kb, inner_blocking(b), nullptr);
        else
          product_steps(diagonal(a, k0), kb);
        return;
      }
      const int r0 = rows.start(blk - 1);
      int rb = rows.size(blk - 1);
      dtrmm_("R", "U", "T", "N", &rb, &kb, &one, skk.get(), &ldk, &a(r0, k0), &lda, 1, 1, 1, 1);
      if (t > 0)
        dgemm_("N", "T", &rb, &kb, &t, &one, &a(r0, k1 + 1), &lda, &a(k0, k1 + 1), &lda, &one, &a(r0, k0), &lda, 1,
               1);
    };
    for_blocks(ex, 1 + rows.count(), above);

    if (t > 0) {
      // + S_KT S_KT^T, each block of the panel's columns on its own: rows
      // k0 ... c0 - 1 by dgemm, the block's own triangle by dsyrk.
      const Cut cols{k0, kb, b.width};
      auto update = [&](int blk) {
        const int c0 = cols.start(blk);
        int cb = cols.size(blk);
        int m = c0 - k0;
        if (m > 0)
          dgemm_("N", "T", &m, &cb, &t, &one, &a(k0, k1 + 1), &lda, &a(c0, k1 + 1), &lda, &one, &a(k0, c0), &lda,
                 1, 1);
        dsyrk_("U", "N", &cb, &t, &one, &a(c0, k1 + 1), &lda, &one, &a(c0, c0), &lda, 1, 1);
      };
      for_blocks(ex, cols.count(), update);
    }
  }
}

}  // namespace lumband::cholesky
