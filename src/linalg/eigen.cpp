// Householder tridiagonalisation and QL iteration for real symmetric matrices.
//
// Indices follow the mathematics: matrix and vector elements are counted from
// 1, a(i, j) is row i of column j. The O(n^3) loops run down columns through
// hoisted, non-aliasing column pointers (0-based there); every expression is
// evaluated in the order written, which the build keeps (-ffp-contract=off),
// so that results do not depend on how the compiler vectorises.
#include "linalg/eigen.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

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

// e(1..l) <- W u for the symmetric W whose lower triangle alone is read, u in
// d. Column j gives e(j) its dot product down the column below the diagonal,
// started from e(j) + w(j,j) u(j), and every e(k), k > j, its row part
// w(k,j) u(j). Column j must finish before e(j + 1) is complete, so one
// column at a time leaves a single chain of dependent additions. Columns are
// therefore taken `width` at a time: a short triangle inside the block starts
// each later column as soon as its e(j) is complete, then all the columns of
// the block run together down the rest. Every sum keeps its index order.
template <int width>
void lower_times(MatView w, int l, const double* __restrict d, double* __restrict e) {
  for (int j = 1; j <= l; ++j) e[j - 1] = 0.0;
  int j0 = 1;
  for (; j0 + width - 1 <= l; j0 += width) {
    const double* __restrict c[width];
    double f[width], g[width];
    for (int t = 0; t < width; ++t) {
      c[t] = w.col(j0 + t);
      f[t] = d[j0 + t - 1];
    }
    // Rows j0 .. j0 + width - 1: the triangle of the block.
    g[0] = e[j0 - 1] + c[0][j0 - 1] * f[0];
    for (int r = 1; r < width; ++r) {
      const int k = j0 + r - 1;  // 0-based row
      for (int t = 0; t < r; ++t) {
        g[t] = g[t] + c[t][k] * d[k];
        e[k] = e[k] + c[t][k] * f[t];
      }
      g[r] = e[k] + c[r][k] * f[r];
    }
    // The rows below the block: the dot products side by side ...
    for (int k = j0 + width - 1; k < l; ++k)
      for (int t = 0; t < width; ++t) g[t] = g[t] + c[t][k] * d[k];
    // ... and the row parts, column by column for each e(k).
    for (int k = j0 + width - 1; k < l; ++k) {
      double ek = e[k];
      for (int t = 0; t < width; ++t) ek = ek + c[t][k] * f[t];
      e[k] = ek;
    }
    for (int t = 0; t < width; ++t) e[j0 + t - 1] = g[t];
  }
  for (int j = j0; j <= l; ++j) {
    const double f = d[j - 1];
    const double* __restrict wj = w.col(j);
    double g = e[j - 1] + wj[j - 1] * f;
    for (int k = j; k < l; ++k) g = g + wj[k] * d[k];
    for (int k = j; k < l; ++k) e[k] = e[k] + wj[k] * f;
    e[j - 1] = g;
  }
}

// Four dot products side by side hide the latency of the additions; eight
// measured no faster.
constexpr int block_width = 4;

// Rank-2 update of the lower triangle: w(k, j) <- w(k, j) - d(j) e(k) - e(j) d(k).
inline void lower_rank2(MatView w, int l, const double* __restrict d, const double* __restrict e) {
  for (int j = 1; j <= l; ++j) {
    const double f = d[j - 1];
    const double g = e[j - 1];
    double* __restrict wj = w.col(j);
    for (int k = j - 1; k < l; ++k) wj[k] = wj[k] - f * e[k] - g * d[k];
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
  for (int k = 0; k < n; ++k) {
    double hi = col[0][k];  // the upper column of the current pair, in flight
    for (int t = 0; t < count; ++t) {
      const double lo = col[t + 1][k];
      col[t][k] = s[t] * lo + c[t] * hi;
      hi = c[t] * lo - s[t] * hi;
    }
    col[count][k] = hi;
  }
}

// Four rotations per pass over z: z is streamed through the cache a quarter
// as often as with one rotation per pass.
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
    for (int i = n; i >= 2; --i) {
      const int l = i - 1;  // d(1..l) holds row i of the partly reduced matrix
      double h = 0.0;
      double scale = 0.0;
      if (l >= 2) {
        for (int k = 1; k <= l; ++k) scale = scale + std::abs(d(k));
      }
      if (l < 2 || scale == 0.0) {
        // Nothing to annihilate: the row is already tridiagonal.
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

        // p = A u (kept in e); u is stored in column i for the accumulation.
        for (int j = 1; j <= l; ++j) z(j, i) = d(j);
        lower_times<block_width>(z, l, d_, e_);

        // q = p / h - (u.p / 2h^2) u.
        f = 0.0;
        for (int j = 1; j <= l; ++j) {
          e(j) = e(j) / h;
          f = f + e(j) * d(j);
        }
        const double hh = f / (h + h);
        for (int j = 1; j <= l; ++j) e(j) = e(j) - hh * d(j);

        // A <- A - u q^T - q u^T on the lower triangle, then the next row.
        lower_rank2(z, l, d_, e_);
        for (int j = 1; j <= l; ++j) {
          d(j) = z(l, j);
          z(i, j) = 0.0;
        }
      }
      d(i) = h;
    }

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
        // columns are independent, so four are taken at a time to overlap
        // their (sequential) dot products; each sum keeps its index order.
        const double* __restrict dk = d_;
        int j = 1;
        for (; j + 3 <= l; j += 4) {
          double* __restrict z0 = z.col(j);
          double* __restrict z1 = z.col(j + 1);
          double* __restrict z2 = z.col(j + 2);
          double* __restrict z3 = z.col(j + 3);
          double g0 = 0.0, g1 = 0.0, g2 = 0.0, g3 = 0.0;
          for (int k = 0; k < l; ++k) {
            const double u = zi[k];
            g0 = g0 + u * z0[k];
            g1 = g1 + u * z1[k];
            g2 = g2 + u * z2[k];
            g3 = g3 + u * z3[k];
          }
          for (int k = 0; k < l; ++k) z0[k] = z0[k] - g0 * dk[k];
          for (int k = 0; k < l; ++k) z1[k] = z1[k] - g1 * dk[k];
          for (int k = 0; k < l; ++k) z2[k] = z2[k] - g2 * dk[k];
          for (int k = 0; k < l; ++k) z3[k] = z3[k] - g3 * dk[k];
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

  for (int i = n; i >= 1; --i) {
    const int l = i - 1;
    double h = 0.0;
    double scale = 0.0;
    if (l < 1) {
      e(i) = 0.0;
      e2(i) = 0.0;
      continue;
    }
    for (int k = 1; k <= l; ++k) scale = scale + std::abs(d(k));
    if (scale == 0.0) {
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

    if (l != 1) {
      lower_times<block_width>(a, l, d_, e_);
      f = 0.0;
      for (int j = 1; j <= l; ++j) {
        e(j) = e(j) / h;
        f = f + e(j) * d(j);
      }
      h = f / (h + h);
      for (int j = 1; j <= l; ++j) e(j) = e(j) - h * d(j);
      lower_rank2(a, l, d_, e_);
    }

    // Next row into d, parked diagonal up one row, Householder vector into row i.
    for (int j = 1; j <= l; ++j) {
      f = d(j);
      d(j) = a(l, j);
      a(l, j) = a(i, j);
      a(i, j) = f * scale;
    }
  }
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
