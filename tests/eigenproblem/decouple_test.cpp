// The mirror splitting checked against the unsplit problem: on every
// mirror line the two parity blocks together hold the unsplit spectrum, the
// restored eigenvectors solve the unsplit matrix, the zone-edge mirror of the
// triangular lattice maps the matrix onto itself, and the guards stop where
// the plane-wave set or the mirror line do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "eigenproblem/decouple.hpp"
#include "eigenproblem/defham.hpp"
#include "model/limits.hpp"
#include "model/stop.hpp"

extern "C" {
// LAPACK, linked into the tests as an oracle (Fortran calling convention with
// the hidden lengths of the character arguments).
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
            double* work, const int* lwork, int* info, std::size_t, std::size_t);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
}

namespace lumband {
namespace {

using std::numbers::pi;
constexpr double twopi = pi + pi;
constexpr double sqrt3 = 1.7320508075688772;
constexpr double eps = std::numeric_limits<double>::epsilon();
constexpr double s = 0.7071067811865476;

// The largest plane-wave set of these tests; the storage keeps the run's
// leading dimensions (2000 for h, matrix, eigenvectors; 1000 for eta and the
// work matrix of the splitting) so that a slip between n and ld shows.
constexpr int maxcols = 128;

struct Storage {
  std::vector<double> h = std::vector<double>(std::size_t(ldh) * maxcols);
  std::vector<double> matrix = std::vector<double>(std::size_t(ldh) * maxcols);
  std::vector<double> work = std::vector<double>(std::size_t(ldft) * maxcols);
  std::vector<double> rwork = std::vector<double>(std::size_t(ldh) * maxcols);
  std::vector<double> z = std::vector<double>(std::size_t(ldh) * maxcols);
  std::vector<int> iarray = std::vector<int>(maxham + 1);
  MatView hv() { return {h.data(), ldh}; }
  MatView T() { return {matrix.data(), ldh}; }
  MatView W() { return {work.data(), ldft}; }
  MatView R() { return {rwork.data(), ldh}; }
  MatView Z() { return {z.data(), ldh}; }
};

Storage& storage() {
  static Storage st;
  return st;
}

// ---------------------------------------------------------------------------
// Crystals: a lattice, its plane-wave set (1-based) and the inverse
// dielectric matrix eta over it.

struct Point {
  double x, y;
};

struct Crystal {
  int jlattice = 1;
  double b1x = 0, b1y = 0, b2x = 0, b2y = 0, area = 1;
  int npw = 0;
  std::vector<int> c1, c2;     // coefficients of b1, b2 of each plane wave
  std::vector<double> gx, gy;  // 1-based, element 0 unused
  std::vector<double> ftinv;   // eta, ld 1000
  ConstMatView eta() const { return {ftinv.data(), ldft}; }
};

// The reciprocal vectors as the lattice set-up forms them from a1 = (1, 0)
// and a2: t = 2 pi / area, b1 = (t a2y, -(t a2x)), b2 = (-(t 0), t).
void reciprocal(Crystal& c, double a2x, double a2y) {
  c.area = std::abs(1.0 * a2y - 0.0 * a2x);
  const double t = twopi / c.area;
  c.b1x = t * a2y;
  c.b1y = -(t * a2x);
  c.b2x = -(t * 0.0);
  c.b2y = t * 1.0;
}

// The plane waves of the box |c1|, |c2| <= m ordered by an exact integer key
// (a multiple of a squared length), the first npw taken; npw must end on a
// closed set of equal keys, which the fixture checks of itself.
template <class Key>
void planewaves(Crystal& c, int m1, int m2, int npw, Key key) {
  struct Entry {
    long k;
    int c1, c2;
  };
  std::vector<Entry> all;
  for (int i = -m1; i <= m1; ++i)
    for (int j = -m2; j <= m2; ++j) all.push_back({key(i, j), i, j});
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
    return a.k != b.k ? a.k < b.k : (a.c1 != b.c1 ? a.c1 < b.c1 : a.c2 < b.c2);
  });
  ASSERT_LT(npw, static_cast<int>(all.size()));
  c.npw = npw;
  c.c1.assign(npw + 1, 0);
  c.c2.assign(npw + 1, 0);
  c.gx.assign(npw + 1, 0.0);
  c.gy.assign(npw + 1, 0.0);
  for (int i = 1; i <= npw; ++i) {
    const Entry& e = all[i - 1];
    c.c1[i] = e.c1;
    c.c2[i] = e.c2;
    c.gx[i] = e.c1 * c.b1x + e.c2 * c.b2x;
    c.gy[i] = e.c1 * c.b1y + e.c2 * c.b2y;
  }
}

// Smallest count >= want that ends a set of equal keys.
template <class Key>
int closed_count(int m1, int m2, int want, Key key) {
  std::vector<long> k;
  for (int i = -m1; i <= m1; ++i)
    for (int j = -m2; j <= m2; ++j) k.push_back(key(i, j));
  std::sort(k.begin(), k.end());
  int n = want;
  while (k[n - 1] == k[n]) ++n;
  return n;
}

