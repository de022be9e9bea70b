#pragma once
// What both eigensolver benchmarks share: the random symmetric matrices (the
// same in every executable, so their ratios compare like with like) and the
// timing of rs in the storage the run uses (leading dimension 2000).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "linalg/eigen.hpp"

namespace rs_bench {

constexpr int ldh = 2000;  // leading dimension of the eigenproblem storage

inline double uniform(std::mt19937_64& g) { return static_cast<double>(g() >> 11) * 0x1p-52 - 1.0; }

// Random symmetric matrix of order n in storage of leading dimension ld.
inline std::vector<double> symmetric(int n, int ld = ldh) {
  std::mt19937_64 g(42 + n);
  std::vector<double> a(static_cast<std::size_t>(ld) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i)
      a[i + static_cast<std::size_t>(j) * ld] = a[j + static_cast<std::size_t>(i) * ld] = uniform(g);
  return a;
}

// rs on the matrix of order range(0), values only (range(1) = 0) or with vectors.
inline void BM_rs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int matz = static_cast<int>(state.range(1));
  const std::vector<double> a0 = symmetric(n);
  std::vector<double> a = a0, w(n), fv1(n), fv2(n);
  std::vector<double> z(matz ? static_cast<std::size_t>(ldh) * n : 1);
  for (auto _ : state) {
    state.PauseTiming();
    a = a0;
    state.ResumeTiming();
    int ierr = 0;
    lumband::rs(ldh, n, a.data(), w.data(), matz, z.data(), fv1.data(), fv2.data(), ierr);
    benchmark::DoNotOptimize(w.data());
  }
}

}  // namespace rs_bench
