#include "dielectric/eta_hat.hpp"

#include <algorithm>
#include <complex>
#include <cstddef>

#include "model/run_pool.hpp"
#include "dielectric/dielectric_matrix.hpp"
#include "dielectric/differences.hpp"
#include "linalg/blas.hpp"
#include "linalg/blas_room.hpp"
#include "linalg/view.hpp"
#include "model/stop.hpp"

namespace lumband {

namespace {

// Columns per product block: wide enough for the BLAS to run at speed, and a
// fixed count whatever the number of threads.
constexpr int product_block = 64;

// From this order on the products are shared among the threads, as the
// eigensolver's panels are (linalg's rs_blas_from): below it the three take a
// few milliseconds on one thread, and only the calling thread takes packing
// buffers of the BLAS.
constexpr int threaded_from = 400;

void copy_block(int n, ConstMatView a, MatView b) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) b(i, j) = a(i, j);
}

void zero_block(int n, MatView a) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a(i, j) = 0.0;
}

}  // namespace

void fill_inverse_eps_matrix(int jlattice, int jbasis, int npw, const Length& length, const Eps& eps,
                             const DirLattice& dirlattice, const RecLattice& reclattice, const int* n1,
                             const int* n2, double* l, int ld) {
  Eps inverse{1.0 / eps.eps1, 1.0 / eps.eps2, eps.ffrac};
  DifferenceTable<double> t(npw, n1, n2);
  with_geometry(jlattice, jbasis, length, inverse, dirlattice, [&](auto coef, const auto& geometry) {
    for (int d2 = -t.d2max; d2 <= t.d2max; ++d2)
      for (int d1 = -t.d1max; d1 <= t.d1max; ++d1) {
        if (!t.wanted(d1, d2)) continue;
        double gx, gy;
        lattice_vector(reclattice, d1, d2, gx, gy);
        t.value[t.index(d1, d2)] = coef(geometry, gx, gy);
      }
  });
  t.mirror();
  const MatView lv{l, ld};
  t.spread(npw, n1, n2, [&](int i, int j, double v) { lv(i, j) = v; });
}

void fill_inverse_eps_matrix(const Geometry& geometry, int npw, const int* n1, const int* n2,
                             const RecLattice& reclattice, double* l, int ld) {
  DifferenceTable<double> t(npw, n1, n2);
  for (int d2 = -t.d2max; d2 <= t.d2max; ++d2)
    for (int d1 = -t.d1max; d1 <= t.d1max; ++d1) {
      if (!t.wanted(d1, d2)) continue;
      double gx, gy;
      lattice_vector(reclattice, d1, d2, gx, gy);
      t.value[t.index(d1, d2)] = geometry.inverse_coefficient(gx, gy);
    }
  t.mirror();
  const MatView lv{l, ld};
  t.spread(npw, n1, n2, [&](int i, int j, double v) { lv(i, j) = v; });
}

void symmetric_product(int n, const double* a, const double* b, double* c, int ld, RunPool* pool) {
  const int nblocks = (n + product_block - 1) / product_block;
  auto block = [&](int blk) {
    const int j0 = blk * product_block;  // first column of the block, from 0
    const int nb = n - j0 < product_block ? n - j0 : product_block;
    const double one = 1.0, zero = 0.0;
    dgemm_("N", "N", &n, &nb, &n, &one, a, &ld, ConstMatView(b, ld).col(j0 + 1), &ld, &zero,
           MatView{c, ld}.col(j0 + 1), &ld, 1, 1);
  };
  // The BLAS takes packing buffers at a thread's first product of any order
  // and ends the process when it cannot get them: room for the threads about
  // to call it (blas_room.hpp), so that a run short of memory stops here
  // with std::bad_alloc through the funnel. The build's BLAS may be called
  // from several threads at once (tests/blas checks it).
  const bool threaded = n >= threaded_from && pool;
  const int callers = threaded ? std::min(pool->max_threads(), nblocks) : 1;
  if (pool)
    pool->blas_room().make_for(callers);
  else
    make_room_for_blas(static_cast<std::size_t>(callers));
  if (threaded) {
    run_blocks(pool, nblocks, block);
  } else {
    for (int blk = 0; blk < nblocks; ++blk) block(blk);
  }
  // A B + B A = A B + (A B)^T: the mean of each element and its mirror.
  const MatView cv{c, ld};
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i < j; ++i) {
      const double s = 0.5 * (cv(i, j) + cv(j, i));
      cv(i, j) = s;
      cv(j, i) = s;
    }
}

