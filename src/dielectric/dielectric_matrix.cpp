#include "dielectric/dielectric_matrix.hpp"

#include <cmath>
#include <algorithm>
#include <complex>
#include <cstddef>
#include <exception>
#include <vector>

#include "model/run_pool.hpp"
#include "linalg/blas_room.hpp"
#include "linalg/clones.hpp"
#include "linalg/lanes.hpp"
#include "linalg/cholesky.hpp"
#include "linalg/view.hpp"
#include "model/limits.hpp"
#include "model/state.hpp"
#include "model/stop.hpp"
#include "dielectric/differences.hpp"

namespace lumband {

void savemt(const double* a, double* b, int lda, int n) {
  ConstMatView av(a, lda);
  MatView bv{b, lda};
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) bv(i, j) = av(i, j);
}

double delta_kronecker(int i, int j) { return i == j ? 1.0 : 0.0; }

namespace {

// The check of a*b = I. Element (i, j) of a*b is the sum over k = 1 ... n,
// in increasing k, of b(k, j)*a(i, k): each element starts at zero and takes
// one product and one addition per k, in that order, however the elements
// are grouped; so the tiles below, which keep 8 rows by 4 columns of sums in
// vector registers while k runs, give exactly the sums of the
// element-by-element product. Each a(i, k) loaded serves 4 sums, each
// b(k, j) 8. A tile reads its 8 rows of a along k, 64 bytes every column of
// a, which no prefetcher follows across the pages of a large matrix: the
// rows are first packed into panels, panel t holding a(8t + r, k) at
// [(t n + k) 8 + r], so that a tile reads its panel straight through. Which
// element fails first does not matter: every failure ends the run with the
// same message.
constexpr int panel_rows = 8;
constexpr int jb = 16;  // columns per block, shared among the threads; their b stays in the level-2 cache

using detail::v4;  // four sums, one per row
constexpr int lanes = 4;
constexpr int vectors = panel_rows / lanes;

// Written as the failing conditions, so that a sum that is not a number
// passes as it would there.
[[gnu::always_inline]] inline bool off_identity(double s, bool diagonal) {
  return (diagonal && std::fabs(s - 1.0) > 1e-12) || (!diagonal && std::fabs(s) > 1e-12);
}

// The sums of a panel's 8 rows and columns j0 ... j0 + nj - 1 (0-based, nj
// <= 4) into s, column by column.
template <int nj>
[[gnu::always_inline]] inline void tile_sums(const double* panel, const double* b, int lda, int n, int j0,
                                             double* s) {
  v4 t[vectors][nj];
#pragma GCC unroll 4
  for (int c = 0; c < nj; ++c)
#pragma GCC unroll 4
    for (int r = 0; r < vectors; ++r) t[r][c] = detail::splat(0.0);
  const double* bj = b + static_cast<std::ptrdiff_t>(j0) * lda;
  for (int k = 0; k < n; ++k) {
    v4 x[vectors];
#pragma GCC unroll 4
    for (int r = 0; r < vectors; ++r) x[r] = detail::load4(panel + static_cast<std::ptrdiff_t>(k) * panel_rows + r * lanes);
#pragma GCC unroll 4
    for (int c = 0; c < nj; ++c) {
      const double bkj = bj[static_cast<std::ptrdiff_t>(c) * lda + k];
#pragma GCC unroll 4
      for (int r = 0; r < vectors; ++r) t[r][c] = t[r][c] + bkj * x[r];
    }
  }
#pragma GCC unroll 4
  for (int c = 0; c < nj; ++c)
#pragma GCC unroll 4
    for (int r = 0; r < vectors; ++r) detail::store4(s + c * panel_rows + r * lanes, t[r][c]);
}

// Columns j0 ... j0 + nj - 1 (nj <= jb) of a*b, every row, from the panels.
LUMBAND_KERNEL_CLONES
bool block_ok_variants(const double* packed, const double* b, int lda, int n, int j0, int nj) {
  const int full = nj / lanes, rest = nj % lanes;
  for (int i0 = 0; i0 < n; i0 += panel_rows) {
    const double* panel = packed + static_cast<std::ptrdiff_t>(i0) * n;
    double s[jb * panel_rows];
    for (int q = 0; q < full; ++q) tile_sums<lanes>(panel, b, lda, n, j0 + q * lanes, s + q * lanes * panel_rows);
    double* sr = s + full * lanes * panel_rows;
    const int jr = j0 + full * lanes;
    if (rest == 3) tile_sums<3>(panel, b, lda, n, jr, sr);
    if (rest == 2) tile_sums<2>(panel, b, lda, n, jr, sr);
    if (rest == 1) tile_sums<1>(panel, b, lda, n, jr, sr);
    // Rows past n (the zeros that fill the last panel) are no elements.
    for (int c = 0; c < nj; ++c)
      for (int r = 0; r < panel_rows && i0 + r < n; ++r)
        if (off_identity(s[c * panel_rows + r], i0 + r == j0 + c)) return false;
  }
  return true;
}

bool block_ok(const double* packed, const double* b, int lda, int n, int j0, int nj) {
  return block_ok_variants(packed, b, lda, n, j0, nj);
}

// Columns k0 ... k1 - 1 of a into every panel.
void pack_columns(const double* a, int lda, int n, int k0, int k1, double* packed) {
  for (int k = k0; k < k1; ++k) {
    const double* ak = a + static_cast<std::ptrdiff_t>(k) * lda;
    for (int i = 0; i < n; ++i)
      packed[(static_cast<std::ptrdiff_t>(i / panel_rows) * n + k) * panel_rows + i % panel_rows] = ak[i];
  }
}

}  // namespace