// eps(G) of a cell (area A) holding circular rods of radius r and constant
// eps1 at the centrosymmetric sites R in a background eps2: the average at
// G = 0, else (eps1 - eps2) 2 pi r J1(r|G|) / (A |G|) sum_R cos(G.R).
struct Rods {
  double r, eps1, eps2;
  std::vector<Point> sites;
  double operator()(double gx, double gy, double area) const {
    const double g = std::sqrt(gx * gx + gy * gy);
    const double nr = static_cast<double>(sites.size());
    if (g == 0.0) {
      const double f = nr * pi * r * r / area;
      return f * eps1 + (1.0 - f) * eps2;
    }
    double sf = 0.0;
    for (const Point& p : sites) sf += std::cos(gx * p.x + gy * p.y);
    return (eps1 - eps2) * twopi * r * std::cyl_bessel_j(1.0, r * g) / (area * g) * sf;
  }
};

// eps(G) of stripes of width w (eps1) in a background (eps2), period 1 along x.
struct Stripes {
  double w, eps1, eps2;
  double operator()(double gx, double /*gy*/, double /*area*/) const {
    if (gx == 0.0) return w * eps1 + (1.0 - w) * eps2;
    return (eps1 - eps2) * std::sin(gx * w / 2.0) / (gx / 2.0);
  }
};

// eta = eps^-1 over the plane-wave set, by LAPACK's Cholesky inverse.
template <class Eps>
void invert_dielectric(Crystal& c, const Eps& epsg) {
  const int n = c.npw;
  std::vector<double> a(std::size_t(n) * n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      a[(i - 1) + std::size_t(j - 1) * n] = epsg(c.gx[i] - c.gx[j], c.gy[i] - c.gy[j], c.area);
  int info = 0;
  dpotrf_("L", &n, a.data(), &n, &info, 1);
  ASSERT_EQ(info, 0);
  dpotri_("L", &n, a.data(), &n, &info, 1);
  ASSERT_EQ(info, 0);
  c.ftinv.assign(std::size_t(ldft) * n, 0.0);
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i) {
      const double v = a[(i - 1) + std::size_t(j - 1) * n];
      c.ftinv[(i - 1) + std::size_t(j - 1) * ldft] = v;
      c.ftinv[(j - 1) + std::size_t(i - 1) * ldft] = v;
    }
}

// Square lattice of rods, |G|^2 = (2 pi)^2 (c1^2 + c2^2).
Crystal square(int npw) {
  Crystal c;
  c.jlattice = 1;
  reciprocal(c, 0.0, 1.0);
  planewaves(c, 10, 10, npw, [](int i, int j) { return long(i) * i + long(j) * j; });
  invert_dielectric(c, Rods{0.2, 8.9, 1.0, {{0.0, 0.0}}});
  return c;
}

// Triangular lattice of air holes, |G|^2 = (4 pi/sqrt 3)^2 (c1^2 + c2^2 - c1 c2).
long triang_key(int i, int j) { return long(i) * i + long(j) * j - long(i) * j; }
Crystal triangular(int npw) {
  Crystal c;
  c.jlattice = 2;
  reciprocal(c, 0.5, 0.8660254037844386);
  planewaves(c, 10, 10, npw, triang_key);
  invert_dielectric(c, Rods{0.3, 1.0, 13.0, {{0.0, 0.0}}});
  return c;
}

// The same triangular crystal over the plane waves nearest to -M, i.e. by
// |G + M| with M = b2/2: a set symmetric about the line gy = -2 pi/sqrt 3,
// which is what the zone-edge mirror needs. 4 |G + M|^2 / |b1|^2 =
// 4 c1^2 + (2 c2 + 1)^2 - 2 c1 (2 c2 + 1).
long edge_key(int i, int j) {
  return 4L * i * i + long(2 * j + 1) * (2 * j + 1) - 2L * i * (2 * j + 1);
}
Crystal triangular_edge(int npw) {
  Crystal c;
  c.jlattice = 2;
  reciprocal(c, 0.5, 0.8660254037844386);
  planewaves(c, 10, 10, npw, edge_key);
  invert_dielectric(c, Rods{0.3, 1.0, 13.0, {{0.0, 0.0}}});
  return c;
}

// Stripes: G = (2 pi m, 0) only.
Crystal stripes(int npw) {
  Crystal c;
  c.jlattice = 1;
  reciprocal(c, 0.0, 1.0);
  planewaves(c, 30, 0, npw, [](int i, int) { return long(i) * i; });
  invert_dielectric(c, Stripes{0.4, 9.0, 1.0});
  return c;
}

