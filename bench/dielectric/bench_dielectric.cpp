// The per-pass dielectric stage at full size, npw = 1000: the whole stage
// (fill, Cholesky inverse, check), and its three parts side by side, with the
// check also in the plain row-by-row loop order as a yardstick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "dielectric/dielectric_matrix.hpp"
#include "linalg/cholesky.hpp"
#include "model/limits.hpp"

namespace {

using namespace lumband;

using std::numbers::pi;

// Square lattice, circular rods of radius 0.2, eps 1 in 13: the first npw
// reciprocal lattice vectors by length.
struct Setup {
  int npw;
  std::vector<double> gx, gy;
  std::vector<double> ft = std::vector<double>(static_cast<size_t>(ldft) * ldft, 0.0);
  std::vector<double> ftinv = std::vector<double>(static_cast<size_t>(ldft) * ldft, 0.0);
  std::vector<double> work = std::vector<double>(2000, 0.0);
  Length length{0.2, 0, 0, 0};
  Eps eps{1.0, 13.0, 0.0};
  DirLattice lattice{1, 0, 0, 1, 1};

  explicit Setup(int n) : npw(n) {
    struct G {
      double x, y, len;
    };
    std::vector<G> all;
    for (int c1 = -30; c1 <= 30; ++c1)
      for (int c2 = -30; c2 <= 30; ++c2) {
        const double x = c1 * (pi + pi), y = c2 * (pi + pi);
        all.push_back({x, y, std::sqrt(x * x + y * y)});
      }
    std::stable_sort(all.begin(), all.end(), [](const G& a, const G& b) { return a.len < b.len; });
    for (int i = 0; i < npw; ++i) {
      gx.push_back(all[i].x);
      gy.push_back(all[i].y);
    }
  }
  void pass() {
    fill_dielectric_matrix(1, 1, npw, 0, length, eps, lattice, gx.data(), gy.data(), ft.data(), ldft);
    invert_dielectric_matrix(npw, ft.data(), ftinv.data(), ldft, work.data());
  }
};

void BM_DielectricPass(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    s.pass();
    benchmark::DoNotOptimize(s.ftinv.data());
  }
}
BENCHMARK(BM_DielectricPass)->Arg(1000)->Unit(benchmark::kMillisecond);

// The fill of the run itself: the stage's loop and its coefficient calls.
void BM_Fill(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    fill_dielectric_matrix(1, 1, s.npw, 0, s.length, s.eps, s.lattice, s.gx.data(), s.gy.data(), s.ft.data(), ldft);
    benchmark::DoNotOptimize(s.ft.data());
  }
}
BENCHMARK(BM_Fill)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_CholeskyInverse(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)));
  s.pass();
  for (auto _ : state) {
    savemt(s.ft.data(), s.ftinv.data(), ldft, s.npw);
    double rcond = 0;
    int info = 0;
    double det[2];
    dpoco(s.ftinv.data(), ldft, s.npw, rcond, s.work.data(), info);
    dpodi(s.ftinv.data(), ldft, s.npw, det, 1);
    benchmark::DoNotOptimize(s.ftinv.data());
  }
}
BENCHMARK(BM_CholeskyInverse)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Checkinv(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)));
  s.pass();
  for (auto _ : state) checkinv(s.ft.data(), s.ftinv.data(), ldft, s.npw);
}
BENCHMARK(BM_Checkinv)->Arg(1000)->Unit(benchmark::kMillisecond);

// The product element by element, rows outer: the same sums, strided access.
void BM_CheckinvRowOrder(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)));
  s.pass();
  const double* a = s.ft.data();
  const double* b = s.ftinv.data();
  const int n = s.npw;
  for (auto _ : state) {
    bool ok = true;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k) sum = sum + b[k + static_cast<size_t>(j) * ldft] * a[i + static_cast<size_t>(k) * ldft];
        if ((i == j && std::fabs(sum - 1.0) > 1e-12) || (i != j && std::fabs(sum) > 1e-12)) ok = false;
      }
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_CheckinvRowOrder)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