void checkinv(const double* a, const double* b, int lda, int n, RunPool* pool) {
  if (n < 1) return;
  // The column blocks are independent: large orders share them out among the
  // threads of the run (each element keeps its own sum and its own test).
  // Zeros from the system, touched first by the threads that pack (a vector
  // filled with zeros here would have the calling thread touch every page).
  const int panels = (n + panel_rows - 1) / panel_rows;
  Capacity<double> packed(static_cast<std::size_t>(panels) * panel_rows * static_cast<std::size_t>(n));
  RunPool* threads = n < 256 ? nullptr : pool;
  const int nblocks = (n + jb - 1) / jb;
  run_blocks(threads, nblocks, [&](int blk) {
    pack_columns(a, lda, n, blk * jb, std::min(n, (blk + 1) * jb), packed.data());
  });
  std::vector<char> good(static_cast<std::size_t>(nblocks), 1);
  run_blocks(threads, nblocks, [&](int blk) {
    const int j0 = blk * jb;
    good[static_cast<std::size_t>(blk)] = block_ok(packed.data(), b, lda, n, j0, std::min(jb, n - j0));
  });
  for (char g : good)
    if (!g) stop(" from checkinv: error");
}

namespace {

// Element (i, j) couples plane waves i and j through eps(G_i - G_j), the
// coefficient of the geometry checked before. The loops run down the columns
// of the storage, in blocks of columns shared among the threads of the run.
template <class Coef>
void fill_with(const Coef& coef, int npw, int jhomog, const double* gx, const double* gy, double* ft, int ld,
               RunPool* pool) {
  MatView f{ft, ld};
  const double* gx1 = gx - 1;  // 1-based plane-wave lists
  const double* gy1 = gy - 1;
  // Homogeneous medium: the cell average eps(0) on the diagonal, the
  // coefficient at G = 0, which element (1, 1) holds. Every coefficient is
  // still computed, so that a G the geometry refuses stops the run here as well.
  const double average = jhomog == 1 ? coef(gx1[1] - gx1[1], gy1[1] - gy1[1]) : 0.0;
  // Blocks of 8 columns: enough blocks at the large orders for every thread
  // to end at about the same time (wider blocks leave some threads with one
  // block more than others).
  constexpr int columns = 8;
  const int nblocks = (npw + columns - 1) / columns;
  // A coefficient that stops the run is kept with its block; the stop of
  // the first block in column order is the one a column-by-column fill meets first.
  // (A batch of the calling thread, between the passes' jobs or beside one;
  // a block starts no batch of its own.)
  std::vector<std::exception_ptr> failed(static_cast<std::size_t>(nblocks));
  run_blocks(pool, nblocks, [&](int b) {
    const int j1 = b * columns + 1, j2 = std::min(npw, j1 + columns - 1);
    try {
      for (int j = j1; j <= j2; ++j) {
        for (int i = 1; i <= npw; ++i) {
          const double dgx = gx1[i] - gx1[j];
          const double dgy = gy1[i] - gy1[j];
          const double c = coef(dgx, dgy);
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


// The canonical entries of a table of differences, value(gx, gy) at each,
// in fixed blocks of its rows on the pool: a coefficient that stops the run
// is kept with its row, and the first row's stop in order is given back.
template <class T, class Value>
void tabulate(DifferenceTable<T>& t, const RecLattice& reclattice, RunPool* pool, const Value& value) {
  const int rows = 2 * t.d2max + 1;
  std::vector<std::exception_ptr> failed(static_cast<std::size_t>(rows));
  run_blocks(pool, rows, [&](int b) {
    const int d2 = b - t.d2max;
    try {
      for (int d1 = -t.d1max; d1 <= t.d1max; ++d1) {
        if (!t.wanted(d1, d2)) continue;
        double gx, gy;
        lattice_vector(reclattice, d1, d2, gx, gy);
        t.value[t.index(d1, d2)] = value(gx, gy);
      }
    } catch (...) {
      failed[static_cast<std::size_t>(b)] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

// A costly coefficient once per distinct difference G_i - G_j (about 4 npw
// of them instead of npw^2 elements), then spread down the columns.
void fill_from_differences(const Geometry& geometry, int npw, int jhomog, const int* n1, const int* n2,
                           const RecLattice& reclattice, double* ft, int ld, RunPool* pool) {
  DifferenceTable<double> t(npw, n1, n2);
  tabulate(t, reclattice, pool, [&](double gx, double gy) { return geometry.coefficient(gx, gy); });
  t.mirror();
  const double average = t.value[t.index(0, 0)];
  MatView f{ft, ld};
  t.spread(npw, n1, n2, [&](int i, int j, double v) { f(i, j) = jhomog == 1 ? average * delta_kronecker(i, j) : v; });
}

}  // namespace

void fill_dielectric_matrix(const Geometry& geometry, int npw, int jhomog, const double* gx, const double* gy,
                            const int* n1, const int* n2, const RecLattice& reclattice, double* ft, int ld,
                            RunPool* pool) {
  if (geometry.shared_differences()) {
    fill_from_differences(geometry, npw, jhomog, n1, n2, reclattice, ft, ld, pool);
    return;
  }
  fill_with([&geometry](double x, double y) { return geometry.coefficient(x, y); }, npw, jhomog, gx, gy, ft, ld,
            pool);
}

void fill_dielectric_matrix_real_form(const Geometry& geometry, int npw, int jhomog, const int* n1, const int* n2,
                                      const RecLattice& reclattice, double* ft, int ld, RunPool* pool) {
  DifferenceTable<std::complex<double>> t(npw, n1, n2);
  tabulate(t, reclattice, pool, [&](double gx, double gy) { return geometry.complex_coefficient(gx, gy); });
  // eps(-G) = conj eps(G) for a real eps(r): the matrix is exactly Hermitian.
  const double average = t.value[t.index(0, 0)].real();
  MatView f{ft, ld};
  spread_real_form(t, npw, n1, n2, [&](int i, int j, double v) {
    f(i, j) = jhomog == 1 ? (i == j ? average : 0.0) : v;
  });
}

void fill_dielectric_matrix(int jlattice, int jbasis, int npw, int jhomog, const Length& length, Eps& eps,
                            const DirLattice& dirlattice, const double* gx, const double* gy, double* ft,
                            int ld, RunPool* pool) {
  with_geometry(jlattice, jbasis, length, eps, dirlattice, [&](auto coef, const auto& prepared) {
    fill_with([&](double x, double y) { return coef(prepared, x, y); }, npw, jhomog, gx, gy, ft, ld, pool);
  });
}

void invert_dielectric_matrix(int npw, const double* ft, double* ftinv, int ld, double* work, RunPool* pool) {
  MatView finv{ftinv, ld};
  // Copies by blocks of columns on the pool: the first touch of the pages
  // of the inverse's storage costs more than the copy itself.
  constexpr int columns = 16;
  const int nblocks = (npw + columns - 1) / columns;
  run_blocks(pool, nblocks, [&](int b) {
    const int j1 = b * columns + 1, j2 = std::min(npw, j1 + columns - 1);
    for (int j = j1; j <= j2; ++j) std::copy(ft + static_cast<std::size_t>(j - 1) * ld,
                                             ft + static_cast<std::size_t>(j - 1) * ld + npw, finv.col(j));
  });
  double rcond = 0.0;
  int info = 0;
  // The panels of the factorisation and of the inverse run on the pool, each
  // a batch of the calling thread; a step inside a block that asks for blocks
  // of its own gets them on its own thread.
  const PoolExecutor executor(pool);
  const int blas_threads = executor.get() ? pool->max_threads() : 1;
  if (npw >= cholesky_blas_from) {
    if (pool)
      pool->blas_room().make_for(blas_threads);
    else
      make_room_for_blas(static_cast<std::size_t>(blas_threads));
  }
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
