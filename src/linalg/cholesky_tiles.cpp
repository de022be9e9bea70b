// The Cholesky factorisation, the inverse of the factor and the product
// R^-1 R^-T in square tiles of 48, every O(n^3) operation a level-3 call on
// tiles. Panels of a few blocks each would keep only that many threads busy
// and hold them all at every panel; tiles give every thread work at each
// step. Here
//   A -> R          is right-looking: a step factors one diagonal tile,
//                   solves the tiles right of it and updates every tile
//                   below that row at once;
//   R -> S = R^-1   is one chain of tiles per row of tiles (a tile needs
//                   only the tiles left of it in its row), and
//   S -> S S^T      is one independent block per tile,
// the last two from a copy of the triangle they read, so that every tile is
// written where it lies while no other block reads it there. The tiles
// depend on n alone, so every sum is the same whichever threads run them
// (the order of the sums differs from the unblocked steps, by rounding
// only: tests/linalg bounds it).
#include <algorithm>
#include <cstddef>
#include <memory>

#include "linalg/cholesky_blas.hpp"
#include "linalg/cholesky_tiles.hpp"

#include "linalg/cholesky.hpp"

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

// From order 400 (cholesky_blas_from) on: below it the stage takes a few
// milliseconds and no BLAS buffers, so that a small run stays small in
// memory. Tiles of 48: large enough for the BLAS to run at speed, small
// enough for many tiles a step (the sizes tried: bench/linalg/README.md).
bool use_tiles(int n) { return n >= cholesky_blas_from; }
int tile_size(int /*n*/) { return 48; }

namespace {

// Tile (I, J), I <= J, of the tiles ... t - 1 above and on the diagonal
// from `first` on, from its number among them, column by column.
struct TilePair {
  int i, j;
};
TilePair tile_pair(int blk, int first) {
  int j = 0;
  while (blk > j) {
    blk -= j + 1;
    ++j;
  }
  return {first + blk, first + j};
}

}  // namespace

// Right-looking: tile K is factored by the unblocked steps, the tiles right
// of it in its row solved with it, and every tile below that row and above
// the diagonal takes that row's part of its dot products; then tile K + 1.
// The factor of tile K + 1 runs in the update of step K, as soon as its own
// tile is updated, beside the updates of the other tiles. A failing pivot
// at column k leaves what the unblocked steps would: the columns before k
// and the rows above the diagonal of column k are final, a(k, k) and the
// columns after it are put back from the copy of A.
int factor_tiles(MatView a, int n, const BlockExecutor* ex) {
  const int lda = a.ld;
  const Cut tiles{1, n, tile_size(n)};
  const int t = tiles.count();
  const std::unique_ptr<double[]> original = copy_upper(a, n, ex);
  int info = factor_steps(tile_at(a, 1, 1), tiles.size(0));
  int failed_tile = 0;
  for (int tk = 0; tk < t - 1 && info == 0; ++tk) {
    const int k0 = tiles.start(tk);
    int kb = tiles.size(tk);
    const int rest = t - tk - 1;
    // R_KJ = R_KK^-T A_KJ for the tiles right of K.
    auto solve = [&](int blk) {
      const int j0 = tiles.start(tk + 1 + blk);
      int jb = tiles.size(tk + 1 + blk);
      dtrsm_("L", "U", "T", "N", &kb, &jb, &one, &a(k0, k0), &lda, &a(k0, j0), &lda, 1, 1, 1, 1);
    };
    for_blocks(ex, rest, solve);
    // A_IJ - R_KI^T R_KJ below row K; block 0 is tile K + 1 itself, which
    // then factors.
    int next_info = 0;
    auto update = [&](int blk) {
      const TilePair p = tile_pair(blk, tk + 1);
      const int i0 = tiles.start(p.i), j0 = tiles.start(p.j);
      int ib = tiles.size(p.i), jb = tiles.size(p.j);
      if (p.i == p.j) {
        dsyrk_("U", "T", &jb, &kb, &minus_one, &a(k0, j0), &lda, &one, &a(j0, j0), &lda, 1, 1);
        if (p.j == tk + 1) next_info = factor_steps(tile_at(a, j0, j0), jb);
        return;
      }
      dgemm_("T", "N", &ib, &jb, &kb, &minus_one, &a(k0, i0), &lda, &a(k0, j0), &lda, &one, &a(i0, j0), &lda, 1,
             1);
    };
    for_blocks(ex, rest * (rest + 1) / 2, update);
    info = next_info;
    failed_tile = tk + 1;
  }
  if (info == 0) return 0;
  const int k = tiles.start(failed_tile) + info - 1;
  const double* orig = original.get();
  auto put_back = [&](int j) { std::copy(orig + static_cast<std::ptrdiff_t>(j - 1) * n, orig + static_cast<std::ptrdiff_t>(j - 1) * n + j, a.col(j)); };
  for (int j = k + 1; j <= n; ++j) put_back(j);
  a(k, k) = orig[(k - 1) + static_cast<std::ptrdiff_t>(k - 1) * n];
  return k;
}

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
  // The tiles of column 0 first: they take the longest sums.
  auto tile = [&](int blk) {
    const TilePair p = tile_pair(blk, 0);
    const int ti = p.i, tj = p.j;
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
