// The dielectric inversion (factor with condition estimate, then inverse)
// in the storage the run uses (leading dimension 1000), on the calling
// thread alone (threads = 0: no executor) and with its updates spread over
// 1 ... 8 threads of a plain pool (tests/linalg/thread_blocks.hpp); beside
// it the same three steps through LAPACK, on one thread. Quote ratios
// measured side by side, serial ones on one pinned core:
//   taskset -c 3 bench_cholesky --benchmark_filter='threads:0|dpotrf'
// and the threaded ones on as many free cores as threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "linalg/cholesky.hpp"
#include "thread_blocks.hpp"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dpocon_(const char* uplo, const int* n, const double* a, const int* lda, const double* anorm,
             double* rcond, double* work, int* iwork, int* info, std::size_t);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
}

namespace {

constexpr int ldf = 1000;  // leading dimension of the dielectric matrix

double uniform(std::mt19937_64& g) { return static_cast<double>(g() >> 11) * 0x1p-52 - 1.0; }

// Random positive-definite matrix B B^T / n + 0.1 I, full symmetric.
std::vector<double> positive_definite(int n) {
  std::mt19937_64 g(7 + n);
  std::vector<double> b(static_cast<std::size_t>(n) * n);
  for (double& x : b) x = uniform(g);
  std::vector<double> a(static_cast<std::size_t>(ldf) * n, 0.0);
  for (int j = 0; j < n; ++j) {
    double* aj = &a[static_cast<std::size_t>(j) * ldf];
    for (int k = 0; k < n; ++k) {
      const double t = b[j + static_cast<std::size_t>(k) * n];
      const double* bk = &b[static_cast<std::size_t>(k) * n];
      for (int i = 0; i < n; ++i) aj[i] += bk[i] * t;
    }
    for (int i = 0; i < n; ++i) aj[i] = aj[i] / n + (i == j ? 0.1 : 0.0);
  }
  return a;
}

// Factor, inverse of R and R^-1 R^-T each take about n^3/3 operations.
void count_rate(benchmark::State& state, int n) {
  state.counters["Gflop/s"] =
      benchmark::Counter(1.0 * n * n * n, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}

void BM_dpoco_dpodi(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  std::unique_ptr<lumband::test::ThreadBlocks> pool;
  if (threads > 0) pool = std::make_unique<lumband::test::ThreadBlocks>(threads);
  const lumband::BlockExecutor* ex = pool ? pool->executor() : nullptr;
  const std::vector<double> a0 = positive_definite(n);
  std::vector<double> a = a0, z(n);
  for (auto _ : state) {
    state.PauseTiming();
    a = a0;
    state.ResumeTiming();
    double rcond = 0.0, det[2];
    int info = 0;
    lumband::dpoco(a.data(), ldf, n, rcond, z.data(), info, ex);
    lumband::dpodi(a.data(), ldf, n, det, 1, ex);
    benchmark::DoNotOptimize(a.data());
  }
  count_rate(state, n);
}

// The same three steps through LAPACK: factor, 1-norm estimate, inverse.
void BM_dpotrf_dpocon_dpotri(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a0 = positive_definite(n);
  std::vector<double> a = a0, work(3 * static_cast<std::size_t>(n));
  std::vector<int> iwork(n);
  double anorm = 0.0;
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += std::abs(a0[i + static_cast<std::size_t>(j) * ldf]);
    anorm = std::max(anorm, s);
  }
  for (auto _ : state) {
    state.PauseTiming();
    a = a0;
    state.ResumeTiming();
    int info = 0;
    double rcond = 0.0;
    dpotrf_("U", &n, a.data(), &ldf, &info, 1);
    dpocon_("U", &n, a.data(), &ldf, &anorm, &rcond, work.data(), iwork.data(), &info, 1);
    dpotri_("U", &n, a.data(), &ldf, &info, 1);
    benchmark::DoNotOptimize(a.data());
  }
  count_rate(state, n);
}

}  // namespace

BENCHMARK(BM_dpoco_dpodi)
    ->ArgNames({"n", "threads"})
    ->ArgsProduct({{300, 709, 1000}, {0, 1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_dpotrf_dpocon_dpotri)->ArgName("n")->Arg(300)->Arg(709)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
