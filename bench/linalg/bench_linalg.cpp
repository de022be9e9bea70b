// Dense linear algebra timings beside LAPACK on the same matrices, in the
// storage the run uses: the eigenproblem at leading dimension 2000, values
// only and with vectors; the dielectric inversion (factor, estimate, inverse)
// at order 1000. Quote the ratios, not the absolute times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "linalg/cholesky.hpp"
#include "linalg/eigen.hpp"
#include "rs_bench.hpp"

extern "C" {
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
            double* w, double* work, const int* lwork, int* info, std::size_t, std::size_t);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dpocon_(const char* uplo, const int* n, const double* a, const int* lda,
             const double* anorm, double* rcond, double* work, int* iwork, int* info,
             std::size_t);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
}

namespace {

using rs_bench::BM_rs;
using rs_bench::ldh;
using rs_bench::symmetric;
using rs_bench::uniform;
constexpr int ldf = 1000;  // leading dimension of the dielectric matrix

// Random positive-definite matrix B^T B / n + 0.1 I, full symmetric.
std::vector<double> positive_definite(int n, int ld) {
  std::mt19937_64 g(7 + n);
  std::vector<double> b(static_cast<std::size_t>(n) * n);
  for (double& x : b) x = uniform(g);
  std::vector<double> a(static_cast<std::size_t>(ld) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += b[k + static_cast<std::size_t>(i) * n] *
                                       b[k + static_cast<std::size_t>(j) * n];
      a[i + static_cast<std::size_t>(j) * ld] = s / n + (i == j ? 0.1 : 0.0);
    }
  return a;
}

void BM_dsyev(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const char* jobz = state.range(1) ? "V" : "N";
  const std::vector<double> a0 = symmetric(n, ldh);
  std::vector<double> a = a0, w(n);
  int info = 0, lwork = -1;
  double query = 0.0;
  dsyev_(jobz, "L", &n, a.data(), &ldh, w.data(), &query, &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(lwork);
  for (auto _ : state) {
    state.PauseTiming();
    a = a0;
    state.ResumeTiming();
    dsyev_(jobz, "L", &n, a.data(), &ldh, w.data(), work.data(), &lwork, &info, 1, 1);
    benchmark::DoNotOptimize(w.data());
  }
}

void BM_dpoco_dpodi(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a0 = positive_definite(n, ldf);
  std::vector<double> a = a0, z(n);
  for (auto _ : state) {
    state.PauseTiming();
    a = a0;
    state.ResumeTiming();
    double rcond = 0.0, det[2];
    int info = 0;
    lumband::dpoco(a.data(), ldf, n, rcond, z.data(), info);
    lumband::dpodi(a.data(), ldf, n, det, 1);
    benchmark::DoNotOptimize(a.data());
  }
}

// The same three steps through LAPACK: factor, 1-norm estimate, inverse.
void BM_dpotrf_dpocon_dpotri(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a0 = positive_definite(n, ldf);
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
}

void eigen_sizes(benchmark::internal::Benchmark* b) {
  for (int matz : {0, 1})
    for (int n : {250, 500, 1000, 2000}) b->Args({n, matz});
  b->ArgNames({"n", "vectors"})->Unit(benchmark::kSecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_rs)->Apply(eigen_sizes);
BENCHMARK(BM_dsyev)->Apply(eigen_sizes);
BENCHMARK(BM_dpoco_dpodi)->Arg(1000)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_dpotrf_dpocon_dpotri)->Arg(1000)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