// Waveguide supercell 1 x Ly with Ly = 3 sqrt 3: a triangular lattice of air
// holes with the row through y = 0 left out; b2 = (0, 2 pi/Ly), and
// |G|^2 Ly^2 / (2 pi)^2 = 27 c1^2 + c2^2.
constexpr double Ly = sqrt3 * 3.0;
long waveguide_key(int i, int j) { return 27L * i * i + long(j) * j; }
Crystal waveguide(int npw) {
  Crystal c;
  c.jlattice = 4;
  reciprocal(c, 0.0, Ly);
  planewaves(c, 6, 30, npw, waveguide_key);
  const double h = 0.8660254037844386;
  invert_dielectric(
      c, Rods{0.3, 1.0, 12.0, {{0.5, h}, {0.5, -h}, {0.0, 2 * h}, {0.0, -2 * h}, {0.5, 3 * h}}});
  return c;
}

// ---------------------------------------------------------------------------
// Helpers on matrices.

// The leading n x n block of h, packed with ld n.
std::vector<double> block(ConstMatView a, int n, int off = 0) {
  std::vector<double> b(std::size_t(n) * n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) b[(i - 1) + std::size_t(j - 1) * n] = a(off + i, off + j);
  return b;
}

void put(MatView a, const std::vector<double>& b, int n) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a(i, j) = b[(i - 1) + std::size_t(j - 1) * n];
}

