// Householder tridiagonalisation and QL iteration for real symmetric matrices.
//
// Indices follow the mathematics: matrix and vector elements are counted from
// 1, a(i, j) is row i of column j. The O(n^3) loops run down columns through
// hoisted, non-aliasing column pointers (0-based there), four rows to a
// vector register. Every expression is evaluated in the order written, which
// the build keeps (-ffp-contract=off), and vector lanes only ever carry
// independent sums (different rows, or different columns), never pieces of
// one sum: each result is the bit pattern the plain loops give, however the
// loops are blocked (tests/linalg compares the two bit for bit).
#include "linalg/eigen.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "linalg/view.hpp"

namespace lumband {

namespace {

// A QL sweep usually needs one or two iterations per eigenvalue; thirty
// without deflation means the iteration is not converging.
constexpr int max_ql_iterations = 30;

// 1-based view on a vector: v(i) is p[i - 1].
struct Vec {
  double* p;
  double& operator()(int i) const { return p[i - 1]; }
};

// |x| carrying the sign bit of y (so a negative zero counts as negative).
inline double sign(double x, double y) { return std::copysign(x, y); }

// Four doubles in one register (two SSE registers without AVX). Lane-wise
// + and * are the same IEEE operations as on scalars, so a vector statement
// computes exactly what four scalar statements would.
// The helpers taking and returning these live in this file only, so the note
// that their calling convention differs without AVX does not concern us.
#pragma GCC diagnostic ignored "-Wpsabi"
using v4 = double __attribute__((vector_size(32)));
using v4i = long long __attribute__((vector_size(32)));

inline v4 load4(const double* p) {
  v4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(double* p, v4 v) { __builtin_memcpy(p, &v, sizeof v); }
inline v4 splat(double x) { return v4{x, x, x, x}; }

// Transposes the 4 x 4 block whose rows are a, b, c, d (row r, lane t).
inline void transpose4(v4& a, v4& b, v4& c, v4& d) {
  const v4 t0 = __builtin_shuffle(a, b, v4i{0, 4, 2, 6});
  const v4 t1 = __builtin_shuffle(a, b, v4i{1, 5, 3, 7});
  const v4 t2 = __builtin_shuffle(c, d, v4i{0, 4, 2, 6});
  const v4 t3 = __builtin_shuffle(c, d, v4i{1, 5, 3, 7});
  a = __builtin_shuffle(t0, t2, v4i{0, 1, 4, 5});
  b = __builtin_shuffle(t1, t3, v4i{0, 1, 4, 5});
  c = __builtin_shuffle(t0, t2, v4i{2, 3, 6, 7});
  d = __builtin_shuffle(t1, t3, v4i{2, 3, 6, 7});
}

// A vector read with a stride: a row of a column-major matrix (step ld) or a
// column (step 1); element i counted from 0.
struct Strided {
  const double* p;
  std::ptrdiff_t step;
  double operator[](int i) const { return p[i * step]; }
};

// One pass over the leading block (order m, lower triangle) of the matrix
// being reduced, doing up to two things to each element in turn:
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
// diagonal. Four rows at a time: the 4 x 8 tile is updated in place; its
// products with u(r .. r + 3) are transposed 4 x 4 so that each vector lane
// carries the dot product of one column (two independent chains of vector
// additions, each lane a sum in row order); the untransposed tile adds the
// row parts to p(r .. r + 3), column after column.
template <bool update, bool times>
void reduce_left_group(double* a, int ld, int c0, int r0, int r1, const double* __restrict u,
                       double* __restrict p, const double* __restrict q, Strided up,
                       const double* __restrict up_band) {
  constexpr int width = 8;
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
  auto row = [&](int r) {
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
  while (r < r1 && (reinterpret_cast<std::uintptr_t>(c[0] + r) & 31) != 0) row(r++);
  if (r + 4 <= r1) {
    v4 gv[2], fv[width], ucv[width], qcv[width];
    for (int t = 0; t < width; ++t) {
      fv[t] = splat(f[t]);
      ucv[t] = splat(uc[t]);
      qcv[t] = splat(qc[t]);
    }
    gv[0] = v4{g[0], g[1], g[2], g[3]};
    gv[1] = v4{g[4], g[5], g[6], g[7]};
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
        const v4 dk = load4(u + r);
        v4 ek = load4(p + r);
        for (int h = 0; h < 2; ++h) {
          v4 p0 = x[4 * h] * dk, p1 = x[4 * h + 1] * dk, p2 = x[4 * h + 2] * dk,
             p3 = x[4 * h + 3] * dk;
          transpose4(p0, p1, p2, p3);  // p_s: the products of row r + s
          gv[h] = gv[h] + p0;
          gv[h] = gv[h] + p1;
          gv[h] = gv[h] + p2;
          gv[h] = gv[h] + p3;
        }
        for (int t = 0; t < width; ++t) ek = ek + x[t] * fv[t];
        store4(p + r, ek);
      }
    }
    for (int t = 0; t < 4; ++t) {
      g[t] = gv[0][t];
      g[4 + t] = gv[1][t];
    }
  }
  for (; r < r1; ++r) row(r);
  if constexpr (times)
    for (int t = 0; t < width; ++t) p[c0 + t] = g[t];
}

// Column c0 of the band's triangle, rows c0 .. r1 - 1, as the plain loops
// do it: the left-over update, then the product. Only the last few columns
// of the block, fewer than eight, come here.
template <bool update, bool times>
void reduce_diagonal_column(double* a, int ld, int c0, int r0, int r1,
                            const double* __restrict u, double* __restrict p,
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
int reduce_diagonal_eight(double* a, int ld, int c0, int r0, int r1, const double* __restrict u,
                          double* __restrict p, const double* __restrict q,
                          Strided up, const double* __restrict up_band) {
  constexpr int width = 8;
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
void reduce_pass(double* a, int ld, int m, const double* __restrict u, double* __restrict p,
                 const double* __restrict q, Strided up) {
  double up_band[row_band] = {};
  for (int r0 = 0; r0 < m; r0 += row_band) {
    const int r1 = std::min(m, r0 + row_band);
    if constexpr (update)
      for (int r = r0; r < r1; ++r) up_band[r - r0] = up[r];
    for (int c0 = 0; c0 < r0; c0 += 8)
      reduce_left_group<update, times>(a, ld, c0, r0, r1, u, p, q, up, up_band);
    int c0 = r0;
    while (c0 + 8 <= r1)
      c0 = reduce_diagonal_eight<update, times>(a, ld, c0, r0, r1, u, p, q, up, up_band);
    for (; c0 < r1; ++c0)
      reduce_diagonal_column<update, times>(a, ld, c0, r0, r1, u, p, q, up, up_band);
  }
}

// z(., i) and z(., i + 1) <- the plane rotation (c, s) applied to them.
inline void rotate_columns(double* __restrict zi, double* __restrict zi1, int n, double c,
                           double s) {
  for (int k = 0; k < n; ++k) {
    const double h = zi1[k];
    zi1[k] = s * zi[k] + c * h;
    zi[k] = c * zi[k] - s * h;
  }
}

// A group of successive rotations of one sweep in a single pass down the
// columns. Rotation t (t = 0 first) acts on columns top - t - 1 and top - t
// with (c[t], s[t]). Each row sees exactly the operations of separate passes,
// in their order, while the inner columns are loaded and stored once.
template <int count>
inline void rotate_group(MatView z, int top, int n, const double* c, const double* s) {
  double* __restrict col[count + 1];
  for (int t = 0; t <= count; ++t) col[t] = z.col(top - t);
  auto row = [&](int k) {
    double hi = col[0][k];  // the upper column of the current pair, in flight
    for (int t = 0; t < count; ++t) {
      const double lo = col[t + 1][k];
      col[t][k] = s[t] * lo + c[t] * hi;
      hi = c[t] * lo - s[t] * hi;
    }
    col[count][k] = hi;
  };
  int k = 0;
  while (k < n && (reinterpret_cast<std::uintptr_t>(col[0] + k) & 31) != 0) row(k++);
  if (k + 4 <= n) {
    v4 cv[count], sv[count];
    for (int t = 0; t < count; ++t) {
      cv[t] = splat(c[t]);
      sv[t] = splat(s[t]);
    }
    for (; k + 4 <= n; k += 4) {
      v4 hi = load4(col[0] + k);
      for (int t = 0; t < count; ++t) {
        const v4 lo = load4(col[t + 1] + k);
        store4(col[t] + k, sv[t] * lo + cv[t] * hi);
        hi = cv[t] * lo - sv[t] * hi;
      }
      store4(col[count] + k, hi);
    }
  }
  for (; k < n; ++k) row(k);
}

// Four rotations per pass over z: z is streamed through the cache a quarter
// as often as with one rotation per pass. Six or eight measured slower: their
// coefficients no longer stay in registers beside the columns in flight.
constexpr int rotation_group = 4;

// The QL iteration shared by tql1 and tql2. z == nullptr: eigenvalues only,
// each converged value inserted into the ascending list d(1..l); otherwise the
// rotations are applied to the columns of z and the values are sorted at the
// end together with the columns.
void ql_implicit(int nm, int n, double* d_, double* e_, double* z_, int& ierr) {
  ierr = 0;
  if (n <= 1) return;
  Vec d{d_}, e{e_};
  MatView z{z_, nm};

  // Renumber the subdiagonal so that e(i) couples i and i + 1.
  for (int i = 2; i <= n; ++i) e(i - 1) = e(i);
  e(n) = 0.0;

  double f = 0.0;     // accumulated shift
  double tst1 = 0.0;  // largest |d(l)| + |e(l)| so far: the scale of "negligible"
  for (int l = 1; l <= n; ++l) {
    int j = 0;
    double h = std::abs(d(l)) + std::abs(e(l));
    if (tst1 < h) tst1 = h;

    // First subdiagonal element from l upward that is negligible against tst1.
    // e(n) = 0 ends the search for finite data; the bound also ends it when
    // the matrix holds a NaN.
    int m = l;
    while (m < n && !(tst1 + std::abs(e(m)) == tst1)) ++m;

    if (m != l) {
      for (;;) {
        if (j == max_ql_iterations) {
          ierr = l;
          return;
        }
        ++j;

        // Shift: the eigenvalue of the leading 2 x 2 block closer to d(l).
        const double g0 = d(l);
        double p = (d(l + 1) - g0) / (2.0 * e(l));
        double r = pythag(p, 1.0);
        d(l) = e(l) / (p + sign(r, p));
        d(l + 1) = e(l) * (p + sign(r, p));
        const double dl1 = d(l + 1);
        h = g0 - d(l);
        for (int i = l + 2; i <= n; ++i) d(i) = d(i) - h;
        f = f + h;

        // QL sweep from the bottom of the block up, chasing the bulge.
        p = d(m);
        double c = 1.0;
        double c2 = 1.0;
        double c3 = 1.0;
        const double el1 = e(l + 1);
        double s = 0.0;
        double s2 = 0.0;
        // With vectors, rotations wait until a group of them can be applied
        // to z in one pass.
        int pending = 0;
        int top = 0;
        double cg[rotation_group], sg[rotation_group];
        for (int i = m - 1; i >= l; --i) {
          c3 = c2;
          c2 = c;
          s2 = s;
          const double g = c * e(i);
          h = c * p;
          r = pythag(p, e(i));
          e(i + 1) = s * r;
          s = e(i) / r;
          c = p / r;
          p = c * d(i) - s * g;
          d(i + 1) = h + s * (c * g + s * d(i));
          if (z_ != nullptr) {
            if (pending == 0) top = i + 1;
            cg[pending] = c;
            sg[pending] = s;
            if (++pending == rotation_group) {
              rotate_group<rotation_group>(z, top, n, cg, sg);
              pending = 0;
            }
          }
        }
        for (int t = 0; t < pending; ++t)
          rotate_columns(z.col(top - t - 1), z.col(top - t), n, cg[t], sg[t]);
        p = -s * s2 * c3 * el1 * e(l) / dl1;
        e(l) = s * p;
        d(l) = c * p;
        if (!(tst1 + std::abs(e(l)) > tst1)) break;
      }
    }

    if (z_ != nullptr) {
      d(l) = d(l) + f;
    } else {
      // Insert the converged value into the ascending list d(1..l - 1).
      const double p = d(l) + f;
      int i = l;
      for (; i >= 2; --i) {
        if (p >= d(i - 1)) break;
        d(i) = d(i - 1);
      }
      d(i) = p;
    }
  }

  if (z_ != nullptr) {
    // Selection sort; on ties the first smallest value is taken.
    for (int i = 1; i <= n - 1; ++i) {
      int k = i;
      double p = d(i);
      for (int jj = i + 1; jj <= n; ++jj) {
        if (d(jj) < p) {
          k = jj;
          p = d(jj);
        }
      }
      if (k != i) {
        d(k) = d(i);
        d(i) = p;
        std::swap_ranges(z.col(i), z.col(i) + n, z.col(k));
      }
    }
  }
}

}  // namespace

double pythag(double a, double b) {
  double p = std::max(std::abs(a), std::abs(b));
  if (p == 0.0) return 0.0;
  const double q = std::min(std::abs(a), std::abs(b)) / p;
  double r = q * q;
  // Iterate p towards sqrt(a^2 + b^2) with r shrinking (cubically) to zero;
  // only the ratio of the magnitudes is ever squared. r >= 0, so t > 4 fails
  // exactly when t = 4, and also for a NaN, which would otherwise never end.
  for (;;) {
    const double t = 4.0 + r;
    if (!(t > 4.0)) return p;
    const double s = r / t;
    const double u = 1.0 + 2.0 * s;
    p = u * p;
    const double v = s / u;
    r = v * v * r;
  }
}

void tred2(int nm, int n, const double* a_, double* d_, double* e_, double* z_) {
  if (n < 1) return;
  ConstMatView a(a_, nm);
  MatView z{z_, nm};
  Vec d{d_}, e{e_};

  // Copy the lower triangle; d starts as the last row.
  for (int i = 1; i <= n; ++i) {
    const double* __restrict ai = a.col(i);
    double* __restrict zi = z.col(i);
    for (int jj = i - 1; jj < n; ++jj) zi[jj] = ai[jj];
    d(i) = a(n, i);
  }

  if (n > 1) {
    // As in tred1, the rank-2 update of a step reaches the next row at once
    // and the rest of the block in the next step's pass. Its u is already in
    // its column of z (i + 1, rows 1 .. i); its q waits in the free upper
    // part of column i, which receives u only after that pass.
    bool pending = false;
    int pending_col = 0;
    auto settle = [&](int m) {
      if (!pending) return;
      reduce_pass<true, false>(z_, nm, m, nullptr, nullptr, z.col(pending_col - 1),
                               Strided{z.col(pending_col), 1});
      pending = false;
    };

    for (int i = n; i >= 2; --i) {
      const int l = i - 1;  // d(1..l) holds row i of the partly reduced matrix
      double h = 0.0;
      double scale = 0.0;
      if (l >= 2) {
        for (int k = 1; k <= l; ++k) scale = scale + std::abs(d(k));
      }
      if (l < 2 || scale == 0.0) {
        // Nothing to annihilate: the row is already tridiagonal.
        settle(l);
        e(i) = d(l);
        for (int j = 1; j <= l; ++j) {
          d(j) = z(l, j);
          z(i, j) = 0.0;
          z(j, i) = 0.0;
        }
      } else {
        // Householder vector u = x - g e_l of the scaled row x, h = |u|^2 / 2.
        for (int k = 1; k <= l; ++k) {
          d(k) = d(k) / scale;
          h = h + d(k) * d(k);
        }
        double f = d(l);
        double g = -sign(std::sqrt(h), f);
        e(i) = scale * g;
        h = h - f * g;
        d(l) = f - g;

        // p = A u (kept in e), on the block brought up to date in the same pass.
        for (int j = 1; j <= l; ++j) e(j) = 0.0;
        if (pending)
          reduce_pass<true, true>(z_, nm, l, d_, e_, z.col(i), Strided{z.col(i + 1), 1});
        else
          reduce_pass<false, true>(z_, nm, l, d_, e_, nullptr, Strided{nullptr, 0});
        pending = false;

        // q = p / h - (u.p / 2h^2) u.
        f = 0.0;
        for (int j = 1; j <= l; ++j) {
          e(j) = e(j) / h;
          f = f + e(j) * d(j);
        }
        const double hh = f / (h + h);
        for (int j = 1; j <= l; ++j) e(j) = e(j) - hh * d(j);

        // A <- A - u q^T - q u^T: row l now, the rows above in the next pass.
        for (int j = 1; j <= l; ++j) z(l, j) = z(l, j) - d(j) * e(l) - e(j) * d(l);
        for (int j = 1; j <= l; ++j) z(j, i) = d(j);  // u, for the accumulation
        for (int j = 1; j < l; ++j) z(j, l) = e(j);
        pending = true;
        pending_col = i;
        for (int j = 1; j <= l; ++j) {
          d(j) = z(l, j);
          z(i, j) = 0.0;
        }
      }
      d(i) = h;
    }
    settle(0);

    // Accumulate Q = P(2) ... P(n) from the stored Householder vectors.
    for (int i = 2; i <= n; ++i) {
      const int l = i - 1;
      z(n, l) = z(l, l);  // park the diagonal of T in the last row
      z(l, l) = 1.0;
      const double h = d(i);
      double* __restrict zi = z.col(i);
      if (h != 0.0) {
        for (int k = 1; k <= l; ++k) d(k) = zi[k - 1] / h;
        // For each column j: g = u . z(., j), then z(., j) -= g u / h. The
        // columns are independent, so eight are taken at a time: their dot
        // products run in the lanes of two vectors over transposed 4 x 4
        // tiles, each sum still added row after row; the eight columns
        // (in the second-level cache) are then updated one by one.
        const double* __restrict dk = d_;
        int j = 1;
        for (; j + 7 <= l; j += 8) {
          double* __restrict c[8];
          double g[8] = {};
          for (int t = 0; t < 8; ++t) c[t] = z.col(j + t);
          int k = 0;
          auto row = [&](int kk) {
            for (int t = 0; t < 8; ++t) g[t] = g[t] + zi[kk] * c[t][kk];
          };
          while (k < l && (reinterpret_cast<std::uintptr_t>(c[0] + k) & 31) != 0) row(k++);
          if (k + 4 <= l) {
            v4 gv[2] = {v4{g[0], g[1], g[2], g[3]}, v4{g[4], g[5], g[6], g[7]}};
            for (; k + 4 <= l; k += 4) {
              const v4 uk = load4(zi + k);
              for (int hh = 0; hh < 2; ++hh) {
                v4 p0 = uk * load4(c[4 * hh] + k), p1 = uk * load4(c[4 * hh + 1] + k);
                v4 p2 = uk * load4(c[4 * hh + 2] + k), p3 = uk * load4(c[4 * hh + 3] + k);
                transpose4(p0, p1, p2, p3);
                gv[hh] = gv[hh] + p0;
                gv[hh] = gv[hh] + p1;
                gv[hh] = gv[hh] + p2;
                gv[hh] = gv[hh] + p3;
              }
            }
            for (int t = 0; t < 4; ++t) {
              g[t] = gv[0][t];
              g[4 + t] = gv[1][t];
            }
          }
          for (; k < l; ++k) row(k);
          for (int t = 0; t < 8; ++t)
            for (int kk = 0; kk < l; ++kk) c[t][kk] = c[t][kk] - g[t] * dk[kk];
        }
        for (; j <= l; ++j) {
          double* __restrict zj = z.col(j);
          double g = 0.0;
          for (int k = 0; k < l; ++k) g = g + zi[k] * zj[k];
          for (int k = 0; k < l; ++k) zj[k] = zj[k] - g * dk[k];
        }
      }
      for (int k = 0; k < l; ++k) zi[k] = 0.0;
    }
  }

  for (int i = 1; i <= n; ++i) {
    d(i) = z(n, i);
    z(n, i) = 0.0;
  }
  z(n, n) = 1.0;
  e(1) = 0.0;
}

void tred1(int nm, int n, double* a_, double* d_, double* e_, double* e2_) {
  if (n < 1) return;
  MatView a{a_, nm};
  Vec d{d_}, e{e_}, e2{e2_};

  // d starts as the last row; the diagonal is parked there and moves up one
  // row per step, so that it is restored when its row is reached.
  for (int i = 1; i <= n; ++i) {
    d(i) = a(n, i);
    a(n, i) = a(i, i);
  }

  // The rank-2 update of a step reaches the next row at once (that row
  // defines the next reflection) and the rest of the block only in the next
  // step's pass, together with that step's product. Meanwhile its u waits,
  // unscaled, in the row of the matrix that receives it, and its q in e or
  // e2 (whichever the next product does not use). Both arrays hold final
  // values only from the current row up, so the lower part is free.
  bool pending = false;
  int pending_row = 0;
  double pending_scale = 0.0;
  const double* pending_q = nullptr;
  // Applies the waiting update to the leading block of order m (no product)
  // and gives the waiting Householder vector its scale.
  auto settle = [&](int m, bool update_done) {
    if (!pending) return;
    if (!update_done)
      reduce_pass<true, false>(a_, nm, m, nullptr, nullptr, pending_q, Strided{&a(pending_row, 1), nm});
    for (int j = 1; j < pending_row; ++j) a(pending_row, j) = a(pending_row, j) * pending_scale;
    pending = false;
  };

  for (int i = n; i >= 1; --i) {
    const int l = i - 1;
    double h = 0.0;
    double scale = 0.0;
    if (l < 1) {
      e(i) = 0.0;
      e2(i) = 0.0;
      settle(l, false);
      continue;
    }
    for (int k = 1; k <= l; ++k) scale = scale + std::abs(d(k));
    if (scale == 0.0) {
      settle(l, false);
      for (int j = 1; j <= l; ++j) {
        d(j) = a(l, j);
        a(l, j) = a(i, j);
        a(i, j) = 0.0;
      }
      e(i) = 0.0;
      e2(i) = 0.0;
      continue;
    }

    for (int k = 1; k <= l; ++k) {
      d(k) = d(k) / scale;
      h = h + d(k) * d(k);
    }
    e2(i) = scale * scale * h;
    double f = d(l);
    double g = -sign(std::sqrt(h), f);
    e(i) = scale * g;
    h = h - f * g;
    d(l) = f - g;

    bool waits = false;
    if (l != 1) {
      // p = A u, on the block brought up to date in the same pass.
      double* p_ = pending_q == e_ ? e2_ : e_;
      Vec p{p_};
      for (int j = 1; j <= l; ++j) p(j) = 0.0;
      if (pending)
        reduce_pass<true, true>(a_, nm, l, d_, p_, pending_q, Strided{&a(pending_row, 1), nm});
      else
        reduce_pass<false, true>(a_, nm, l, d_, p_, nullptr, Strided{nullptr, 0});
      settle(l, true);
      f = 0.0;
      for (int j = 1; j <= l; ++j) {
        p(j) = p(j) / h;
        f = f + p(j) * d(j);
      }
      h = f / (h + h);
      for (int j = 1; j <= l; ++j) p(j) = p(j) - h * d(j);
      // The update of row l now; of the rows above in the next pass.
      for (int j = 1; j <= l; ++j) a(l, j) = a(l, j) - d(j) * p(l) - p(j) * d(l);
      pending = waits = true;
      pending_row = i;
      pending_scale = scale;
      pending_q = p_;
    } else {
      settle(l, false);
    }

    // Next row into d, parked diagonal up one row, Householder vector into row i.
    for (int j = 1; j <= l; ++j) {
      f = d(j);
      d(j) = a(l, j);
      a(l, j) = a(i, j);
      a(i, j) = waits ? f : f * scale;
    }
  }
  settle(0, false);
}

void tql1(int n, double* d, double* e, int& ierr) { ql_implicit(n, n, d, e, nullptr, ierr); }

void tql2(int nm, int n, double* d, double* e, double* z, int& ierr) {
  ql_implicit(nm, n, d, e, z, ierr);
}

void rs(int nm, int n, double* a, double* w, int matz, double* z, double* fv1, double* fv2,
        int& ierr) {
  if (n > nm) {
    ierr = 10 * n;
    return;
  }
  if (matz == 0) {
    tred1(nm, n, a, w, fv1, fv2);
    tql1(n, w, fv1, ierr);
  } else {
    tred2(nm, n, a, w, fv1, z);
    tql2(nm, n, w, fv1, z, ierr);
  }
}

double epslon(double x) {
  // 4/3 is not representable in binary; 3 (4/3 - 1) - 1 leaves exactly the
  // spacing of the floating-point numbers just above 1.
  const double a = 4.0 / 3.0;
  const double b = a - 1.0;
  const double c = b + b + b;
  const double eps = std::abs(c - 1.0);
  return eps * std::abs(x);
}

void tqlrat(int n, double* d_, double* e2_, int& ierr) {
  ierr = 0;
  if (n <= 1) return;
  Vec d{d_}, e2{e2_};

  // Renumber so that e2(i) couples i and i + 1.
  for (int i = 2; i <= n; ++i) e2(i - 1) = e2(i);
  e2(n) = 0.0;

  double f = 0.0;     // accumulated shift
  double tst1 = 0.0;  // largest |d(l)| + |e(l)| so far
  double tol2 = 0.0;  // squared subdiagonals up to (rounding error of tst1)^2 are negligible
  for (int l = 1; l <= n; ++l) {
    int j = 0;
    const double h0 = std::abs(d(l)) + std::sqrt(e2(l));
    if (tst1 < h0) {
      tst1 = h0;
      const double b = epslon(tst1);
      tol2 = b * b;
    }

    int m = l;
    while (m < n && !(e2(m) <= tol2)) ++m;

    if (m != l) {
      for (;;) {
        if (j == max_ql_iterations) {
          ierr = l;
          return;
        }
        ++j;

        // Shift from the leading 2 x 2 block, as in the QL method with roots.
        const double el = std::sqrt(e2(l));
        const double g0 = d(l);
        const double p = (d(l + 1) - g0) / (2.0 * el);
        const double r = pythag(p, 1.0);
        d(l) = el / (p + sign(r, p));
        d(l + 1) = el * (p + sign(r, p));
        const double h = g0 - d(l);
        for (int i = l + 2; i <= n; ++i) d(i) = d(i) - h;
        f = f + h;

        // Root-free QL sweep. With the rotation (c, s) of each step and p the
        // element it annihilates against, gamma = c p is carried instead of p,
        // and only c^2, s^2, p^2 and the squared subdiagonal appear:
        //   gamma' = c^2 d(i) - s^2 gamma,  d(i+1) <- gamma + d(i) - gamma',
        //   p'^2 = gamma'^2 / c^2 (or c_old^2 e(i)^2 when c = 0).
        double gam = d(m);
        double p2 = gam * gam;
        double c2 = 1.0;
        double s2 = 0.0;
        for (int i = m - 1; i >= l; --i) {
          const double bb = e2(i);
          const double r2 = p2 + bb;
          e2(i + 1) = s2 * r2;
          const double c2old = c2;
          c2 = p2 / r2;
          s2 = bb / r2;
          const double gold = gam;
          gam = c2 * d(i) - s2 * gold;
          d(i + 1) = gold + d(i) - gam;
          if (c2 != 0.0) {
            p2 = gam * gam / c2;
          } else {
            p2 = c2old * bb;
          }
        }
        e2(l) = s2 * p2;
        d(l) = gam;
        if (e2(l) <= tol2) break;
      }
    }

    // Insert the converged value into the ascending list d(1..l - 1).
    const double p = d(l) + f;
    int i = l;
    for (; i >= 2; --i) {
      if (p >= d(i - 1)) break;
      d(i) = d(i - 1);
    }
    d(i) = p;
  }
}

}  // namespace lumband
