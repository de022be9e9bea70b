// The stages the normal-vector rule adds to a pass, at the order of the
// square-rod example (709 plane waves, circular rods eps 8.9, r = 0.2a): the
// matrix of 1/eps, the three projectors of the normal field, the three
// products Delta P, and the whole operator; the projectors of square rods
// beside those of circular ones. The dielectric stage of the inverse rule
// (fill, Cholesky inverse, check) is the yardstick. The projectors of a cell
// of shapes at the size of a supercell: 5 x 5 turned square rods, or 5 x 5
// circular rods each crossed by a bar, at 2000 plane waves, on one thread
// and four, with the tuned lengths in units of the supercell (100) or of the
// period (20).
#include <benchmark/benchmark.h>

#include <vector>

#include "dielectric/cell_geometry.hpp"
#include "dielectric/cell_normal_field.hpp"
#include "dielectric/dielectric_matrix.hpp"
#include "dielectric/eta_hat.hpp"
#include "dielectric/normal_field.hpp"
#include "lattice/lattice.hpp"
#include "lattice/planewave.hpp"
#include "model/limits.hpp"
#include "model/state.hpp"
#include "model/run_pool.hpp"
#include "dielectric/shape_fixtures.hpp"

namespace {

using namespace lumband;

struct Pass {
  ModelState st;
  RuleGeometry geo;
  explicit Pass(int npw, int jbasis = 1, double size = 0.2)
      : st(StateSizes{npw, npw, 0, false, false, true}) {
    st.length.alength1 = size;
    st.eps = {8.9, 1.0, 0.0};
    setup_lattice(1, st.length, st.dirlattice, st.reclattice);
    const PlaneWaveList list{st.gx.data(),   st.gy.data(),    st.gmod.data(),  st.n1vec.data(), st.n2vec.data(),
                             st.wksp.data(), st.iwksp.data(), st.nwksp.data(), maxg};
    generate_planewaves(st.reclattice, 1, jbasis, list);
    geo = {1,       jbasis,         npw,           0,           st.length,        st.eps,          st.dirlattice,
           st.reclattice, st.gx.data(), st.gy.data(), st.n1vec.data(), st.n2vec.data()};
    inverse_stage();
  }
  void inverse_stage() {
    std::vector<double> work(geo.npw);
    fill_dielectric_matrix(1, geo.jbasis, geo.npw, 0, st.length, st.eps, st.dirlattice, st.gx.data() + 1,
                           st.gy.data() + 1, st.ft.data(), st.ft_ld);
    invert_dielectric_matrix(geo.npw, st.ft.data(), st.ftinv.data(), st.ft_ld, work.data());
  }
  NormalField field() const { return normal_field_of(1, geo.jbasis, st.length, st.eps); }
};

constexpr int npw = 709;

void BM_InverseRuleStage(benchmark::State& state) {
  Pass p(npw);
  for (auto _ : state) p.inverse_stage();
}
BENCHMARK(BM_InverseRuleStage)->Unit(benchmark::kMillisecond);

void BM_InverseEpsMatrix(benchmark::State& state) {
  Pass p(npw);
  for (auto _ : state)
    fill_inverse_eps_matrix(1, 1, npw, p.st.length, p.st.eps, p.st.dirlattice, p.st.reclattice, p.st.n1vec.data(),
                            p.st.n2vec.data(), p.st.rule_work.data(), p.st.ft_ld);
}
BENCHMARK(BM_InverseEpsMatrix)->Unit(benchmark::kMillisecond);

void BM_NormalMatrices(benchmark::State& state) {
  const int jbasis = static_cast<int>(state.range(0));
  Pass p(npw, jbasis, jbasis == 1 ? 0.2 : 0.4);
  const NormalField f = p.field();
  for (auto _ : state)
    fill_normal_matrices(f, npw, p.st.n1vec.data(), p.st.n2vec.data(), p.st.reclattice, p.st.dirlattice,
                         p.st.etaxx.data(), p.st.etaxy.data(), p.st.etayy.data(), p.st.ft_ld);
}
BENCHMARK(BM_NormalMatrices)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ThreeProducts(benchmark::State& state) {
  Pass p(npw);
  double* c = p.st.rule_work.data() + static_cast<size_t>(npw) * p.st.ft_ld;
  for (auto _ : state)
    for (int b = 0; b < 3; ++b) symmetric_product(npw, p.st.ftinv.data(), p.st.ft.data(), c, p.st.ft_ld);
}
BENCHMARK(BM_ThreeProducts)->Unit(benchmark::kMillisecond);

void BM_EtaHat(benchmark::State& state) {
  Pass p(npw);
  const NormalField f = p.field();
  for (auto _ : state)
    form_eta_hat(p.geo, f, p.st.ftinv.data(), p.st.ft_ld, p.st.rule_work.data(), p.st.etaxx.data(),
                 p.st.etaxy.data(), p.st.etayy.data());
}
BENCHMARK(BM_EtaHat)->Unit(benchmark::kMillisecond);

// A 5 x 5 supercell (lengths in units of its side) of one of two cells of
// period 1/5: a turned square rod of side 0.4, or a rod of radius 0.2 with a
// bar across it.
Cell supercell(int kind) {
  Cell cell;
  cell.background = 1.0;
  const double p = 0.2;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      const double x = (i - 2) * p, y = (j - 2) * p;
      if (kind == 0) {
        cell.shapes.push_back(rectangle(x, y, 0.4 * p, 0.4 * p, 45.0, 8.9));
      } else {
        cell.shapes.push_back(circle(x, y, 0.2 * p, 8.9));
        cell.shapes.push_back(rectangle(x, y, 0.6 * p, 0.1 * p, 0.0, 4.0));
      }
    }
  return cell;
}

void BM_CellNormalMatrices(benchmark::State& state) {
  constexpr int n = 2000;
  const Cell cell = supercell(static_cast<int>(state.range(0)));
  ShapeFieldOptions options;
  options.unit = state.range(2) / 100.0;  // the tuned lengths in units of the period, or of the supercell
  const NormalField f = normal_field_of_cell(CellGeometry(cell), cell, options);
  Length length;
  DirLattice dir;
  RecLattice rec;
  setup_lattice(1, length, dir, rec);
  std::vector<double> gx(maxg + 1), gy(maxg + 1), gmod(maxg + 1), wksp(maxg + 1);
  std::vector<int> n1(maxg + 1), n2(maxg + 1), iw(maxg + 1), nw(maxg + 1);
  generate_planewaves(rec, 1, 1, {gx.data(), gy.data(), gmod.data(), n1.data(), n2.data(), wksp.data(), iw.data(),
                                  nw.data(), maxg});
  std::vector<double> pxx(static_cast<size_t>(n) * n), pxy(pxx.size()), pyy(pxx.size());
  RunPool pool(static_cast<int>(state.range(1)));
  for (auto _ : state)
    fill_normal_matrices(f, n, n1.data(), n2.data(), rec, dir, pxx.data(), pxy.data(), pyy.data(), n, &pool);
}
BENCHMARK(BM_CellNormalMatrices)
    ->Args({0, 1, 100})
    ->Args({1, 1, 100})
    ->Args({0, 4, 100})
    ->Args({0, 1, 20})
    ->Args({1, 1, 20})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