// All eigenvalues (ascending) of a packed symmetric matrix; with vectors, a
// is overwritten by them.
std::vector<double> eigenvalues(std::vector<double>& a, int n, bool vectors = false) {
  std::vector<double> w(n);
  if (n == 0) return w;
  int lwork = -1, info = 0;
  double q = 0;
  const char* job = vectors ? "V" : "N";
  dsyev_(job, "L", &n, a.data(), &n, w.data(), &q, &lwork, &info, 1, 1);
  lwork = static_cast<int>(q);
  std::vector<double> work(lwork);
  dsyev_(job, "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w;
}

double max_abs(const std::vector<double>& a) {
  double m = 0;
  for (double v : a) m = std::max(m, std::abs(v));
  return m;
}

void fill_h(const Crystal& c, Point k, int jparxy) {
  defham(k.x, k.y, 0.0, jparxy, storage().hv(), c.npw, c.eta(), c.gx.data(), c.gy.data());
}

std::string stop_message(auto&& f) {
  try {
    f();
  } catch (const Stop& e) {
    return e.message;
  }
  return "(no stop)";
}

// A path point as the path set-up delivers it: components below 1e-12 in
// magnitude moved off zero by 1e-12.
Point on_path(double x, double y) {
  if (std::abs(x) < 1e-12) x += 1e-12;
  if (std::abs(y) < 1e-12) y += 1e-12;
  return {x, y};
}

// ---------------------------------------------------------------------------
// The split spectrum against the unsplit one on every mirror line of a path.

struct Line {
  const char* name;
  Crystal (*make)(int);
  int npw;
  MirrorLine mirror;
  Point from, to;  // the corners of the line
};

const Point X{pi, 0.0}, M_sq{pi, pi}, M_tr{0.0, twopi / sqrt3}, K_tr{twopi / 3.0, twopi / sqrt3},
    Gam{0.0, 0.0};

void PrintTo(const Line& line, std::ostream* os) { *os << line.name; }

class SplitLine : public ::testing::TestWithParam<Line> {};

// On plane-wave sets that end on a closed shell, at the two corners and an
// interior point of the line, for both in-plane polarisations: the even block
// (jparkz 0) and the odd block (jparkz 1) together hold exactly the unsplit
// eigenvalues; the block left behind by one parity is the other parity's
// block; on the line the couplings between the two are cleared to zero and
// the result is symmetric.
TEST_P(SplitLine, BlocksHoldTheUnsplitSpectrum) {
  const Line& line = GetParam();
  const Crystal c = line.make(line.npw);
  const int n = c.npw;
  Storage& st = storage();
  // The corners and an interior point, each exactly on the line and, where
  // that differs, as the path delivers it.
  struct Sample {
    Point k;
    bool nudged;
  };
  std::vector<Sample> samples;
  for (double t : {0.0, 0.37, 1.0}) {
    const Point exact{t * (line.to.x - line.from.x) + line.from.x,
                      t * (line.to.y - line.from.y) + line.from.y};
    const Point path = on_path(exact.x, exact.y);
    samples.push_back({exact, false});
    if (path.x != exact.x || path.y != exact.y) samples.push_back({path, true});
  }
  for (const auto& [k, nudged] : samples) {
    for (int jparxy : {0, 1}) {
      SCOPED_TRACE(testing::Message()
                   << line.name << " k=(" << k.x << ", " << k.y << ") jparxy=" << jparxy);
      fill_h(c, k, jparxy);
      const std::vector<double> h0 = block(st.hv(), n);
      std::vector<double> a0 = h0;
      const std::vector<double> full = eigenvalues(a0, n);
      const double hnorm = std::max(std::abs(full.front()), std::abs(full.back()));

      std::vector<double> blocks[2];
      int nh[2];
      for (int jparkz : {0, 1}) {
        put(st.hv(), h0, n);
        int nham = -1;
        decouple(k.x, k.y, n, st.hv(), c.jlattice, jparxy, jparkz, line.mirror, nham, c.gx.data(),
                 c.gy.data(), st.iarray.data(), st.T(), st.W());
        ASSERT_GE(nham, 0);
        ASSERT_LE(nham, n);
        nh[jparkz] = nham;
        blocks[jparkz] = block(st.hv(), nham);

        // Couplings between the leading block and the rest.
        double coupling = 0.0;
        for (int j = nham + 1; j <= n; ++j)
          for (int i = 1; i <= nham; ++i)
            coupling = std::max({coupling, std::abs(st.hv()(i, j)), std::abs(st.hv()(j, i))});
        // On the line itself the couplings vanish in exact arithmetic, and
        // their rounding residue lies below the 1e-12 that is cleared: they
        // are exact zeros, and the split matrix passes the symmetry test. The
        // path's 1e-12 nudge off a zero component moves some points (X-Gamma,
        // M-Gamma, Gamma of Gamma-K, the supercell line) off the mirror line
        // and leaves couplings of order 1e-11 there, which reach the
        // eigenvalues only at second order; the threshold may then clear one
        // entry of a transposed pair and keep the other.
        if (!nudged) {
          EXPECT_EQ(coupling, 0.0);
          std::string report;
          checksym(st.hv(), ldh, n, report);
          EXPECT_EQ(report, "");
        }
      }
      // The block left behind by the even split is the odd block itself.
      ASSERT_EQ(nh[0] + nh[1], n);
      put(st.hv(), h0, n);
      int nham = 0;
      decouple(k.x, k.y, n, st.hv(), c.jlattice, jparxy, 0, line.mirror, nham, c.gx.data(),
               c.gy.data(), st.iarray.data(), st.T(), st.W());
      EXPECT_EQ(block(st.hv(), n - nham, nham), blocks[1]);

      std::vector<double> split;
      for (int kz : {0, 1}) {
        const std::vector<double> w = eigenvalues(blocks[kz], nh[kz]);
        split.insert(split.end(), w.begin(), w.end());
      }
      std::sort(split.begin(), split.end());
      ASSERT_EQ(split.size(), full.size());
      // The eigenvalues of both problems carry errors of order n eps |H|.
      for (int i = 0; i < n; ++i)
        EXPECT_NEAR(split[i], full[i], 1e-10 * std::abs(full[i]) + 64 * n * eps * hnorm)
            << "eigenvalue " << i + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    MirrorLines, SplitLine,
    ::testing::Values(Line{"square X-Gamma", square, 69, MirrorLine::x_axis, X, Gam},
                      Line{"square Gamma-M", square, 69, MirrorLine::diagonal, Gam, M_sq},
                      Line{"triangular M-Gamma", triangular, 61, MirrorLine::y_axis, M_tr, Gam},
                      Line{"triangular Gamma-K", triangular, 61, MirrorLine::sixty, Gam, K_tr},
                      Line{"triangular K-M", triangular_edge, closed_count(10, 10, 60, edge_key),
                           MirrorLine::zone_edge, K_tr, M_tr},
                      Line{"stripes Gamma-X", stripes, 21, MirrorLine::x_axis, Gam, X},
                      Line{"supercell P1-P2", waveguide, closed_count(6, 30, 70, waveguide_key),
                           MirrorLine::x_axis, Gam, X}),
    [](const auto& info) {
      std::string n = info.param.name;
      std::replace_if(
          n.begin(), n.end(), [](char ch) { return !std::isalnum(ch); }, '_');
      return n;
    });

// ---------------------------------------------------------------------------
// Eigenvectors back in the plane-wave basis.

// The block eigenvectors, restored, are eigenvectors of the unsplit matrix
// with the block's eigenvalues, and orthonormal; the sum over the plane waves
// is T^T applied to the un-permuted vectors, with the same bits as the dense
// sum in increasing m; columns beyond the block are left alone. The stripes
// (every plane wave its own image, jparxy 1) give one class: n = nfull.
TEST(Restore, EigenvectorsSolveTheUnsplitMatrix) {
  struct Case {
    Crystal (*make)(int);
    int npw, jparxy, jparkz;
    MirrorLine mirror;
    Point k;
  };
  const Case cases[] = {
      {triangular, 61, 1, 0, MirrorLine::sixty, on_path(0.3 * K_tr.x, 0.3 * K_tr.y)},
      {triangular, 61, 0, 1, MirrorLine::y_axis, on_path(0.0, 0.6 * M_tr.y)},
      {square, 45, 0, 0, MirrorLine::diagonal, on_path(0.5 * pi, 0.5 * pi)},
      {square, 45, 1, 1, MirrorLine::x_axis, on_path(0.8 * pi, 0.0)},
      {stripes, 21, 1, 0, MirrorLine::x_axis, on_path(0.4 * pi, 0.0)},
  };
  Storage& st = storage();
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << "mirror " << int(cs.mirror) << " jparxy=" << cs.jparxy
                                    << " jparkz=" << cs.jparkz);
    const Crystal c = cs.make(cs.npw);
    const int nfull = c.npw;
    fill_h(c, cs.k, cs.jparxy);
    const std::vector<double> h0 = block(st.hv(), nfull);
    int nham = 0;
    decouple(cs.k.x, cs.k.y, nfull, st.hv(), c.jlattice, cs.jparxy, cs.jparkz, cs.mirror, nham,
             c.gx.data(), c.gy.data(), st.iarray.data(), st.T(), st.W());
    ASSERT_GT(nham, 0);
    std::vector<double> vecs = block(st.hv(), nham);
    const std::vector<double> w = eigenvalues(vecs, nham, true);

    // The solver's vectors in z; rows beyond the block and the column after
    // it hold garbage that restore must overwrite or leave, respectively.
    MatView z = st.Z();
    for (int j = 1; j <= nham + 1; ++j)
      for (int i = 1; i <= nfull; ++i) z(i, j) = 99.0 + i + j;
    for (int j = 1; j <= nham; ++j)
      for (int i = 1; i <= nham; ++i) z(i, j) = vecs[(i - 1) + std::size_t(j - 1) * nham];

    // The back-transformation in full: undo the reordering, then z = T^T Y
    // with every term, summed from 0.0 in increasing m.
    std::vector<double> expect(std::size_t(nfull) * nham);
    for (int k = 1; k <= nham; ++k)
      for (int r = 1; r <= nfull; ++r) {
        double sum = 0.0;
        for (int m = 1; m <= nfull; ++m) {
          const int pm = st.iarray[m];
          const double y = pm <= nham ? vecs[(pm - 1) + std::size_t(k - 1) * nham] : 0.0;
          sum = sum + st.T()(m, r) * y;
        }
        expect[(r - 1) + std::size_t(k - 1) * nfull] = sum;
      }

    restore(z, nham, nfull, st.iarray.data(), st.T(), st.R());

    double hnorm = 0.0;  // Frobenius norm, a bound on the spectral norm
    for (double v : h0) hnorm += v * v;
    hnorm = std::sqrt(hnorm);
    double resid = 0.0, orth = 0.0;
    bool same_bits = true;
    for (int k = 1; k <= nham; ++k) {
      for (int r = 1; r <= nfull; ++r) {
        double hz = 0.0;
        for (int m = 1; m <= nfull; ++m) hz += h0[(r - 1) + std::size_t(m - 1) * nfull] * z(m, k);
        resid = std::max(resid, std::abs(hz - w[k - 1] * z(r, k)));
        same_bits = same_bits && z(r, k) == expect[(r - 1) + std::size_t(k - 1) * nfull];
      }
      for (int l = 1; l <= nham; ++l) {
        double d = 0.0;
        for (int r = 1; r <= nfull; ++r) d += z(r, k) * z(r, l);
        orth = std::max(orth, std::abs(d - (k == l ? 1.0 : 0.0)));
      }
    }
    // Residual and orthogonality of a backward-stable solve: c n eps |H|.
    EXPECT_LE(resid, 64 * nfull * eps * hnorm);
    EXPECT_LE(orth, 64 * nfull * eps);
    EXPECT_TRUE(same_bits);
    for (int i = 1; i <= nfull; ++i) EXPECT_EQ(z(i, nham + 1), 99.0 + i + nham + 1);
  }
}

// ---------------------------------------------------------------------------
// Beyond the deck's capacity: a supercell's thousands of plane waves.

// The split of 2109 plane waves (more than the deck's 1000 plane waves and
// order 2000), with storage of exactly that order: the splitting keeps the
// trace and the Frobenius norm of an orthogonal similarity and leaves no
// coupling between the classes; restore turns the unit vectors of the block
// into orthonormal vectors over every plane wave.
TEST(Decouple, ASetBeyondTheDeckCapacity) {
  Crystal c;
  reciprocal(c, 0.0, 1.0);
  const auto key = [](int i, int j) { return long(i) * i + long(j) * j; };
  const int npw = closed_count(30, 30, 2100, key);
  ASSERT_GT(npw, maxham);
  planewaves(c, 30, 30, npw, key);
  // A matrix the mirror y -> -y maps onto itself: a function of the
  // difference of two plane waves with Gy entering squared, plus |G|^2 on
  // the diagonal.
  std::vector<double> hs(std::size_t(npw) * npw), t(hs.size()), w(hs.size());
  MatView h{hs.data(), npw};
  for (int j = 1; j <= npw; ++j)
    for (int i = 1; i <= npw; ++i) {
      const double dx = c.gx[i] - c.gx[j], dy = c.gy[i] - c.gy[j];
      h(i, j) = 1.0 / (1.0 + 0.01 * (dx * dx + 2.0 * dy * dy)) + (i == j ? c.gx[i] * c.gx[i] + c.gy[i] * c.gy[i] : 0.0);
    }
  double trace = 0.0, frob = 0.0;
  for (int j = 1; j <= npw; ++j) {
    trace += h(j, j);
    for (int i = 1; i <= npw; ++i) frob += h(i, j) * h(i, j);
  }
  std::vector<int> iarray(npw + 1);
  MirrorBasis basis;
  mirror_basis(npw, 1, 1, 0, MirrorLine::x_axis, c.gx.data(), c.gy.data(), basis, {t.data(), npw}, iarray.data());
  int nham = 0;
  decouple_apply(basis, h, nham, {t.data(), npw}, iarray.data(), {w.data(), npw});
  ASSERT_EQ(nham, basis.neven);
  ASSERT_GT(basis.nodd, 0);
  double trace2 = 0.0, frob2 = 0.0, coupling = 0.0;
  for (int j = 1; j <= npw; ++j) {
    trace2 += h(j, j);
    for (int i = 1; i <= npw; ++i) {
      frob2 += h(i, j) * h(i, j);
      if ((i <= nham) != (j <= nham)) coupling = std::max(coupling, std::abs(h(i, j)));
    }
  }
  // Sums of n^2 terms of one sign, each rounded a few times: c n^2 eps relative.
  EXPECT_NEAR(trace2, trace, 16 * npw * eps * trace);
  EXPECT_NEAR(frob2, frob, 16.0 * npw * npw * eps * frob);
  EXPECT_EQ(coupling, 0.0);

  // The block's unit vectors back over all plane waves.
  std::vector<double> zs(std::size_t(npw) * npw, 0.0), rs(zs.size());
  MatView z{zs.data(), npw};
  for (int k = 1; k <= nham; ++k) z(k, k) = 1.0;
  restore(z, nham, npw, iarray.data(), {t.data(), npw}, {rs.data(), npw});
  double orth = 0.0;
  for (int k = 1; k <= nham; ++k) {
    double norm = 0.0, next = 0.0;
    for (int r = 1; r <= npw; ++r) {
      norm += z(r, k) * z(r, k);
      if (k < nham) next += z(r, k) * z(r, k + 1);
    }
    orth = std::max({orth, std::abs(norm - 1.0), std::abs(next)});
  }
  EXPECT_LE(orth, 4 * eps);
}

// ---------------------------------------------------------------------------
// The zone edge K-M of the triangular lattice.

// The image of G = c1 b1 + c2 b2 under y -> -y followed by -b2, worked out on
// the coefficients: sigma(b1) = b1 + b2 and sigma(b2) = -b2, so
// sigma(G) - b2 = c1 b1 + (c1 - c2 - 1) b2.
int edge_partner(const Crystal& c, int i) {
  const int t1 = c.c1[i], t2 = c.c1[i] - c.c2[i] - 1;
  for (int j = 1; j <= c.npw; ++j)
    if (c.c1[j] == t1 && c.c2[j] == t2) return j;
  return 0;
}

// At points of K-M the matrix of both in-plane polarisations is unchanged by
// the pairing, h(p(i), p(j)) = h(i, j), with p an involution; the split
// transformation pairs exactly these plane waves.
TEST(ZoneEdge, PairingLeavesTheMatrixUnchanged) {
  const Crystal c = triangular_edge(closed_count(10, 10, 60, edge_key));
  const int n = c.npw;
  std::vector<int> p(n + 1);
  int own = 0;
  for (int i = 1; i <= n; ++i) {
    p[i] = edge_partner(c, i);
    ASSERT_NE(p[i], 0) << "plane wave " << i << " has no image in the set";
    own += p[i] == i;
  }
  for (int i = 1; i <= n; ++i) EXPECT_EQ(p[p[i]], i);
  EXPECT_GT(own, 0);  // the waves on the line gy = -2 pi/sqrt 3 (c1 odd)
  EXPECT_LT(own, n);

  Storage& st = storage();
  for (double kx : {twopi / 3.0, 0.8, 1e-12}) {
    for (int jparxy : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "kx=" << kx << " jparxy=" << jparxy);
      fill_h(c, {kx, twopi / sqrt3}, jparxy);
      const std::vector<double> h0 = block(st.hv(), n);
      const double hnorm = max_abs(h0);
      double diff = 0.0;
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
          diff = std::max(diff, std::abs(st.hv()(p[i], p[j]) - st.hv()(i, j)));
      // |k + G'| and |k + G| agree to rounding of lengths up to ~30.
      EXPECT_LE(diff, 1e-13 * hnorm);

      int nham = 0;
      decouple(kx, twopi / sqrt3, n, st.hv(), 2, jparxy, 0, MirrorLine::zone_edge, nham,
               c.gx.data(), c.gy.data(), st.iarray.data(), st.T(), st.W());
      for (int i = 1; i <= n; ++i) {
        if (p[i] == i) {
          EXPECT_EQ(st.T()(i, i), 1.0);
        } else {
          const int lo = std::min(i, p[i]), hi = std::max(i, p[i]);
          EXPECT_EQ(st.T()(lo, hi), s);
          EXPECT_EQ(st.T()(hi, lo), -s);
        }
      }
    }
  }
}

