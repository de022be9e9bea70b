// The BLAS that the build chose is the one that runs, and it starts no thread.
// On Debian, libblas.so.3 and libopenblas.so.0 are alternatives links that
// installing numpy points at the threaded OpenBLAS; this program is linked as
// lumband is (the BLAS comes through lumband_linalg) and runs once as built
// and once with the folder of those links first on LD_LIBRARY_PATH. The
// oracle build of it links the tests' LAPACK as well, which must bring no
// second BLAS along.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <thread>
#include <sstream>
#include <vector>

#include "../e2e/run_program.hpp"

extern "C" {
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y, const int* incy);
void dscal_(const int* n, const double* a, double* x, const int* incx);
double dasum_(const int* n, const double* x, const int* incx);
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t la, std::size_t lb);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t lu);
}

namespace lumband::testing {
namespace {

// Every BLAS or LAPACK of a Linux system, by the name of its file or soname.
bool blas_family(const fs::path& p) {
  const std::string name = p.filename().string();
  for (const char* stem : {"libblas", "libcblas", "liblapack", "libopenblas", "libblis", "libmkl", "libatlas",
                           "libsatlas", "libtatlas", "libflexiblas", "libarmpl"})
    if (name.starts_with(stem)) return true;
  return false;
}

fs::path real(const fs::path& p) { return fs::canonical(p); }

// The files a process may hold of that family: the chosen BLAS, and in the
// oracle build the tests' LAPACK.
std::set<fs::path> allowed() {
  std::set<fs::path> s{real(LUMBAND_BLAS_FILE)};
#ifdef LUMBAND_LAPACK_FILE
  s.insert(real(LUMBAND_LAPACK_FILE));
#endif
  return s;
}

// Threads of the running process.
std::size_t threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(Blas, TheKernelsAreThoseOfTheChosenFileAndNoOtherBlasIsLoaded) {
  // The definition the program's calls bind to: the first in load order.
  std::vector<std::pair<const char*, const char*>> symbols;
  for (const char* name : {"ddot_", "daxpy_", "dscal_", "dasum_", "dgemm_"})
    symbols.emplace_back(name, LUMBAND_BLAS_FILE);
#ifdef LUMBAND_LAPACK_FILE
  symbols.emplace_back("dpotrf_", LUMBAND_LAPACK_FILE);
  // A call, so that the oracle is linked as the tests link it.
  double a[4] = {4.0, 2.0, 2.0, 5.0};
  int n = 2, info = -1;
  dpotrf_("U", &n, a, &n, &info, 1);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(a[3], 2.0);  // R = [2 1; 0 2], exact
#endif
  for (const auto& [name, file] : symbols) {
    void* sym = dlsym(RTLD_DEFAULT, name);
    ASSERT_NE(sym, nullptr) << name;
    Dl_info info{};
    ASSERT_NE(dladdr(sym, &info), 0) << name;
    EXPECT_EQ(real(info.dli_fname), real(file)) << name;
  }
  std::ifstream maps("/proc/self/maps");
  std::set<fs::path> mapped;
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.find('/');
    if (slash != std::string::npos && blas_family(line.substr(slash)))
      mapped.insert(real(line.substr(slash)));
  }
  EXPECT_EQ(mapped, allowed());
}

TEST(Blas, NoThreadExistsBeforeOrAfterTheKernelsRun) {
  // A threaded OpenBLAS starts its threads when it is loaded and splits a
  // product of this size between them.
  EXPECT_EQ(threads(), 1u);
  const int n = 320, one = 1;
  std::vector<double> a(n * n), b(n * n), c(n * n, 0.0);
  for (int i = 0; i < n * n; ++i) {
    a[i] = (i % 7) - 3;
    b[i] = (i % 5) - 2;
  }
  const double alpha = 1.0, beta = 0.0, two = 2.0;
  dgemm_("N", "N", &n, &n, &n, &alpha, a.data(), &n, b.data(), &n, &beta, c.data(), &n, 1, 1);
  double c00 = 0.0;
  for (int k = 0; k < n; ++k) c00 += a[k * n] * b[k];
  EXPECT_EQ(c[0], c00);  // small integers: exact in any order
  std::vector<double> x(n, 1.0), y(n, -1.0);
  daxpy_(&n, &two, x.data(), &one, y.data(), &one);
  dscal_(&n, &two, y.data(), &one);
  EXPECT_EQ(ddot_(&n, x.data(), &one, y.data(), &one), 2.0 * n);
  EXPECT_EQ(dasum_(&n, y.data(), &one), 2.0 * n);
  EXPECT_EQ(threads(), 1u);
}

// The threads of the run's pool call the BLAS at once (each its own
// products): the results must be those of one call alone. Debian's serial
// OpenBLAS fails this on a machine with many cores (50 to 150 of these 3200
// products wrong on 15 cores), though rarely on two, where the calls seldom
// overlap. A product of small integers is exact in any order.
TEST(Blas, ConcurrentCallsGiveTheResultsOfOneCall) {
  const int n = 200;
  std::vector<double> a(n * n), b(n * n), ref(n * n, 0.0);
  for (int i = 0; i < n * n; ++i) {
    a[i] = (i % 11) - 5;
    b[i] = (i % 13) - 6;
  }
  const double alpha = 1.0, beta = 0.0;
  dgemm_("N", "N", &n, &n, &n, &alpha, a.data(), &n, b.data(), &n, &beta, ref.data(), &n, 1, 1);
  std::vector<int> wrong(16, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < 16; ++t)
    pool.emplace_back([&, t] {
      std::vector<double> c(n * n);
      for (int r = 0; r < 60; ++r) {
        dgemm_("N", "N", &n, &n, &n, &alpha, a.data(), &n, b.data(), &n, &beta, c.data(), &n, 1, 1);
        if (c != ref) ++wrong[t];
      }
    });
  for (auto& th : pool) th.join();
  int total = 0;
  for (int w : wrong) total += w;
  EXPECT_EQ(total, 0) << "of " << 16 * 60 << " products";
}

#ifndef LUMBAND_LAPACK_FILE
// What a command prints, line by line.
std::vector<std::string> output_lines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return lines;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) lines.emplace_back(buf);
  pclose(p);
  return lines;
}

