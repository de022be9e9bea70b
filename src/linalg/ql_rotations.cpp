// The logged rotations of tql2 applied to z in row blocks (ql_rotations.hpp).
#include "linalg/ql_rotations.hpp"

#include <algorithm>
#include <cstddef>

#include "linalg/clones.hpp"
#include "linalg/lanes.hpp"

namespace lumband::detail {

namespace {

// Rows of z carried through all logged sweeps at once, copied side by side
// into a block of their own: the columns of z lie 8 ld bytes apart, so a
// sweep down the columns in place touches a new page at every rotation and
// the address translations, not the arithmetic, set the pace. Packed, the 24
// rows of the active columns (384 kB at order 2000) stay in the second-level
// cache from one sweep to the next, and their six vectors of four carry the
// upper column of the current pair in registers beside the two coefficients
// (the block sizes tried: bench/linalg/README.md).
constexpr int block_vectors = 6;
constexpr int block_rows = 4 * block_vectors;

// One sweep on the packed block, column j at block + (j - 1) block_rows:
// the upper column of the current pair is carried down the sweep, so each
// column is loaded and stored once.
LUMBAND_ALWAYS_INLINE void sweep_block(double* block, int top, int count, const double* c,
                                       const double* s) {
  double* col = block + static_cast<std::ptrdiff_t>(top - 1) * block_rows;
  v4 hi[block_vectors];
  for (int v = 0; v < block_vectors; ++v) hi[v] = load4(col + 4 * v);
  for (int t = 0; t < count; ++t) {
    double* lower = col - block_rows;
    // Written out here rather than by splat(): a helper taking the double by
    // value is lowered for the baseline before it is inlined, and its
    // broadcast costs two shuffles in the AVX2 variant where one load does.
    const double cc = c[t], ss = s[t];
    const v4 ct = {cc, cc, cc, cc}, st = {ss, ss, ss, ss};
    for (int v = 0; v < block_vectors; ++v) {
      const v4 lo = load4(lower + 4 * v);
      store4(col + 4 * v, st * lo + ct * hi[v]);
      hi[v] = ct * lo - st * hi[v];
    }
    col = lower;
  }
  for (int v = 0; v < block_vectors; ++v) store4(col + 4 * v, hi[v]);
}

// The hot loop of tql2, built in a baseline and an AVX2 variant: rows
// 1 .. n of z, block by block, through every logged sweep in order. The
// sweeps act on columns first .. last; tops count from first. Rows beyond n
// in the last block are zeros that are never written back.
LUMBAND_KERNEL_CLONES
void apply_sweeps(double* z, int ld, int n, int first, int last, int sweeps, const int* tops,
                  const int* counts, const double* c, const double* s, double* block) {
  const int width = last - first + 1;
  for (int k = 0; k < n; k += block_rows) {
    const int rows = std::min(block_rows, n - k);
    for (int j = 0; j < width; ++j) {
      const double* zj = z + k + static_cast<std::ptrdiff_t>(first - 1 + j) * ld;
      double* bj = block + static_cast<std::ptrdiff_t>(j) * block_rows;
      for (int r = 0; r < rows; ++r) bj[r] = zj[r];
      for (int r = rows; r < block_rows; ++r) bj[r] = 0.0;
    }
    const double* ck = c;
    const double* sk = s;
    for (int w = 0; w < sweeps; ++w) {
      sweep_block(block, tops[w], counts[w], ck, sk);
      ck += counts[w];
      sk += counts[w];
    }
    for (int j = 0; j < width; ++j) {
      double* zj = z + k + static_cast<std::ptrdiff_t>(first - 1 + j) * ld;
      const double* bj = block + static_cast<std::ptrdiff_t>(j) * block_rows;
      for (int r = 0; r < rows; ++r) zj[r] = bj[r];
    }
  }
}

// 32-byte alignment of the block, so that no load of four straddles a cache line.
double* align32(double* p) {
  while (!aligned32(p)) ++p;
  return p;
}

}  // namespace

RotationLog::RotationLog(int n)
    : capacity_(static_cast<long>(full_sweeps) * std::max(n, 1)),
      c_(std::make_unique<double[]>(capacity_)),
      s_(std::make_unique<double[]>(capacity_)),
      block_(std::make_unique<double[]>(static_cast<std::size_t>(block_rows) * std::max(n, 1) + 3)) {}

void RotationLog::reserve(MatView z, int n, int count) {
  if (used_ + count > capacity_) apply(z, n);
}

void RotationLog::begin_sweep(int top) {
  tops_.push_back(top);
  counts_.push_back(0);
}

void RotationLog::apply(MatView z, int n) {
  if (!tops_.empty()) {
    // The columns the logged sweeps reach.
    int first = n, last = 1;
    for (std::size_t w = 0; w < tops_.size(); ++w) {
      first = std::min(first, tops_[w] - counts_[w]);
      last = std::max(last, tops_[w]);
    }
    for (int& top : tops_) top -= first - 1;
    apply_sweeps(z.p, z.ld, n, first, last, static_cast<int>(tops_.size()), tops_.data(),
                 counts_.data(), c_.get(), s_.get(), align32(block_.get()));
  }
  tops_.clear();
  counts_.clear();
  used_ = 0;
}

}  // namespace lumband::detail