// The plane-wave set of a run is a disc about G = 0; its mirror image is a
// disc about -b2, so already G = 0 (image -b2) or b2 (image -2 b2, a longer
// shell) is left without its partner, also on closed shells.
TEST(ZoneEdge, SetOrderedByLengthHasNoImage) {
  Storage& st = storage();
  for (int npw : {1, 7, 19, 37, 61}) {
    SCOPED_TRACE(npw);
    const Crystal c = triangular(npw);
    fill_h(c, {0.8, twopi / sqrt3}, 1);
    int nham = 0;
    EXPECT_EQ(stop_message([&] {
                decouple(0.8, twopi / sqrt3, npw, st.hv(), 2, 1, 0, MirrorLine::zone_edge, nham,
                         c.gx.data(), c.gy.data(), st.iarray.data(), st.T(), st.W());
              }),
              " from DECOUPLE: no sym. wavevector");
  }
}

// ---------------------------------------------------------------------------
// Small sets and refusals.

// G = 0 alone is its own image: even with E along z, odd with H along z;
// asking for the empty class gives order 0.
TEST(Decouple, SinglePlaneWave) {
  struct Case {
    int jparxy, jparkz, nham;
  };
  Storage& st = storage();
  const Crystal c = square(1);
  for (const Case& cs : {Case{1, 0, 1}, Case{1, 1, 0}, Case{0, 0, 0}, Case{0, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << "jparxy=" << cs.jparxy << " jparkz=" << cs.jparkz);
    st.hv()(1, 1) = 2.5;
    int nham = -1;
    decouple(0.3, 1e-12, 1, st.hv(), 1, cs.jparxy, cs.jparkz, MirrorLine::x_axis, nham, c.gx.data(),
             c.gy.data(), st.iarray.data(), st.T(), st.W());
    EXPECT_EQ(nham, cs.nham);
    EXPECT_EQ(st.iarray[1], 1);
    EXPECT_EQ(st.T()(1, 1), 1.0);
    EXPECT_EQ(st.hv()(1, 1), 2.5);
  }
}

// The partner search on hand-made two-wave lists at the edges of its
// tolerances: the x test is inclusive, the y test strict, the last match wins
// (a pair i < p sets T(i, p) = s; an own image sets T(i, i) = 1).
TEST(Decouple, PartnerTolerances) {
  Storage& st = storage();
  // gx differs by exactly 1e-12: wave 1 matches both and takes the last, 2.
  const double ax[] = {0.0, 0.0, 1e-12}, ay[] = {0.0, 0.0, 0.0};
  // gy of wave 2's image differs from its own by exactly 1e-12: not itself,
  // so its partner is wave 1 and T(2, 2) keeps the s of the pair.
  const double bx[] = {0.0, 0.0, 0.0}, by[] = {0.0, 0.0, 5e-13};
  int nham = 0;
  decouple(0.5, 1e-12, 2, st.hv(), 1, 1, 0, MirrorLine::x_axis, nham, ax, ay, st.iarray.data(),
           st.T(), st.W());
  EXPECT_EQ(st.T()(1, 2), s);
  decouple(0.5, 1e-12, 2, st.hv(), 1, 1, 0, MirrorLine::x_axis, nham, bx, by, st.iarray.data(),
           st.T(), st.W());
  EXPECT_EQ(st.T()(1, 2), s);
  EXPECT_EQ(st.T()(2, 2), s);
  EXPECT_EQ(st.T()(2, 1), -s);
}

// Every refusal, each with its message: sets that cut a shell (an image
// beyond npw), mirror lines the lattice does not have (also none, that of a
// path of several segments, judged before the plane-wave set), and a lattice
// without mirror rules (judged before its mirror line).
TEST(Decouple, Refusals) {
  struct Case {
    Crystal (*make)(int);
    int npw, jlattice;
    MirrorLine mirror;
    const char* message;
  };
  const char* nosym = " from DECOUPLE: no sym. wavevector";
  const char* dir = " from DECOUPLE: wrong value of string DIR";
  const char* lat = " DECOUPLE implemented only for jlattice=1,2,4";
  const Case cases[] = {
      {square, 3, 1, MirrorLine::x_axis, nosym},       // (0,-1) without (0,1)
      {square, 7, 1, MirrorLine::diagonal, nosym},     // (-1,1) without (1,-1)
      {triangular, 10, 2, MirrorLine::y_axis, nosym},  // the second shell cut
      {triangular, 10, 2, MirrorLine::sixty, nosym},
      {waveguide, 4, 4, MirrorLine::x_axis, nosym},
      {square, 9, 1, MirrorLine::none, dir},
      {square, 3, 1, MirrorLine::none, dir},  // a cut set, but the line is judged first
      {square, 9, 1, MirrorLine::y_axis, dir},
      {square, 9, 1, MirrorLine::sixty, dir},
      {square, 9, 1, MirrorLine::zone_edge, dir},
      {triangular, 7, 2, MirrorLine::none, dir},
      {triangular, 7, 2, MirrorLine::x_axis, dir},
      {triangular, 7, 2, MirrorLine::diagonal, dir},
      {waveguide, 3, 4, MirrorLine::none, dir},
      {waveguide, 3, 4, MirrorLine::diagonal, dir},
      {waveguide, 3, 4, MirrorLine::sixty, dir},
      {square, 9, 3, MirrorLine::x_axis, lat},
      {square, 9, 0, MirrorLine::none, lat},
  };
  Storage& st = storage();
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << "jlattice=" << cs.jlattice << " mirror " << int(cs.mirror)
                                    << " npw=" << cs.npw);
    const Crystal c = cs.make(cs.npw);
    for (int jparxy : {0, 1}) {
      int nham = 0;
      EXPECT_EQ(stop_message([&] {
                  decouple(0.5, 1e-12, c.npw, st.hv(), cs.jlattice, jparxy, 0, cs.mirror, nham,
                           c.gx.data(), c.gy.data(), st.iarray.data(), st.T(), st.W());
                }),
                cs.message);
    }
  }
  // A polarisation class that is neither 0 nor 1 falls in no class.
  const Crystal c = square(5);
  int nham = 0;
  EXPECT_EQ(stop_message([&] {
              decouple(0.5, 1e-12, 5, st.hv(), 1, -1, 0, MirrorLine::x_axis, nham, c.gx.data(),
                       c.gy.data(), st.iarray.data(), st.T(), st.W());
            }),
            " from DECOUPLE: neven+nodd.ne.npw");
}

