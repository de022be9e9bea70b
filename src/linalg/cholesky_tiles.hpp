#pragma once
// The Cholesky routines on BLAS level 3 (internal to this folder): the
// factorisation, the inverse of the factor and the product R^-1 R^-T in
// square tiles, with the unblocked steps on the diagonal tiles. Every
// routine works on the leading n x n block of a view, upper triangle only.

#include <algorithm>

#include "linalg/block_executor.hpp"
#include "linalg/view.hpp"

namespace lumband::cholesky {

// Runs f(b) for b = 0 ... count - 1: on the executor when there is one and
// more than one block, else here in order.
template <class F>
void for_blocks(const BlockExecutor* ex, int count, F& f) {
  if (ex == nullptr || count <= 1) {
    for (int b = 0; b < count; ++b) f(b);
    return;
  }
  ex->run(ex->ctx, count, [](void* arg, int b) { (*static_cast<F*>(arg))(b); }, &f);
}

// The blocks of size step that cut first ... first + len - 1.
struct Cut {
  int first, len, step;
  int count() const { return (len + step - 1) / step; }
  int start(int b) const { return first + b * step; }
  int size(int b) const { return std::min(step, len - b * step); }
};

// Rows of one band of the 1-norm's column sums: about 64 n operations a
// band, 16 bands at order 1000, one below order 65.
constexpr int norm_rows = 64;

// Below this order the unblocked steps run alone: the tiles gain nothing.
bool use_tiles(int n);
// The tiles are square, of this size (the last one shorter). It depends on
// n alone, so the BLAS calls, and with them every sum, are the same
// whatever runs the blocks.
int tile_size(int n);

// The unblocked steps (cholesky.cpp), exactly as the column-by-column
// algorithm writes them.
int factor_steps(MatView a, int n);    // A -> R; returns info
void invert_steps(MatView a, int n);   // R -> R^-1
void product_steps(MatView a, int n);  // S -> S S^T (upper triangle)

// A -> R in tiles, with a copy of A (n x n) for the time of the call;
// returns info, the matrix left as the unblocked steps leave it.
int factor_tiles(MatView a, int n, const BlockExecutor* ex);
// R -> R^-1 in tiles, with a copy of R likewise.
void invert_tiles(MatView a, int n, const BlockExecutor* ex);
// S -> S S^T (upper triangle) in tiles, with a copy of S likewise.
void product_tiles(MatView a, int n, const BlockExecutor* ex);

}  // namespace lumband::cholesky
