#include "dielectric/eta_hat.hpp"

#include <algorithm>
#include <cstddef>

#include "model/run_pool.hpp"
#include "dielectric/dielectric_matrix.hpp"
#include "dielectric/differences.hpp"
#include "linalg/blas_room.hpp"
#include "model/stop.hpp"

extern "C" {
// The system BLAS (Fortran calling convention; the two trailing lengths are
// those of the character arguments).
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t la, std::size_t lb);
}

namespace lumband {

namespace {

// Columns per product block: wide enough for the BLAS to run at speed, and a
// fixed count whatever the number of threads.
constexpr int product_block = 64;

// From this order on the products are shared among the threads, as the
// eigensolver's panels are (linalg's rs_blas_from): below it the three take a
// few milliseconds on one thread, and only the calling thread takes packing
// buffers of the BLAS (17 MB each with BLIS).
constexpr int threaded_from = 400;


// The BLAS ends the process when it cannot get the packing buffers of a
// thread's first product. Before the products first run on several threads,
// the room for all their buffers is taken once and given back, so that a run
// short of memory (ulimit -v) stops through the funnel with std::bad_alloc;
// the BLAS keeps its buffers for the rest of the run.
void make_room_for_the_blas(int threads) {
  static bool done = false;
  if (done) return;
  make_room_for_blas(static_cast<std::size_t>(threads));
  done = true;
}

std::size_t at(int i, int j, int ld) {
  return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld);
}

void copy_block(int n, const double* a, double* b, int ld) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) b[at(i, j, ld)] = a[at(i, j, ld)];
}

void zero_block(int n, double* a, int ld) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a[at(i, j, ld)] = 0.0;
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
  t.spread(npw, n1, n2, [&](int i, int j, double v) { l[at(i, j, ld)] = v; });
}

void symmetric_product(int n, const double* a, const double* b, double* c, int ld, RunPool* pool) {
  const int nblocks = (n + product_block - 1) / product_block;
  auto block = [&](int blk) {
    const int j0 = blk * product_block;  // first column of the block, from 0
    const int nb = n - j0 < product_block ? n - j0 : product_block;
    const double one = 1.0, zero = 0.0;
    const std::size_t off = static_cast<std::size_t>(j0) * static_cast<std::size_t>(ld);
    dgemm_("N", "N", &n, &nb, &n, &one, a, &ld, b + off, &ld, &zero, c + off, &ld, 1, 1);
  };
  // The build's BLAS may be called from several threads at once (the
  // serial BLIS keeps its buffers per call; tests/blas checks it).
  if (n >= threaded_from && pool) {
    make_room_for_the_blas(std::min(pool->max_threads(), nblocks));
    run_blocks(pool, nblocks, block);
  } else {
    for (int blk = 0; blk < nblocks; ++blk) block(blk);
  }
  // A B + B A = A B + (A B)^T: the mean of each element and its mirror.
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i < j; ++i) {
      const double s = 0.5 * (c[at(i, j, ld)] + c[at(j, i, ld)]);
      c[at(i, j, ld)] = s;
      c[at(j, i, ld)] = s;
    }
}

void form_eta_hat(const RuleGeometry& g, const NormalField& field, const double* ftinv, int ld, double* work,
                  double* exx, double* exy, double* eyy) {
  const int n = g.npw;
  if (g.jhomog == 1) {
    // One medium, no interface: the rule is the inverse rule.
    copy_block(n, ftinv, exx, ld);
    copy_block(n, ftinv, eyy, ld);
    zero_block(n, exy, ld);
    return;
  }
  if (!(g.eps.eps1 > 0.0 && g.eps.eps2 > 0.0)) stop(" the normal-vector rule needs eps1 > 0 and eps2 > 0");
  double* delta = work;
  double* product = work + static_cast<std::size_t>(n) * static_cast<std::size_t>(ld);
  fill_inverse_eps_matrix(g.jlattice, g.jbasis, n, g.length, g.eps, g.dirlattice, g.reclattice, g.n1, g.n2, delta,
                          ld);
  if (field.kind == NormalField::Kind::layers) {
    // N = x everywhere: E_x is normal to every layer, E_y tangential.
    copy_block(n, delta, exx, ld);
    copy_block(n, ftinv, eyy, ld);
    zero_block(n, exy, ld);
    return;
  }
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) delta[at(i, j, ld)] = delta[at(i, j, ld)] - ftinv[at(i, j, ld)];

  fill_normal_matrices(field, n, g.n1, g.n2, g.reclattice, g.dirlattice, exx, exy, eyy, ld, g.pool);
  // Each block in turn: the product from its projector, then the projector's
  // storage takes the block.
  double* const blocks[3] = {exx, exy, eyy};
  for (int b = 0; b < 3; ++b) {
    double* p = blocks[b];
    symmetric_product(n, delta, p, product, ld, g.pool);
    const bool diagonal = b != 1;
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        const std::size_t k = at(i, j, ld);
        p[k] = diagonal ? ftinv[k] + product[k] : product[k];
      }
  }
}

}  // namespace lumband
