// The O(n^3) loops of the Householder reduction. They run down columns
// through hoisted, non-aliasing column pointers, four rows to a vector. Every
// expression is evaluated in the order written (-ffp-contract=off), and the
// vector lanes only ever carry independent sums (different rows, or different
// columns), never pieces of one sum: each result is the bit pattern the plain
// loops give, however the loops are blocked (tests/linalg compares the two
// bit for bit).
#include "linalg/householder_kernels.hpp"

#include <algorithm>
#include <cstddef>

#include "linalg/clones.hpp"
#include "linalg/lanes.hpp"

namespace lumband::detail {

namespace {

constexpr int width = 8;  // columns taken together by the dot-product tiles

// The dot products of eight columns with one vector u, four rows at a time.
// The products of a 4 x 8 tile with u(r .. r + 3) are transposed 4 x 4, so
// that each lane of the two accumulators carries the sum of one column (two
// independent chains of vector additions); every sum is still added row
// after row, as a plain loop down the column adds it.
class EightColumnDots {
 public:
  // Starts from the partial sums s[0 .. 7].
  LUMBAND_ALWAYS_INLINE explicit EightColumnDots(const double* s)
      : lo(load4(s)), hi(load4(s + 4)) {}
  // x[t]: rows r .. r + 3 of column t; uk: u(r .. r + 3).
  LUMBAND_ALWAYS_INLINE void add(const v4 (&x)[width], const v4& uk) {
    add_four(lo, x[0], x[1], x[2], x[3], uk);
    add_four(hi, x[4], x[5], x[6], x[7], uk);
  }
  LUMBAND_ALWAYS_INLINE void store(double* s) const {
    store4(s, lo);
    store4(s + 4, hi);
  }

 private:
  LUMBAND_ALWAYS_INLINE static void add_four(v4& g, const v4& x0, const v4& x1, const v4& x2,
                                             const v4& x3, const v4& uk) {
    v4 p0 = x0 * uk, p1 = x1 * uk, p2 = x2 * uk, p3 = x3 * uk;
    transpose4(p0, p1, p2, p3);  // p_s: the products of row r + s
    g = g + p0;
    g = g + p1;
    g = g + p2;
    g = g + p3;
  }

