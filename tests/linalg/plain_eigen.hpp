/*
 * Turns a real symmetric matrix, read from its lower triangle, into a tridiagonal one and then
 * into eigenvalues. For values alone the path is tred1, then ql with a null zp; for vectors it is
 * tred2, then ql with the z that tred2 filled, because ql multiplies its rotations into that
 * matrix. Both reductions hand over the diagonal in d and the subdiagonal in e(2..n), and ql
 * overwrites the two, leaving ascending eigenvalues in d when ierr is 0.
 */
#pragma once
// A plain, loop-by-loop transcription of the Householder reduction and the QL
// iteration, one statement per step, no blocking and no hoisted pointers. The
// solver in src/linalg rearranges these loops for the vector units but must
// compute every floating-point value exactly as this does: the tests compare
// the two bit for bit. The one exception is sqrt(a^2 + b^2), which the solver
// takes with a square root where the steps iterate (pythag below): the QL
// here takes the root as a parameter, so that it is compared bit for bit
// given the solver's root and within rounding given the steps' own.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace lumband::plain {

// 1-based views on a column-major matrix with leading dimension ld and on a
// vector.
struct M {
  double* p;
  int ld;
  double& operator()(int i, int j) const {
    return p[static_cast<std::ptrdiff_t>(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld];
  }
};
struct V {
  double* p;
  double& operator()(int i) const { return p[i - 1]; }
};

inline double sign(double x, double y) { return std::copysign(x, y); }

// Only the ratio of the smaller to the larger magnitude is squared, so large arguments do not
// overflow on the way. For 3 and 4, p goes 4, 4.9863, 5.0000 while r falls from 0.5625 to 0.0055,
// until adding r to 4 changes nothing.
inline double pythag(double a, double b) {
  double p = std::max(std::abs(a), std::abs(b));
  if (p == 0.0) return 0.0;
  double r = std::min(std::abs(a), std::abs(b)) / p;
  r = r * r;
  for (;;) {
    const double t = 4.0 + r;
    if (t == 4.0) return p;
    const double s = r / t;
    const double u = 1.0 + 2.0 * s;
    p = u * p;
    const double v = s / u;
    r = v * v * r;
  }
}

inline void tred1(int nm, int n, double* ap, double* dp, double* ep, double* e2p) {
  M a{ap, nm};
  V d{dp}, e{ep}, e2{e2p};
  // Row n keeps the original diagonal while the reduction works on the diagonal itself; the
  // closing loop of each step moves these saved values up a row and so restores a's diagonal.
  for (int i = 1; i <= n; ++i) {
    d(i) = a(n, i);
    a(n, i) = a(i, i);
  }
  for (int i = n; i >= 1; --i) {
    const int l = i - 1;
    double h = 0.0, scale = 0.0;
    if (l < 1) {
      e(i) = 0.0;
      e2(i) = 0.0;
      continue;
    }
    for (int k = 1; k <= l; ++k) scale = scale + std::abs(d(k));
    // The row is already zero left of the diagonal, so no reflection is needed, but the next row
    // must still be loaded and the saved diagonal passed on.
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
    // g takes the sign opposite to f so that f - g cannot cancel. A row (3, 4) has scale 7, f =
    // 4/7 and g = -5/7, giving e(i) = -5 and h = 45/49, half the squared length of the reflector.
    double g = -sign(std::sqrt(h), f);
    e(i) = scale * g;
    h = h - f * g;
    d(l) = f - g;
    if (l != 1) {
      for (int j = 1; j <= l; ++j) e(j) = 0.0;
      // Multiplies the matrix by the reflector from the lower triangle alone: each element below
      // the diagonal serves once for its row and once for its mirror image.
      for (int j = 1; j <= l; ++j) {
        f = d(j);
        g = e(j) + a(j, j) * f;
        for (int k = j + 1; k <= l; ++k) {
          g = g + a(k, j) * d(k);
          e(k) = e(k) + a(k, j) * f;
        }
        e(j) = g;
      }
      f = 0.0;
      for (int j = 1; j <= l; ++j) {
        e(j) = e(j) / h;
        f = f + e(j) * d(j);
      }
      h = f / (h + h);
      for (int j = 1; j <= l; ++j) e(j) = e(j) - h * d(j);
      for (int j = 1; j <= l; ++j) {
        f = d(j);
        g = e(j);
        for (int k = j; k <= l; ++k) a(k, j) = a(k, j) - f * e(k) - g * d(k);
      }
    }
    for (int j = 1; j <= l; ++j) {
      f = d(j);
      d(j) = a(l, j);
      a(l, j) = a(i, j);
      a(i, j) = f * scale;
    }
  }
}

inline void tred2(int nm, int n, const double* ap, double* dp, double* ep, double* zp) {
  M a{const_cast<double*>(ap), nm}, z{zp, nm};
  V d{dp}, e{ep};
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) z(j, i) = a(j, i);
    d(i) = a(n, i);
  }
  if (n > 1) {
    for (int i = n; i >= 2; --i) {
      const int l = i - 1;
      double h = 0.0, scale = 0.0;
      if (l >= 2)
        for (int k = 1; k <= l; ++k) scale = scale + std::abs(d(k));
      // Storing zero in d(i) tells the accumulation below that this step has no reflector.
      if (l < 2 || scale == 0.0) {
        e(i) = d(l);
        for (int j = 1; j <= l; ++j) {
          d(j) = z(l, j);
          z(i, j) = 0.0;
          z(j, i) = 0.0;
        }
        d(i) = h;
        continue;
      }
      for (int k = 1; k <= l; ++k) {
        d(k) = d(k) / scale;
        h = h + d(k) * d(k);
      }
      double f = d(l);
      double g = -sign(std::sqrt(h), f);
      e(i) = scale * g;
      h = h - f * g;
      d(l) = f - g;
      for (int j = 1; j <= l; ++j) e(j) = 0.0;
      for (int j = 1; j <= l; ++j) {
        f = d(j);
        // Column i above the diagonal keeps the reflector for the accumulation.
        z(j, i) = f;
        g = e(j) + z(j, j) * f;
        for (int k = j + 1; k <= l; ++k) {
          g = g + z(k, j) * d(k);
          e(k) = e(k) + z(k, j) * f;
        }
        e(j) = g;
      }
      f = 0.0;
      for (int j = 1; j <= l; ++j) {
        e(j) = e(j) / h;
        f = f + e(j) * d(j);
      }
      const double hh = f / (h + h);
      for (int j = 1; j <= l; ++j) e(j) = e(j) - hh * d(j);
      for (int j = 1; j <= l; ++j) {
        f = d(j);
        g = e(j);
        for (int k = j; k <= l; ++k) z(k, j) = z(k, j) - f * e(k) - g * d(k);
        d(j) = z(l, j);
        z(i, j) = 0.0;
      }
      d(i) = h;
    }
    // Applies the reflectors in ascending order, so each touches only the leading l x l block. Row
    // n lies outside that block and holds the tridiagonal's diagonal until the last loop collects
    // it.
    for (int i = 2; i <= n; ++i) {
      const int l = i - 1;
      z(n, l) = z(l, l);
      z(l, l) = 1.0;
      const double h = d(i);
      if (h != 0.0) {
        for (int k = 1; k <= l; ++k) d(k) = z(k, i) / h;
        for (int j = 1; j <= l; ++j) {
          double g = 0.0;
          for (int k = 1; k <= l; ++k) g = g + z(k, i) * z(k, j);
          for (int k = 1; k <= l; ++k) z(k, j) = z(k, j) - g * d(k);
        }
      }
      for (int k = 1; k <= l; ++k) z(k, i) = 0.0;
    }
  }
  for (int i = 1; i <= n; ++i) {
    d(i) = z(n, i);
    z(n, i) = 0.0;
  }
  z(n, n) = 1.0;
  e(1) = 0.0;
}

