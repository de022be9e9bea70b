#pragma once
// Shared pieces of the linear-algebra tests: column-major storage with a
// leading dimension, a reproducible random source, and the LAPACK routines
// used as an independent oracle (linked into the tests only).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

extern "C" {
// Fortran calling convention: arguments by reference, then the hidden
// lengths of the character arguments.
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
            double* w, double* work, const int* lwork, int* info, std::size_t jobz_len,
            std::size_t uplo_len);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info,
             std::size_t uplo_len);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info,
             std::size_t uplo_len);
}

namespace lumband::test {

constexpr double eps = 0x1p-52;  // spacing of doubles at 1

// Uniform numbers in [-1, 1). Built on the raw 64-bit engine, whose output
// the C++ standard fixes, so every platform sees the same matrices.
class Uniform {
 public:
  explicit Uniform(std::uint64_t seed) : g_(seed) {}
  double operator()() { return static_cast<double>(g_() >> 11) * 0x1p-52 - 1.0; }

 private:
  std::mt19937_64 g_;
};

// An n x n matrix in column-major storage with leading dimension ld >= n.
struct Dense {
  int n, ld;
  std::vector<double> v;
  Dense(int n_, int ld_, double fill = 0.0)
      : n(n_), ld(ld_), v(static_cast<std::size_t>(ld_) * (n_ > 0 ? n_ : 1), fill) {}
  double& operator()(int i, int j) {
    return v[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * ld];
  }
  double operator()(int i, int j) const {
    return v[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * ld];
  }
  double* data() { return v.data(); }
};

// Random symmetric matrix with entries in [-1, 1); rows beyond n keep `pad`.
inline Dense random_symmetric(int n, int ld, std::uint64_t seed, double pad = 0.0) {
  Dense a(n, ld, pad);
  Uniform u(seed);
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i) a(i, j) = a(j, i) = u();
  return a;
}

inline double frobenius(const Dense& a) {
  double s = 0.0;
  for (int j = 1; j <= a.n; ++j)
    for (int i = 1; i <= a.n; ++i) s += a(i, j) * a(i, j);
  return std::sqrt(s);
}

// Eigenvalues (ascending) by LAPACK, from the lower triangle of a.
inline std::vector<double> lapack_eigenvalues(const Dense& a) {
  const int n = a.n;
  std::vector<double> c(static_cast<std::size_t>(n) * n), w(n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) c[(i - 1) + static_cast<std::size_t>(j - 1) * n] = a(i, j);
  int info = 0, lwork = -1;
  double query = 0.0;
  dsyev_("N", "L", &n, c.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(lwork);
  dsyev_("N", "L", &n, c.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  return w;
}

}  // namespace lumband::test
