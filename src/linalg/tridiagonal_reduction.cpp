// Householder reduction of a real symmetric matrix to tridiagonal form:
// tred1 (values only, in place) and tred2 (with the orthogonal Q). A large
// matrix is reduced in panels (householder_panel.cpp) down to a small
// leading block, which the unblocked steps below finish; they alone reduce a
// small matrix. The steps are written with indices counted from 1 as in the
// mathematics; their O(n^3) passes are in householder_kernels.cpp, the
// product of the reflections of tred2 in reflector_accumulation.cpp.
#include <algorithm>
#include <cmath>
#include <memory>

#include "linalg/eigen.hpp"
#include "linalg/eigen_common.hpp"
#include "linalg/householder_kernels.hpp"
#include "linalg/householder_panel.hpp"
#include "linalg/reflector_accumulation.hpp"
#include "linalg/vec.hpp"
#include "linalg/view.hpp"

namespace lumband {

using detail::reduce_pass;
using detail::sign;
using detail::Strided;

namespace {

// Blocking, as measured on one core (bench/linalg/README.md): the panels pay
// from order 48 on; 16 rows to a panel do best up to order ~500 and 32
// beyond, where the rank-2k update dominates. Below order 32 the unblocked steps finish the
// leading block. The reflections of tred2 are best multiplied out 64 at a
// time once the block they act on has order 64. The panels start only at
// rs_blas_from (eigen.hpp), though: below it the BLAS's own packing buffers
// would outweigh the matrix of every thread.
constexpr int blocked_from = rs_blas_from;
constexpr int unblocked_below = 32;
inline int panel_rows(int n) { return n < 600 ? 16 : 32; }
constexpr int reflections_at_once = 64;
constexpr int accumulate_blocked_from = rs_blas_from;

// The unblocked steps of tred2 on the leading block of order n of z, which
// holds the partly reduced matrix in its lower triangle; what each step keeps
// is as householder_panel.hpp says for Keep::vectors.
void tred2_steps(int nm, int n, double* z_, double* d_, double* e_) {
  MatView z{z_, nm};
  Vec d{d_}, e{e_};
  for (int j = 1; j <= n; ++j) d(j) = z(n, j);  // d starts as the last row

  // As in tred1, the rank-2 update of a step reaches the next row at once
  // and the rest of the block in the next step's pass. Its u is already in
  // its column of z (i + 1, rows 1 .. i); its q waits in the free upper
  // part of column i, which receives u only after that pass.
  bool pending = false;
  int pending_col = 0;
  auto settle = [&](int m) {
    if (!pending) return;
    reduce_pass(z_, nm, m, nullptr, nullptr, z.col(pending_col - 1),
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
        reduce_pass(z_, nm, l, d_, e_, z.col(i), Strided{z.col(i + 1), 1});
      else
        reduce_pass(z_, nm, l, d_, e_, nullptr, Strided{nullptr, 0});
      pending = false;

      // q = p / h - (u.p / 2h^2) u.
      detail::to_update_vector(e, d, l, h);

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
}

// The unblocked steps of tred1 on the leading block of order n of a.
void tred1_steps(int nm, int n, double* a_, double* d_, double* e_, double* e2_) {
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
      reduce_pass(a_, nm, m, nullptr, nullptr, pending_q, Strided{&a(pending_row, 1), nm});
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
        reduce_pass(a_, nm, l, d_, p_, pending_q, Strided{&a(pending_row, 1), nm});
      else
        reduce_pass(a_, nm, l, d_, p_, nullptr, Strided{nullptr, 0});
      settle(l, true);
      h = detail::to_update_vector(p, d, l, h);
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

// One allocation per call for the panels: two n x nb blocks, a few MB at
// most, against the O(n^3) work of the reduction.
std::unique_ptr<double[]> workspace(long doubles) { return std::make_unique<double[]>(doubles); }

// The cut of the panels of a matrix of order n: fixed by n alone.
detail::PanelCut panel_cut(int n, const BlockExecutor* ex) {
  return n >= rs_cut_from ? detail::PanelCut{rs_cut_width, ex} : detail::PanelCut{};
}

}  // namespace

void tred2(int nm, int n, const double* a_, double* d_, double* e_, double* z_, const BlockExecutor* ex) {
  if (n < 1) return;
  ConstMatView a(a_, nm);
  MatView z{z_, nm};
  Vec d{d_}, e{e_};

  // Copy the lower triangle.
  for (int i = 1; i <= n; ++i) {
    const double* __restrict ai = a.col(i);
    double* __restrict zi = z.col(i);
    for (int jj = i - 1; jj < n; ++jj) zi[jj] = ai[jj];
  }

  if (n > 1) {
    if (n >= blocked_from) {
      const int nb = panel_rows(n);
      const detail::PanelCut cut = panel_cut(n, ex);
      auto work = workspace(std::max(detail::panel_workspace(n, nb, cut.width),
                                     detail::accumulation_workspace(n, reflections_at_once)));
      const int m = detail::reduce_in_panels(z_, nm, n, unblocked_below, nb,
                                             detail::Keep::vectors, d_, e_, nullptr, work.get(), cut);
      tred2_steps(nm, m, z_, d_, e_);
      detail::accumulate_reflections(z_, nm, n, d_, reflections_at_once, accumulate_blocked_from,
                                     work.get());
    } else {
      tred2_steps(nm, n, z_, d_, e_);
      detail::accumulate_reflections(z_, nm, n, d_, reflections_at_once, n, nullptr);
    }
  }

  for (int i = 1; i <= n; ++i) {
    d(i) = z(n, i);
    z(n, i) = 0.0;
  }
  z(n, n) = 1.0;
  e(1) = 0.0;
}

void tred1(int nm, int n, double* a_, double* d_, double* e_, double* e2_, const BlockExecutor* ex) {
  if (n < blocked_from) {
    if (n >= 1) tred1_steps(nm, n, a_, d_, e_, e2_);
    return;
  }
  MatView a{a_, nm};
  const int nb = panel_rows(n);
  const detail::PanelCut cut = panel_cut(n, ex);
  const long panel = detail::panel_workspace(n, nb, cut.width);
  auto work = workspace(panel + n);
  // The panels' rank-2k updates reach the diagonal, which tred1 keeps.
  double* diagonal = work.get() + panel;
  for (int i = 1; i <= n; ++i) diagonal[i - 1] = a(i, i);
  const int m = detail::reduce_in_panels(a_, nm, n, unblocked_below, nb, detail::Keep::values,
                                         d_, e_, e2_, work.get(), cut);
  tred1_steps(nm, m, a_, d_, e_, e2_);
  for (int i = 1; i <= n; ++i) a(i, i) = diagonal[i - 1];
}

}  // namespace lumband
