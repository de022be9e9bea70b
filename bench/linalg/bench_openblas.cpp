// The eigensolver beside LAPACK from OpenBLAS on one thread, on the same
// matrices and in the storage the run uses (leading dimension 2000): values
// only against dsytrd + dsterf (the same reduction-then-QL split) and against
// dsyevr; with vectors against dsyevr. OpenBLAS is linked ahead of the system
// BLAS, so its LAPACK runs on its own kernels. Quote the ratios, not the
// absolute times.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "linalg/eigen.hpp"
#include "rs_bench.hpp"

extern "C" {
void openblas_set_num_threads(int);
void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a,
             const int* lda, const double* vl, const double* vu, const int* il, const int* iu,
             const double* abstol, int* m, double* w, double* z, const int* ldz, int* isuppz,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info,
             std::size_t, std::size_t, std::size_t);
void dsytrd_(const char* uplo, const int* n, double* a, const int* lda, double* d, double* e,
             double* tau, double* work, const int* lwork, int* info, std::size_t);
void dsterf_(const int* n, double* d, double* e, int* info);
}

namespace {

using rs_bench::BM_rs;
using rs_bench::ldh;
using rs_bench::symmetric;

void BM_dsyevr(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const char* jobz = state.range(1) ? "V" : "N";
  const std::vector<double> a0 = symmetric(n);
  std::vector<double> a = a0, w(n), z(state.range(1) ? static_cast<std::size_t>(ldh) * n : 1);
  std::vector<int> isuppz(2 * static_cast<std::size_t>(n));
  const double vl = 0, vu = 0, abstol = 0;
  const int il = 0, iu = 0;
  int m = 0, info = 0, lwork = -1, liwork = -1, iquery = 0;
  double query = 0.0;
  dsyevr_(jobz, "A", "L", &n, a.data(), &ldh, &vl, &vu, &il, &iu, &abstol, &m, w.data(),
          z.data(), &ldh, isuppz.data(), &query, &lwork, &iquery, &liwork, &info, 1, 1, 1);
  lwork = static_cast<int>(query);
  liwork = iquery;
  std::vector<double> work(lwork);
  std::vector<int> iwork(liwork);
  for (auto _ : state) {
    state.PauseTiming();
    a = a0;
    state.ResumeTiming();
    dsyevr_(jobz, "A", "L", &n, a.data(), &ldh, &vl, &vu, &il, &iu, &abstol, &m, w.data(),
            z.data(), &ldh, isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info,
            1, 1, 1);
    benchmark::DoNotOptimize(w.data());
  }
}

// Values only, split like rs: blocked Householder reduction, then the
// root-free QL iteration on the tridiagonal matrix.
void BM_dsytrd_dsterf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a0 = symmetric(n);
  std::vector<double> a = a0, d(n), e(n), tau(n);
  int info = 0, lwork = -1;
  double query = 0.0;
  dsytrd_("L", &n, a.data(), &ldh, d.data(), e.data(), tau.data(), &query, &lwork, &info, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(lwork);
  for (auto _ : state) {
    state.PauseTiming();
    a = a0;
    state.ResumeTiming();
    dsytrd_("L", &n, a.data(), &ldh, d.data(), e.data(), tau.data(), work.data(), &lwork, &info,
            1);
    dsterf_(&n, d.data(), e.data(), &info);
    benchmark::DoNotOptimize(d.data());
  }
}

// The small orders show what the panels bring (or cost) where the blocks
// are short.
void sizes(benchmark::internal::Benchmark* b) {
  for (int matz : {0, 1})
    for (int n : {50, 100, 200, 500, 1000, 2000}) b->Args({n, matz});
  b->ArgNames({"n", "vectors"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_rs)->Apply(sizes);
BENCHMARK(BM_dsyevr)->Apply(sizes);
BENCHMARK(BM_dsytrd_dsterf)
    ->ArgName("n")
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  openblas_set_num_threads(1);  // one core, like one point of the band loop
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
