// The reduction to tridiagonal form of one large random symmetric matrix
// (tred1, then tql1) on the run's pool, the way a point of a supercell is
// solved one at a time on every core: the times of both and the first
// eigenvalue in hexadecimal, the same bits on every thread count.
//
//   OMP_NUM_THREADS=T cut_reduction N
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "linalg/blas_room.hpp"
#include "linalg/eigen.hpp"
#include "model/run_pool.hpp"
#include "model/threads.hpp"

using namespace lumband;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cut_reduction N\n");
    return 2;
  }
  const int n = std::atoi(argv[1]);
  start_blas();
  RunPool pool(worker_threads());
  const PoolExecutor executor(&pool);
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  std::vector<double> a0(nn), a(nn), d(n), e(n), e2(n);
  // A fixed linear congruential sequence: the same matrix on every machine.
  unsigned long long x = 1;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      a0[i + static_cast<std::size_t>(j) * n] = a0[j + static_cast<std::size_t>(i) * n] =
          static_cast<double>(x >> 11) * 0x1p-52 - 1.0;
    }
  for (int rep = 0; rep < 2; ++rep) {
    a = a0;
    const auto t0 = std::chrono::steady_clock::now();
    tred1(n, n, a.data(), d.data(), e.data(), e2.data(), executor.get());
    const auto t1 = std::chrono::steady_clock::now();
    int ierr = 0;
    tql1(n, d.data(), e.data(), ierr);
    const auto t2 = std::chrono::steady_clock::now();
    std::printf("order %d, %d threads: tred1 %.3f s, tql1 %.3f s, first eigenvalue %a\n", n, pool.max_threads(),
                std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(), d[0]);
  }
  return 0;
}