void check_normal_rule_eps(const Eps& eps, int jhomog) {
  if (jhomog == 1) return;
  if (!(eps.eps1 > 0.0 && eps.eps2 > 0.0)) stop(" the normal-vector rule needs eps1 > 0 and eps2 > 0");
}

void form_eta_hat(const RuleGeometry& g, const NormalField& field, const double* ftinv, int ld, double* work,
                  double* exx, double* exy, double* eyy) {
  const int n = g.npw;
  if (g.jhomog == 1) {
    // One medium, no interface: the rule is the inverse rule.
    copy_block(n, {ftinv, ld}, {exx, ld});
    copy_block(n, {ftinv, ld}, {eyy, ld});
    zero_block(n, {exy, ld});
    return;
  }
  double* delta = work;
  double* product = work + static_cast<std::size_t>(n) * static_cast<std::size_t>(ld);
  if (g.geometry && g.real_form) {
    DifferenceTable<std::complex<double>> t(n / 2, g.n1, g.n2);
    for (int d2 = -t.d2max; d2 <= t.d2max; ++d2)
      for (int d1 = -t.d1max; d1 <= t.d1max; ++d1) {
        if (!t.wanted(d1, d2)) continue;
        double gx, gy;
        lattice_vector(g.reclattice, d1, d2, gx, gy);
        t.value[t.index(d1, d2)] = g.geometry->complex_inverse_coefficient(gx, gy);
      }
    const MatView lv{delta, ld};
    spread_real_form(t, n / 2, g.n1, g.n2, [&](int i, int j, double v) { lv(i, j) = v; });
  } else if (g.geometry) {
    // A cell file's constants are positive: its reader refuses any other.
    fill_inverse_eps_matrix(*g.geometry, n, g.n1, g.n2, g.reclattice, delta, ld);
  } else {
    check_normal_rule_eps(g.eps, g.jhomog);
    fill_inverse_eps_matrix(g.jlattice, g.jbasis, n, g.length, g.eps, g.dirlattice, g.reclattice, g.n1, g.n2,
                            delta, ld);
  }
  if (field.kind == NormalField::Kind::layers) {
    // N = x everywhere: E_x is normal to every layer, E_y tangential.
    copy_block(n, {delta, ld}, {exx, ld});
    copy_block(n, {ftinv, ld}, {eyy, ld});
    zero_block(n, {exy, ld});
    return;
  }
  const ConstMatView ki{ftinv, ld};
  const MatView dv{delta, ld};
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) dv(i, j) = dv(i, j) - ki(i, j);

  if (g.real_form)
    fill_normal_matrices_real_form(field, n / 2, g.n1, g.n2, g.reclattice, g.dirlattice, exx, exy, eyy, ld, g.pool);
  else
    fill_normal_matrices(field, n, g.n1, g.n2, g.reclattice, g.dirlattice, exx, exy, eyy, ld, g.pool);
  // Each block in turn: the product from its projector, then the projector's
  // storage takes the block.
  double* const blocks[3] = {exx, exy, eyy};
  for (int b = 0; b < 3; ++b) {
    double* p = blocks[b];
    symmetric_product(n, delta, p, product, ld, g.pool);
    const bool diagonal = b != 1;
    const MatView pv{p, ld};
    const ConstMatView cv{product, ld};
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) pv(i, j) = diagonal ? ki(i, j) + cv(i, j) : cv(i, j);
  }
}

}  // namespace lumband
