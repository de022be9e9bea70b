#pragma once
// The orthogonal Q of tred2 multiplied out from its Householder vectors,
// block by block with the system BLAS. Used by tred2 only.

namespace lumband::detail {

// Doubles of workspace accumulate_reflections needs for order n.
long accumulation_workspace(int n, int nb);

// z holds what the reduction of tred2 leaves: the Householder vector u of
// step i in column i, rows 1 .. i - 1, its h = |u|^2 / 2 in d(i) (0 where
// the step had nothing to annihilate), the diagonal of T on the diagonal and
// zeros below it. Builds Q = P(n) ... P(2), P(i) = I - u u^T / h, in z and
// parks the diagonal of T in row n, columns 1 .. n - 1; d is spent. The
// first steps, while the block is of order below `from`, run one reflection
// at a time (no workspace needed if that is all of them); then nb
// reflections at a time.
void accumulate_reflections(double* z, int ld, int n, double* d, int nb, int from, double* work);

}  // namespace lumband::detail
