#include "dielectric/dielectric_matrix.hpp"

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <exception>
#include <vector>

#include "model/run_pool.hpp"
#include "linalg/blas_room.hpp"
#include "linalg/cholesky.hpp"
#include "linalg/view.hpp"
#include "model/limits.hpp"
#include "model/stop.hpp"

namespace lumband {

void savemt(const double* a, double* b, int lda, int n) {
  ConstMatView av(a, lda);
  MatView bv{b, lda};
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) bv(i, j) = av(i, j);
}

double delta_kronecker(int i, int j) { return i == j ? 1.0 : 0.0; }

namespace {

// The check of the column blocks j0 = 1 + jb*(first + m*stride), m = 0, 1, ...
// Element (i, j) of a*b is the sum over k = 1 ... n, in increasing k, of
// b(k, j)*a(i, k). The loops below form exactly these sums, but for a block
// of columns j and rows i at once, so that the innermost loop runs down a
// column of a and vectorises. Returns false at the first element off the
// identity; which one fails first does not matter, every failure ends the run
// with the same message.
constexpr int jb = 8;    // columns per block: each a(i, k) loaded serves jb sums
constexpr int ib = 128;  // rows per block: the jb x ib sums stay in the first-level cache

bool check_columns(const double* a, const double* b, int lda, int n, int first, int stride) {
  ConstMatView av(a, lda);
  ConstMatView bv(b, lda);
  double s[jb][ib];
  for (int j0 = 1 + jb * first; j0 <= n; j0 += jb * stride) {
    const int nj = n - j0 + 1 < jb ? n - j0 + 1 : jb;
    for (int i0 = 1; i0 <= n; i0 += ib) {
      const int ni = n - i0 + 1 < ib ? n - i0 + 1 : ib;
      for (int jj = 0; jj < nj; ++jj)
        for (int ii = 0; ii < ni; ++ii) s[jj][ii] = 0.0;
      for (int k = 1; k <= n; ++k) {
        const double* ak = av.col(k) + (i0 - 1);
        if (nj == jb) {
          const double b0 = bv(k, j0), b1 = bv(k, j0 + 1), b2 = bv(k, j0 + 2), b3 = bv(k, j0 + 3);
          const double b4 = bv(k, j0 + 4), b5 = bv(k, j0 + 5), b6 = bv(k, j0 + 6), b7 = bv(k, j0 + 7);
          for (int ii = 0; ii < ni; ++ii) {
            const double aik = ak[ii];
            s[0][ii] = s[0][ii] + b0 * aik;
            s[1][ii] = s[1][ii] + b1 * aik;
            s[2][ii] = s[2][ii] + b2 * aik;
            s[3][ii] = s[3][ii] + b3 * aik;
            s[4][ii] = s[4][ii] + b4 * aik;
            s[5][ii] = s[5][ii] + b5 * aik;
            s[6][ii] = s[6][ii] + b6 * aik;
            s[7][ii] = s[7][ii] + b7 * aik;
          }
        } else {
          for (int jj = 0; jj < nj; ++jj) {
            const double bkj = bv(k, j0 + jj);
            for (int ii = 0; ii < ni; ++ii) s[jj][ii] = s[jj][ii] + bkj * ak[ii];
          }
        }
      }
      for (int jj = 0; jj < nj; ++jj) {
        for (int ii = 0; ii < ni; ++ii) {
          const double sij = s[jj][ii];
          const bool diagonal = i0 + ii == j0 + jj;
          // Written as the failing conditions, so that a sum that is not a
          // number passes as it would there.
          if ((diagonal && std::fabs(sij - 1.0) > 1e-12) || (!diagonal && std::fabs(sij) > 1e-12))
            return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

void checkinv(const double* a, const double* b, int lda, int n, RunPool* pool) {
  // The column blocks are independent: large orders share them out among the
  // threads of the run (each element keeps its own sum and its own test).
  const int nblocks = (n + jb - 1) / jb;
  bool ok = true;
  if (n < 256) {
    ok = check_columns(a, b, lda, n, 0, 1);
  } else {
    std::vector<char> good(static_cast<size_t>(nblocks), 1);
    run_blocks(pool, nblocks, [&](int blk) { good[static_cast<size_t>(blk)] = check_columns(a, b, lda, n, blk, nblocks); });
    for (char g : good) ok = ok && g;
  }
  if (!ok) stop(" from checkinv: error");
}

namespace {

// Element (i, j) couples plane waves i and j through eps(G_i - G_j), the
// coefficient of the geometry checked before. The loops run down the columns
// of the storage, in blocks of columns shared among the threads of the run.
template <class Geometry>
void fill_with(double (*coef)(const Geometry&, double, double), const Geometry& geometry, int npw, int jhomog,
               const double* gx, const double* gy, double* ft, int ld, RunPool* pool) {
  MatView f{ft, ld};
  const double* gx1 = gx - 1;  // 1-based plane-wave lists
  const double* gy1 = gy - 1;
  // Homogeneous medium: the cell average eps(0) on the diagonal, the
  // coefficient at G = 0, which element (1, 1) holds. Every coefficient is
  // still computed, so that a G the geometry refuses stops the run here as well.
  const double average = jhomog == 1 ? coef(geometry, gx1[1] - gx1[1], gy1[1] - gy1[1]) : 0.0;
  constexpr int columns = 32;
  const int nblocks = (npw + columns - 1) / columns;
  // A coefficient that stops the run is kept with its block; the stop of
  // the first block in column order is the one a column-by-column fill meets first.
  std::vector<std::exception_ptr> failed(static_cast<std::size_t>(nblocks));
  run_blocks(pool, nblocks, [&](int b) {
    const int j1 = b * columns + 1, j2 = std::min(npw, j1 + columns - 1);
    try {
      for (int j = j1; j <= j2; ++j) {
        for (int i = 1; i <= npw; ++i) {
          const double dgx = gx1[i] - gx1[j];
          const double dgy = gy1[i] - gy1[j];
          const double c = coef(geometry, dgx, dgy);
          f(i, j) = jhomog == 1 ? average * delta_kronecker(i, j) : c;
        }
      }
    } catch (...) {
      failed[static_cast<std::size_t>(b)] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace

void fill_dielectric_matrix(int jlattice, int jbasis, int npw, int jhomog, const Length& length, Eps& eps,
                            const DirLattice& dirlattice, const double* gx, const double* gy, double* ft,
                            int ld, RunPool* pool) {
  with_geometry(jlattice, jbasis, length, eps, dirlattice, [&](auto coef, const auto& geometry) {
    fill_with(coef, geometry, npw, jhomog, gx, gy, ft, ld, pool);
  });
}

void invert_dielectric_matrix(int npw, const double* ft, double* ftinv, int ld, double* work, RunPool* pool) {
  MatView finv{ftinv, ld};
  // Copies by blocks of columns on the pool: the first touch of the pages
  // of the inverse's storage costs more than the copy itself.
  constexpr int columns = 64;
  const int nblocks = (npw + columns - 1) / columns;
  run_blocks(pool, nblocks, [&](int b) {
    const int j1 = b * columns + 1, j2 = std::min(npw, j1 + columns - 1);
    for (int j = j1; j <= j2; ++j) std::copy(ft + static_cast<std::size_t>(j - 1) * ld,
                                             ft + static_cast<std::size_t>(j - 1) * ld + npw, finv.col(j));
  });
  double rcond = 0.0;
  int info = 0;
  // The panels of the factorisation and of the inverse run on the pool.
  const PoolExecutor executor(pool);
  const int blas_threads = executor.get() ? pool->max_threads() : 1;
  if (npw >= cholesky_blas_from) make_room_for_blas(static_cast<std::size_t>(blas_threads));
  dpoco(ftinv, ld, npw, rcond, work, info, executor.get());
  if (info > 0) stop(" after DPOCO: ifail>0");
  if (std::fabs(rcond) < 1e-14) stop(" after DPOCO: rcond too small");
  double det[2] = {0.0, 0.0};
  dpodi(ftinv, ld, npw, det, 1, executor.get());
  // The inversion leaves the upper triangle; the Hamiltonian reads both.
  // Column j of the lower triangle takes row j of the upper one: blocks of
  // columns write apart from each other and read only what none writes.
  run_blocks(pool, nblocks, [&](int b) {
    const int j1 = b * columns + 1, j2 = std::min(npw, j1 + columns - 1);
    for (int j = j1; j <= j2; ++j)
      for (int i = j + 1; i <= npw; ++i) finv(i, j) = finv(j, i);
  });

  checkinv(ft, ftinv, ld, npw, pool);
}

}  // namespace lumband