// ---------------------------------------------------------------------------
// checksym and repulisti.

// Pairs differing by more than 1e-12 (either sign) are reported in the order
// of the upper triangle row by row, two lines each; 1e-12 exactly is not.
TEST(Checksym, ReportsEachAsymmetricPair) {
  std::vector<double> a(std::size_t(ldh) * 4, 0.0);
  MatView v{a.data(), ldh};
  std::string report;
  v(1, 2) = 1e-12;
  checksym(v, ldh, 4, report);
  EXPECT_EQ(report, "");

  v(1, 2) = 2e-12;
  checksym(v, ldh, 4, report);
  EXPECT_EQ(report, " from CHECKSYM: matrix A not symmetric\n j1,j2,diff= 1 2 2e-12\n");

  report.clear();
  v(1, 2) = 0.0;
  v(1, 4) = 3e-12;
  v(2, 3) = 0.25;
  v(3, 2) = 0.75;
  checksym(v, ldh, 4, report);
  EXPECT_EQ(report,
            " from CHECKSYM: matrix A not symmetric\n j1,j2,diff= 1 4 3e-12\n"
            " from CHECKSYM: matrix A not symmetric\n j1,j2,diff= 2 3 -0.5\n");

  // Only the leading block is looked at.
  report.clear();
  checksym(v, ldh, 2, report);
  EXPECT_EQ(report, "");

  EXPECT_EQ(stop_message([&] {
              checksym(ConstMatView{a.data(), ldh}, 2000, 2001, report);
            }),
            " from CHECKSYM: n>max");
}

// Entries strictly below 1e-12 in magnitude become +0.0; the rest of the
// block, and everything outside it, stays.
TEST(Repulisti, ClearsOnlyBelowThreshold) {
  std::vector<double> a(std::size_t(ldh) * 3, 0.0);
  MatView v{a.data(), ldh};
  const double in[2][2] = {{1e-12, 1e-13}, {-1e-13, -1e-12}};
  const double out[2][2] = {{1e-12, 0.0}, {0.0, -1e-12}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) v(i, j) = in[i - 1][j - 1];
  v(3, 1) = 1e-13;
  v(1, 3) = -0.0;
  repulisti(v, ldh, 2);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) EXPECT_EQ(v(i, j), out[i - 1][j - 1]);
  EXPECT_FALSE(std::signbit(v(2, 1)));  // -1e-13 became +0.0
  EXPECT_EQ(v(3, 1), 1e-13);
  EXPECT_TRUE(std::signbit(v(1, 3)));
}

}  // namespace
}  // namespace lumband
