// The inverse of the factor and the product R^-1 R^-T in square tiles. The
// panels before them (one panel of columns at a time, each cut into eight
// blocks) kept at most eight threads busy and left them waiting at every
// panel: at order 709 the two steps took 7.5 ms on fifteen threads against
// 10 on one. Here a copy of the triangle the step reads lets every tile be
// written where it lies without another reading it, so that
//   R -> S = R^-1   is one chain of tiles per row of tiles (a tile needs the
//                   tiles left of it in its row) and
//   S -> S S^T      is one independent block per tile,
// and all of them run at once. The tiles depend on n alone, so every sum is
// the same whichever threads run them (the order of the sums differs from
// the unblocked steps, by rounding only: tests/linalg bounds it).
#include <algorithm>
#include <cstddef>
#include <memory>

#include "linalg/cholesky_blas.hpp"
#include "linalg/cholesky_panels.hpp"

namespace lumband::cholesky {

namespace {

constexpr double one = 1.0;
constexpr double minus_one = -1.0;

MatView tile_at(MatView a, int i, int j) { return {&a(i, j), a.ld}; }

// The upper triangle of the leading n x n block of a into c (leading
// dimension n), blocks of columns on the executor.
std::unique_ptr<double[]> copy_upper(MatView a, int n, const BlockExecutor* ex) {
  std::unique_ptr<double[]> c(new double[static_cast<std::size_t>(n) * n]);
  const Cut cols{1, n, 64};
  auto copy = [&](int blk) {
    const int j0 = cols.start(blk);
    for (int j = j0; j < j0 + cols.size(blk); ++j)
      std::copy(a.col(j), a.col(j) + j, c.get() + static_cast<std::ptrdiff_t>(j - 1) * n);
  };
  for_blocks(ex, cols.count(), copy);
  return c;
}

}  // namespace

int tile_size(int /*n*/) { return 48; }

// From S R = I: S_JJ = R_JJ^-1 and, for I < J,
//   S_IJ = -(S_II R_IJ + sum over I < K < J of S_IK R_KJ) S_JJ,
// which needs S only in row I left of J (and S_JJ). The diagonal tiles are
// inverted first, side by side; then each row of tiles runs left to right on
// its own, reading R from the copy.
void invert_tiles(MatView a, int n, const BlockExecutor* ex) {
  const int lda = a.ld;
  const Cut tiles{1, n, tile_size(n)};
  const int t = tiles.count();
  auto diag = [&](int blk) { invert_steps(tile_at(a, tiles.start(blk), tiles.start(blk)), tiles.size(blk)); };
  // R off the diagonal, as it was: the rows above write S over it.
  const std::unique_ptr<double[]> r = copy_upper(a, n, ex);
  for_blocks(ex, t, diag);
  int ldr = n;
  // The rows with the longest chains first.
  auto row = [&](int blk) {
    const int i0 = tiles.start(blk);
    int ib = tiles.size(blk);
    for (int tj = blk + 1; tj < t; ++tj) {
      const int j0 = tiles.start(tj);
      int jb = tiles.size(tj);
      double* sij = &a(i0, j0);
      // S_II R_IJ, in place of R_IJ, which no other row reads from a,
      dtrmm_("L", "U", "N", "N", &ib, &jb, &one, &a(i0, i0), &lda, sij, &lda, 1, 1, 1, 1);
      // plus S_IK R_KJ over the tiles between, S from this row, R from the copy,
      int k = j0 - (i0 + ib);
      if (k > 0)
        dgemm_("N", "N", &ib, &jb, &k, &one, &a(i0, i0 + ib), &lda, &r[(i0 + ib - 1) + static_cast<std::ptrdiff_t>(j0 - 1) * ldr],
               &ldr, &one, sij, &lda, 1, 1);
      // times -S_JJ.
      dtrmm_("R", "U", "N", "N", &ib, &jb, &minus_one, &a(j0, j0), &lda, sij, &lda, 1, 1, 1, 1);
    }
  };
  for_blocks(ex, t - 1, row);
}

// W = S S^T, upper triangle: for I <= J, W_IJ = S_IJ S_JJ^T + S_IT S_JT^T
// with T the tiles right of J, which reads S only. From a copy of S every
// tile is its own block: W_IJ from S_IJ in place by a triangular product,
// the diagonal tile W_JJ = S_JJ S_JJ^T by the unblocked steps on the tile
// alone, then the rest from the copy.
void product_tiles(MatView a, int n, const BlockExecutor* ex) {
  const int lda = a.ld;
  const Cut tiles{1, n, tile_size(n)};
  const int t = tiles.count();
  const std::unique_ptr<double[]> s = copy_upper(a, n, ex);
  int lds = n;
  auto at = [&](int i, int j) { return &s[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * lds]; };
  // Block b is the tile (I, J) with I <= J, the tiles of column 0 first:
  // they take the longest sums.
  auto tile = [&](int blk) {
    int tj = 0;
    while (blk > tj) {
      blk -= tj + 1;
      ++tj;
    }
    // Column tj holds tiles 0 ... tj; blk is the row among them.
    const int ti = blk;
    const int i0 = tiles.start(ti), j0 = tiles.start(tj);
    int ib = tiles.size(ti), jb = tiles.size(tj);
    const int j1 = j0 + jb - 1;
    int rest = n - j1;
    double* wij = &a(i0, j0);
    if (ti == tj) {
      product_steps(tile_at(a, j0, j0), jb);
      if (rest > 0) dsyrk_("U", "N", &jb, &rest, &one, at(j0, j1 + 1), &lds, &one, wij, &lda, 1, 1);
      return;
    }
    dtrmm_("R", "U", "T", "N", &ib, &jb, &one, at(j0, j0), &lds, wij, &lda, 1, 1, 1, 1);
    if (rest > 0)
      dgemm_("N", "T", &ib, &jb, &rest, &one, at(i0, j1 + 1), &lds, at(j0, j1 + 1), &lds, &one, wij, &lda, 1, 1);
  };
  for_blocks(ex, t * (t + 1) / 2, tile);
}

}  // namespace lumband::cholesky
