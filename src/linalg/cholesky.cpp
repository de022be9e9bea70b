// Cholesky factorisation A = R^T R, the 1-norm condition estimate, and the
// determinant and inverse from R. Only the diagonal and the upper triangle
// are read or written. The unblocked steps are here: every unit-stride inner
// loop down a column is a system BLAS level-1 call; the few loops that run
// along a row (stride lda) or combine several vectors are written out. From
// order cholesky_blas_from on, the factorisation and the inverse run in
// tiles (cholesky_tiles.cpp), which take these steps on their diagonal tiles.
#include "linalg/cholesky.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "linalg/blas.hpp"
#include "linalg/cholesky_tiles.hpp"
#include "linalg/vec.hpp"
#include "linalg/view.hpp"

namespace lumband {

namespace {

constexpr int one = 1;  // every BLAS vector has unit stride

inline double dot(int n, const double* x, const double* y) { return ddot_(&n, x, &one, y, &one); }
inline void axpy(int n, double a, const double* x, double* y) { daxpy_(&n, &a, x, &one, y, &one); }
inline void scal(int n, double a, double* x) { dscal_(&n, &a, x, &one); }
inline double asum(int n, const double* x) { return dasum_(&n, x, &one); }

// z <- z / |z|_1; returns the factor used, which the estimate folds into ynorm.
inline double normalise(int n, double* z) {
  const double s = 1.0 / asum(n, z);
  scal(n, s, z);
  return s;
}

// Back substitution R y = z in place, rescaling z whenever a component would
// outgrow its pivot so that nothing overflows; the product of the rescaling
// factors is folded into *ynorm when given.
void solve_r(MatView a, int n, double* z_, double* ynorm) {
  Vec z{z_};
  for (int k = n; k >= 1; --k) {
    if (std::abs(z(k)) > a(k, k)) {
      const double s = a(k, k) / std::abs(z(k));
      scal(n, s, z_);
      if (ynorm != nullptr) *ynorm = s * *ynorm;
    }
    z(k) = z(k) / a(k, k);
    const double t = -z(k);
    axpy(k - 1, t, a.col(k), z_);
  }
}

}  // namespace

namespace cholesky {

int factor_steps(MatView a, int n) {
  for (int j = 1; j <= n; ++j) {
    double s = 0.0;
    // Row k of R in column j: r(k,j) = (a(k,j) - r(1:k-1,k) . r(1:k-1,j)) / r(k,k).
    for (int k = 1; k <= j - 1; ++k) {
      double t = a(k, j) - dot(k - 1, a.col(k), a.col(j));
      t = t / a(k, k);
      a(k, j) = t;
      s = s + t * t;
    }
    s = a(j, j) - s;
    if (s <= 0.0) return j;  // leading minor of order j not positive definite
    a(j, j) = std::sqrt(s);
  }
  return 0;
}

void invert_steps(MatView a, int n) {
  // R^-1 in place, column by column.
  for (int k = 1; k <= n; ++k) {
    a(k, k) = 1.0 / a(k, k);
    double t = -a(k, k);
    scal(k - 1, t, a.col(k));
    for (int j = k + 1; j <= n; ++j) {
      t = a(k, j);
      a(k, j) = 0.0;
      axpy(k, t, a.col(k), a.col(j));
    }
  }
}

void product_steps(MatView a, int n) {
  // A^-1 = R^-1 R^-T, upper triangle.
  for (int j = 1; j <= n; ++j) {
    for (int k = 1; k <= j - 1; ++k) {
      const double t = a(k, j);
      axpy(k, t, a.col(j), a.col(k));
    }
    const double t = a(j, j);
    scal(j, t, a.col(j));
  }
}

}  // namespace cholesky

void dpofa(double* a_, int lda, int n, int& info, const BlockExecutor* ex) {
  MatView a{a_, lda};
  if (!cholesky::use_tiles(n)) {
    info = cholesky::factor_steps(a, n);
    return;
  }
  info = cholesky::factor_tiles(a, n, ex);
}

void dpoco(double* a_, int lda, int n, double& rcond, double* z_, int& info, const BlockExecutor* ex) {
  MatView a{a_, lda};
  Vec z{z_};

  // 1-norm of the symmetric A from its upper triangle: z(j) is column j above
  // and on the diagonal, plus row j to the right of it (which mirrors column
  // j below), added in that order. A band of rows sums its own z(i) over the
  // columns from its first on, so the bands can run side by side and every
  // z(i) is the same sum in the same order as in one sweep over the columns.
  const cholesky::Cut bands{1, n, cholesky::norm_rows};
  auto column_sums = [&](int blk) {
    const int i0 = bands.start(blk), i1 = i0 + bands.size(blk) - 1;
    for (int j = i0; j <= n; ++j) {
      double* __restrict aj = a.col(j);
      if (j <= i1) z(j) = asum(j, aj);
      const int last = std::min(i1, j - 1);
      for (int i = i0; i <= last; ++i) z(i) = z(i) + std::abs(aj[i - 1]);
    }
  };
  cholesky::for_blocks(ex, bands.count(), column_sums);
  double anorm = 0.0;
  for (int j = 1; j <= n; ++j) anorm = std::max(anorm, z(j));

  dpofa(a_, lda, n, info, ex);
  if (info != 0) return;

  // 1/rcond estimates |A|_1 |A^-1|_1 through |A^-1|_1 ~ |y| / |w| with
  // R^T R y = w and w chosen to grow as fast as it can. First R^T w = e,
  // each e(k) = +-1 picked to make the partial solution large.
  double ek = 1.0;
  for (int j = 1; j <= n; ++j) z(j) = 0.0;
  for (int k = 1; k <= n; ++k) {
    if (z(k) != 0.0) ek = std::copysign(ek, -z(k));
    if (std::abs(ek - z(k)) > a(k, k)) {
      const double s = a(k, k) / std::abs(ek - z(k));
      scal(n, s, z_);
      ek = s * ek;
    }
    double wk = ek - z(k);
    double wkm = -ek - z(k);
    double s = std::abs(wk);
    double sm = std::abs(wkm);
    wk = wk / a(k, k);
    wkm = wkm / a(k, k);
    if (k < n) {
      // Weigh both choices by the growth they give the rest of z; row k of R
      // runs along the storage (stride lda), so this loop is written out.
      for (int j = k + 1; j <= n; ++j) {
        sm = sm + std::abs(z(j) + wkm * a(k, j));
        z(j) = z(j) + wk * a(k, j);
        s = s + std::abs(z(j));
      }
      if (s < sm) {
        const double t = wkm - wk;
        wk = wkm;
        for (int j = k + 1; j <= n; ++j) z(j) = z(j) + t * a(k, j);
      }
    }
    z(k) = wk;
  }
  normalise(n, z_);

  // R y = w.
  solve_r(a, n, z_, nullptr);
  normalise(n, z_);

  // R^T v = y, tracking the rescaling in ynorm from here on.
  double ynorm = 1.0;
  for (int j = 1; j <= n; ++j) {
    z(j) = z(j) - dot(j - 1, a.col(j), z_);
    if (std::abs(z(j)) > a(j, j)) {
      const double s = a(j, j) / std::abs(z(j));
      scal(n, s, z_);
      ynorm = s * ynorm;
    }
    z(j) = z(j) / a(j, j);
  }
  ynorm = normalise(n, z_) * ynorm;

  // R z = v.
  solve_r(a, n, z_, &ynorm);
  ynorm = normalise(n, z_) * ynorm;

  if (anorm != 0.0) {
    rcond = ynorm / anorm;
  } else {
    rcond = 0.0;
  }
}

void dpodi(double* a_, int lda, int n, double* det, int job, const BlockExecutor* ex) {
  MatView a{a_, lda};

  if (job / 10 != 0) {
    // det(A) = prod r(i,i)^2, kept as det[0] * 10^det[1] so that it neither
    // overflows nor underflows.
    det[0] = 1.0;
    det[1] = 0.0;
    for (int i = 1; i <= n; ++i) {
      det[0] = a(i, i) * a(i, i) * det[0];
      if (det[0] == 0.0) break;
      // A product beyond the double range stays infinite under division by
      // 10: report it as it is instead of rescaling forever.
      if (!std::isfinite(det[0])) break;
      while (det[0] < 1.0) {
        det[0] = 10.0 * det[0];
        det[1] = det[1] - 1.0;
      }
      while (det[0] >= 10.0) {
        det[0] = det[0] / 10.0;
        det[1] = det[1] + 1.0;
      }
    }
  }

  if (job % 10 != 0) {
    if (cholesky::use_tiles(n)) {
      cholesky::invert_tiles(a, n, ex);
      cholesky::product_tiles(a, n, ex);
    } else {
      cholesky::invert_steps(a, n);
      cholesky::product_steps(a, n);
    }
  }
}

}  // namespace lumband
