#pragma once
// The blocked Householder reduction: the reflections of a panel of rows are
// found one after another from the matrix as it stood before the panel plus
// the panel's own corrections, and the rest of the matrix then receives all
// of them at once as one rank-2k update (system BLAS). Used by tred1 and
// tred2 only; their files say what each keeps of a reflection.
#include "linalg/block_executor.hpp"

namespace lumband::detail {

// What a reduction keeps of each reflection it finds.
enum class Keep {
  values,   // tred1: u times its scale in row i, d(i) the diagonal, e, e2
  vectors,  // tred2: u in column i above the diagonal, row i zeroed, the
            // diagonal in a(i, i), e, and d(i) = h
};

// How a reduction cuts the two O(n^3) parts of each panel, the product
// A0 u of every step and the rank-2k update after the panel: width 0 makes
// each one BLAS call; a width w cuts both into column blocks of w (the last
// one narrower), fixed by the order of the block alone, which the executor
// (nullptr: the calling thread) runs on any threads. Each block writes its
// own columns, or its own partial product, and the partial products are
// summed in block order, so the bits depend on w and never on the threads.
struct PanelCut {
  int width = 0;
  const BlockExecutor* executor = nullptr;
};

// Doubles of workspace reduce_in_panels needs for a matrix of order n (with
// the cut: the partial products, one column of n for each block).
long panel_workspace(int n, int nb, int cut_width = 0);

// Steps i = n, n - 1, ..., m + 1 of the reduction of the lower triangle of a
// (leading dimension ld), nb rows to a panel, as long as the block left below
// a panel is of order `stop` (at least 2) or more; returns m, the order of
// the block left, below stop + nb. On return that leading block is the
// partly reduced matrix (its diagonal included), ready for the unblocked
// steps. e2 is used only for Keep::values.
int reduce_in_panels(double* a, int ld, int n, int stop, int nb, Keep keep, double* d, double* e,
                     double* e2, double* work, PanelCut cut = {});

}  // namespace lumband::detail
