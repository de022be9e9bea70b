// Dense linear algebra timings beside LAPACK on the same matrices, in the
// storage the run uses: the eigenproblem at leading dimension 2000, values
// only and with vectors (the dielectric inversion has bench_cholesky.cpp).
// Quote the ratios, not the absolute times.
// What the AVX2 variants of the solver kernels bring: run this program from a
// default build, from one with -DLUMBAND_CLONES=OFF (baseline alone) and from
// one with -DLUMBAND_NATIVE=ON, one after another on the same core.
// The blocked reduction runs on the BLAS the build links: configure with
// -DBLA_VENDOR=OpenBLAS (serial OpenBLAS first in the library path) to time
// rs as a program linked with it runs.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "linalg/eigen.hpp"
#include "rs_bench.hpp"

extern "C" {
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
            double* w, double* work, const int* lwork, int* info, std::size_t, std::size_t);
}

namespace {

using rs_bench::BM_rs;
using rs_bench::ldh;
using rs_bench::symmetric;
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

void eigen_sizes(benchmark::internal::Benchmark* b) {
  for (int matz : {0, 1})
    for (int n : {50, 100, 200, 250, 500, 1000, 2000}) b->Args({n, matz});
  b->ArgNames({"n", "vectors"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_rs)->Apply(eigen_sizes);
BENCHMARK(BM_dsyev)->Apply(eigen_sizes);

BENCHMARK_MAIN();
