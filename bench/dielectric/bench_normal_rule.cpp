// The stages the normal-vector rule adds to a pass, at the order of the
// square-rod example (709 plane waves, circular rods eps 8.9, r = 0.2a): the
// matrix of 1/eps, the three projectors of the normal field, the three
// products Delta P, and the whole operator; the projectors of square rods
// beside those of circular ones. The dielectric stage of the inverse rule
// (fill, Cholesky inverse, check) is the yardstick.
#include <benchmark/benchmark.h>

#include <vector>

#include "dielectric/dielectric_matrix.hpp"
#include "dielectric/eta_hat.hpp"
#include "dielectric/normal_field.hpp"
#include "lattice/lattice.hpp"
#include "lattice/planewave.hpp"
#include "model/limits.hpp"
#include "model/state.hpp"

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

}  // namespace

BENCHMARK_MAIN();