// QL with implicit shifts; with zp == nullptr eigenvalues only (insertion
// into the ascending list), otherwise rotations applied to z and a final
// selection sort.
using Root = double (*)(double, double);

// If an eigenvalue has not converged after 30 sweeps, ierr is its index l and only d(1..l-1) hold
// finished eigenvalues, unsorted when zp is given.
inline void ql(int nm, int n, double* dp, double* ep, double* zp, int& ierr, Root root = pythag) {
  V d{dp}, e{ep};
  M z{zp, nm};
  ierr = 0;
  if (n == 1) return;
  // Afterwards e(i) couples d(i) and d(i + 1), and the zero in e(n) stops the search for m at n at
  // the latest.
  for (int i = 2; i <= n; ++i) e(i - 1) = e(i);
  e(n) = 0.0;
  double f = 0.0, tst1 = 0.0;
  for (int l = 1; l <= n; ++l) {
    int j = 0;
    double h = std::abs(d(l)) + std::abs(e(l));
    if (tst1 < h) tst1 = h;
    int m = l;
    while (!(tst1 + std::abs(e(m)) == tst1)) ++m;
    if (m != l) {
      for (;;) {
        if (j == 30) {
          ierr = l;
          return;
        }
        j = j + 1;
        double g = d(l);
        // Shifts by the eigenvalue of the leading 2 x 2 block nearer d(l). With diagonal 2, 5 and
        // e(l) = 2, p = 0.75 and r = 1.25, so d(l) = 1, d(l + 1) = 4 and the shift h is 1.
        double p = (d(l + 1) - g) / (2.0 * e(l));
        double r = root(p, 1.0);
        d(l) = e(l) / (p + sign(r, p));
        d(l + 1) = e(l) * (p + sign(r, p));
        const double dl1 = d(l + 1);
        h = g - d(l);
        for (int i = l + 2; i <= n; ++i) d(i) = d(i) - h;
        // f sums the shifts taken so far; it is added back once d(l) has converged.
        f = f + h;
        p = d(m);
        double c = 1.0, c2 = 1.0, c3 = 1.0, s = 0.0, s2 = 0.0;
        // Saved, like dl1, because the sweep overwrites both elements before the closing formula
        // needs them.
        const double el1 = e(l + 1);
        for (int i = m - 1; i >= l; --i) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e(i);
          h = c * p;
          r = root(p, e(i));
          e(i + 1) = s * r;
          s = e(i) / r;
          c = p / r;
          p = c * d(i) - s * g;
          d(i + 1) = h + s * (c * g + s * d(i));
          if (zp != nullptr) {
            for (int k = 1; k <= n; ++k) {
              h = z(k, i + 1);
              z(k, i + 1) = s * z(k, i) + c * h;
              z(k, i) = c * z(k, i) - s * h;
            }
          }
        }
        p = -s * s2 * c3 * el1 * e(l) / dl1;
        e(l) = s * p;
        d(l) = c * p;
        if (!(tst1 + std::abs(e(l)) > tst1)) break;
      }
    }
    if (zp != nullptr) {
      d(l) = d(l) + f;
    } else {
      // Entries before l are already in order, so larger ones move up a place: 3 arriving after 1,
      // 4 gives 1, 3, 4.
      const double p = d(l) + f;
      int i = l;
      for (; i >= 2; --i) {
        if (p >= d(i - 1)) break;
        d(i) = d(i - 1);
      }
      d(i) = p;
    }
  }
  // Sorting waits until the end because each exchange must carry a whole eigenvector column along
  // with its eigenvalue.
  if (zp != nullptr) {
    for (int i = 1; i <= n - 1; ++i) {
      int k = i;
      double p = d(i);
      for (int jj = i + 1; jj <= n; ++jj)
        if (d(jj) < p) {
          k = jj;
          p = d(jj);
        }
      if (k != i) {
        d(k) = d(i);
        d(i) = p;
        for (int r = 1; r <= n; ++r) std::swap(z(r, i), z(r, k));
      }
    }
  }
}

}  // namespace lumband::plain