// The run-time dependencies of a program, as the loader resolves them now:
// ldd's lines "soname => path (address)".
std::vector<std::pair<std::string, fs::path>> dependencies(const fs::path& exe) {
  std::vector<std::pair<std::string, fs::path>> deps;
  for (const std::string& line : output_lines("ldd '" + exe.string() + "'")) {
    std::istringstream in(line);
    std::string name, arrow, path;
    if (in >> name >> arrow >> path && arrow == "=>" && path.starts_with('/')) deps.emplace_back(name, path);
  }
  return deps;
}

// The program's own search path, as readelf shows it: "RPATH dirs" or
// "RUNPATH dirs".
std::string search_path(const fs::path& exe) {
  for (const std::string& line : output_lines("readelf -d '" + exe.string() + "'"))
    for (const auto& [marker, tag] : {std::pair{"(RPATH)", "RPATH"}, std::pair{"(RUNPATH)", "RUNPATH"}})
      if (line.find(marker) != std::string::npos) {
        const auto open = line.find('['), close = line.rfind(']');
        if (open != std::string::npos && close > open) {
          std::string found = tag;
          found += ' ';
          found += line.substr(open + 1, close - open - 1);
          return found;
        }
      }
  return "";
}

TEST(Blas, TheProgramBuiltAndInstalledLoadsTheChosenFileAndNoLapack) {
  Workdir prefix;
  const std::string install = "'" LUMBAND_CMAKE "' --install '" LUMBAND_BUILD_DIR "' --prefix '" +
                              prefix.dir().string() + "' > /dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0) << install;
  for (const fs::path& exe : {fs::path(LUMBAND_EXE), prefix.dir() / "bin/lumband"}) {
    const auto deps = dependencies(exe);
    ASSERT_FALSE(deps.empty()) << exe;
    std::set<fs::path> blas;
    for (const auto& [name, path] : deps)
      if (blas_family(name) || blas_family(path)) blas.insert(real(path));
    EXPECT_EQ(blas, allowed()) << exe;
    // DT_RPATH, which LD_LIBRARY_PATH does not override, holding the BLAS
    // folder alone: an empty entry would be the current folder.
    EXPECT_EQ(search_path(exe), "RPATH " + fs::path(LUMBAND_BLAS_FILE).parent_path().string()) << exe;
  }
}
#endif

}  // namespace
}  // namespace lumband::testing