  v4 lo, hi;  // the sums of columns 0 .. 3 and 4 .. 7
};

// The pass of reduce_pass does up to two things to each element in turn:
//   update: the rank-2 update a(k,j) <- a(k,j) - up(j) q(k) - q(j) up(k) left
//           over from the previous Householder step (up read through a
//           stride: a row of the matrix, or a column);
//   times:  the symmetric product p <- A u of the current step, from the
//           updated element: column j gives every p(k), k > j, its row part
//           a(k,j) u(j), and p(j) its column part, a dot product started
//           from p(j) + a(j,j) u(j) (p(j) then holds all its row parts) and
//           added down the column.
// Done together, every element is loaded and stored once per step, instead
// of being read by the product and read and written again by the update.
// The block is walked in bands of rows: for the rows of one band, all the
// columns to its left in groups of eight, then the band's own triangle. A
// column's dot product is carried from band to band in p(j), still added row
// after row, and a row's p(k) receives its row parts column after column, so
// every sum keeps the order of the plain loops. The band also bounds the
// gathered slice of up, which is not contiguous.
constexpr int row_band = 512;  // a multiple of 8; the slice of up (4 kB) is kept on the stack

// Rows r0 .. r1 - 1 of the eight columns c0 .. c0 + 7, all below the
// diagonal. Four rows at a time: the 4 x 8 tile is updated in place, its
// dot products with u go to the tile of column sums, and the untransposed
// tile adds the row parts to p(r .. r + 3), column after column.
template <bool update, bool times>
LUMBAND_ALWAYS_INLINE void reduce_left_group(double* a, int ld, int c0, int r0, int r1,
                                             const double* __restrict u, double* __restrict p,
                                             const double* __restrict q, Strided up,
                                             const double* __restrict up_band) {
  double* __restrict c[width];
  double f[width] = {}, g[width] = {}, uc[width] = {}, qc[width] = {};
  for (int t = 0; t < width; ++t) {
    c[t] = a + static_cast<std::ptrdiff_t>(c0 + t) * ld;
    if constexpr (times) {
      f[t] = u[c0 + t];
      g[t] = p[c0 + t];
    }
    if constexpr (update) {
      uc[t] = up[c0 + t];
      qc[t] = q[c0 + t];
    }
  }
  // One row of the group, element by element.
  auto row = [&](int r) __attribute__((always_inline)) {
    double pr = times ? p[r] : 0.0;
    for (int t = 0; t < width; ++t) {
      double x = c[t][r];
      if constexpr (update) {
        x = x - uc[t] * q[r] - qc[t] * up_band[r - r0];
        c[t][r] = x;
      }
      if constexpr (times) {
        g[t] = g[t] + x * u[r];
        pr = pr + x * f[t];
      }
    }
    if constexpr (times) p[r] = pr;
  };
  int r = r0;
  // Single rows until the first column is 32-byte aligned.
  while (r < r1 && !aligned32(c[0] + r)) row(r++);
  if (r + 4 <= r1) {
    v4 fv[width], ucv[width], qcv[width];
    for (int t = 0; t < width; ++t) {
      fv[t] = splat(f[t]);
      ucv[t] = splat(uc[t]);
      qcv[t] = splat(qc[t]);
    }
    EightColumnDots dots(g);
    for (; r + 4 <= r1; r += 4) {
      v4 x[width];
      for (int t = 0; t < width; ++t) x[t] = load4(c[t] + r);
      if constexpr (update) {
        const v4 qk = load4(q + r), uk = load4(up_band + (r - r0));
        for (int t = 0; t < width; ++t) {
          x[t] = x[t] - ucv[t] * qk - qcv[t] * uk;
          store4(c[t] + r, x[t]);
        }
      }
      if constexpr (times) {
        dots.add(x, load4(u + r));
        v4 ek = load4(p + r);
        for (int t = 0; t < width; ++t) ek = ek + x[t] * fv[t];
        store4(p + r, ek);
      }
    }
    dots.store(g);
  }
  for (; r < r1; ++r) row(r);
  if constexpr (times)
    for (int t = 0; t < width; ++t) p[c0 + t] = g[t];
}

// Column c0 of the band's triangle, rows c0 .. r1 - 1, as the plain loops
// do it: the left-over update, then the product. Only the last few columns
// of the block, fewer than eight, come here.
template <bool update, bool times>
LUMBAND_ALWAYS_INLINE void reduce_diagonal_column(double* a, int ld, int c0, int r0, int r1,
                                                  const double* __restrict u,
                                                  double* __restrict p,
                                                  const double* __restrict q, Strided up,
                                                  const double* __restrict up_band) {
  double* __restrict col = a + static_cast<std::ptrdiff_t>(c0) * ld;
  if constexpr (update) {
    const double uc = up[c0];
    const double qc = q[c0];
    for (int r = c0; r < r1; ++r) col[r] = col[r] - uc * q[r] - qc * up_band[r - r0];
  }
  if constexpr (times) {
    const double f = u[c0];
    double g = p[c0] + col[c0] * f;
    for (int k = c0 + 1; k < r1; ++k) g = g + col[k] * u[k];
    for (int k = c0 + 1; k < r1; ++k) p[k] = p[k] + col[k] * f;
    p[c0] = g;
  }
}

// Eight columns c0 .. c0 + 7 of the band's triangle: the 8 x 8 triangle on
// the diagonal element by element (each column's dot product starts once the
// row parts of the columns before it are in), then the rows below it within
// the band with the vector kernel of the left groups.
template <bool update, bool times>
LUMBAND_ALWAYS_INLINE int reduce_diagonal_eight(double* a, int ld, int c0, int r0, int r1,
                                                const double* __restrict u,
                                                double* __restrict p,
                                                const double* __restrict q, Strided up,
                                                const double* __restrict up_band) {
  double* __restrict c[width];
  for (int t = 0; t < width; ++t) c[t] = a + static_cast<std::ptrdiff_t>(c0 + t) * ld;
  if constexpr (update) {
    for (int t = 0; t < width; ++t) {
      const double ucc = up[c0 + t];
      const double qcc = q[c0 + t];
      for (int r = c0 + t; r < c0 + width; ++r)
        c[t][r] = c[t][r] - ucc * q[r] - qcc * up_band[r - r0];
    }
  }
  if constexpr (times) {
    double f[width], g[width];
    for (int t = 0; t < width; ++t) f[t] = u[c0 + t];
    g[0] = p[c0] + c[0][c0] * f[0];
    for (int s = 1; s < width; ++s) {
      const int k = c0 + s;
      for (int t = 0; t < s; ++t) {
        g[t] = g[t] + c[t][k] * u[k];
        p[k] = p[k] + c[t][k] * f[t];
      }
      g[s] = p[k] + c[s][k] * f[s];
    }
    for (int t = 0; t < width; ++t) p[c0 + t] = g[t];
  }
  if (c0 + width < r1)
    reduce_left_group<update, times>(a, ld, c0, c0 + width, r1, u, p, q, up,
                                     up_band + (c0 + width - r0));
  return c0 + width;
}

template <bool update, bool times>
LUMBAND_ALWAYS_INLINE void reduce_bands(double* a, int ld, int m, const double* __restrict u,
                                        double* __restrict p, const double* __restrict q,
                                        Strided up) {
  double up_band[row_band] = {};
  for (int r0 = 0; r0 < m; r0 += row_band) {
    const int r1 = std::min(m, r0 + row_band);
    if constexpr (update)
      for (int r = r0; r < r1; ++r) up_band[r - r0] = up[r];
    for (int c0 = 0; c0 < r0; c0 += width)
      reduce_left_group<update, times>(a, ld, c0, r0, r1, u, p, q, up, up_band);
    int c0 = r0;
    while (c0 + width <= r1)
      c0 = reduce_diagonal_eight<update, times>(a, ld, c0, r0, r1, u, p, q, up, up_band);
    for (; c0 < r1; ++c0)
      reduce_diagonal_column<update, times>(a, ld, c0, r0, r1, u, p, q, up, up_band);
  }
}

// Columns j .. j + 7 of the accumulated Q, rows 0 .. l - 1: first their dot
// products with u, then the eight columns (still in the second-level cache)
// are updated one by one.
LUMBAND_ALWAYS_INLINE void reflect_eight_columns(double* z, int ld, int j, int l,
                                                 const double* __restrict u,
                                                 const double* __restrict v) {
  double* __restrict c[width];
  double g[width] = {};
  for (int t = 0; t < width; ++t) c[t] = z + static_cast<std::ptrdiff_t>(j + t) * ld;
  auto row = [&](int k) __attribute__((always_inline)) {
    for (int t = 0; t < width; ++t) g[t] = g[t] + u[k] * c[t][k];
  };
  int k = 0;
  while (k < l && !aligned32(c[0] + k)) row(k++);
  if (k + 4 <= l) {
    EightColumnDots dots(g);
    for (; k + 4 <= l; k += 4) {
      v4 x[width];
      for (int t = 0; t < width; ++t) x[t] = load4(c[t] + k);
      dots.add(x, load4(u + k));
    }
    dots.store(g);
  }
  for (; k < l; ++k) row(k);
  for (int t = 0; t < width; ++t)
    for (int kk = 0; kk < l; ++kk) c[t][kk] = c[t][kk] - g[t] * v[kk];
}

// The variants; reduce_pass and apply_reflection below only forward to them
// (clones.hpp says why).
LUMBAND_KERNEL_CLONES
void reduce_pass_variants(double* a, int ld, int m, const double* u, double* p, const double* q,
                          Strided up) {
  if (q != nullptr && u != nullptr)
    reduce_bands<true, true>(a, ld, m, u, p, q, up);
  else if (q != nullptr)
    reduce_bands<true, false>(a, ld, m, nullptr, nullptr, q, up);
  else if (u != nullptr)
    reduce_bands<false, true>(a, ld, m, u, p, nullptr, up);
}

// The columns are independent, so eight are taken at a time.
LUMBAND_KERNEL_CLONES
void apply_reflection_variants(double* z, int ld, int l, const double* __restrict u,
                               const double* __restrict v) {
  int j = 0;
  for (; j + width <= l; j += width) reflect_eight_columns(z, ld, j, l, u, v);
  for (; j < l; ++j) {
    double* __restrict zj = z + static_cast<std::ptrdiff_t>(j) * ld;
    double g = 0.0;
    for (int k = 0; k < l; ++k) g = g + u[k] * zj[k];
    for (int k = 0; k < l; ++k) zj[k] = zj[k] - g * v[k];
  }
}

}  // namespace

void reduce_pass(double* a, int ld, int m, const double* u, double* p, const double* q,
                 Strided up) {
  reduce_pass_variants(a, ld, m, u, p, q, up);
}

void apply_reflection(double* z, int ld, int l, const double* u, const double* v) {
  apply_reflection_variants(z, ld, l, u, v);
}

}  // namespace lumband::detail
