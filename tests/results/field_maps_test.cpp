// The field maps: the amplitudes of a mode of a small crystal obey both curl
// equations of Maxwell, and the records carry the fields of a single plane
// wave, whose E and H are known in closed form.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <numbers>

#include "eigenproblem/band_loop.hpp"
#include "eigenproblem/defham.hpp"
#include "linalg/cholesky.hpp"
#include "linalg/eigen.hpp"
#include "results/field_maps.hpp"
#include "../rule_pass.hpp"
#include "model/stop.hpp"

namespace lumband {
namespace {

namespace fs = std::filesystem;

// Square lattice (a = 1) of Gaussian rods, eps(r) = 1 + 7.9 sum_R exp(-|r-R|^2/(2 s^2)):
// eps(G) = delta(G) + 7.9 (2 pi s^2) exp(-s^2 |G|^2 / 2). eps(r) > 0, so the
// matrix eps(G_i - G_j) is positive definite; eta is its inverse, as a run
// builds it. Plane waves: the 13 vectors 2 pi (n1, n2) with n1^2 + n2^2 <= 4.
struct Crystal {
  static constexpr int ld = 1000;
  int npw = 0;
  std::vector<double> gx{0.0}, gy{0.0};  // 1-based
  std::vector<double> eps, eta;          // column-major, leading dimension 1000

  Crystal() {
    for (int n1 = -2; n1 <= 2; ++n1)
      for (int n2 = -2; n2 <= 2; ++n2)
        if (n1 * n1 + n2 * n2 <= 4) {
          gx.push_back(2 * std::numbers::pi * n1);
          gy.push_back(2 * std::numbers::pi * n2);
        }
    npw = static_cast<int>(gx.size()) - 1;
    eps.assign(static_cast<std::size_t>(ld) * npw, 0.0);
    const double s = 0.15;
    for (int j = 1; j <= npw; ++j)
      for (int i = 1; i <= npw; ++i) {
        const double dx = gx[i] - gx[j], dy = gy[i] - gy[j];
        at(eps, i, j) = (i == j ? 1.0 : 0.0) + 7.9 * 2 * std::numbers::pi * s * s * std::exp(-s * s * (dx * dx + dy * dy) / 2);
      }
    eta = eps;
    int info = 0;
    dpofa(eta.data(), ld, npw, info);
    EXPECT_EQ(info, 0);
    double det[2];
    dpodi(eta.data(), ld, npw, det, 1);
    for (int j = 1; j <= npw; ++j)
      for (int i = j + 1; i <= npw; ++i) at(eta, i, j) = at(eta, j, i);
  }
  static double& at(std::vector<double>& m, int i, int j) { return m[(i - 1) + static_cast<std::size_t>(j - 1) * ld]; }
  double e(int i, int j) const { return eps[(i - 1) + static_cast<std::size_t>(j - 1) * ld]; }
};

void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// With exp(-i omega t) and curl -> i Q x on the plane wave Q = (k + G, kz),
// and lengths in units of a, the curl equations read
//   Faraday:  Q x E_j = (omega/c) H_j
//   Ampere:   Q x H_j = -(omega/c) sum_jp eps(j, jp) E_jp
// with (omega/c)^2 the eigenvalue. The maps write E with the prefactor
// 1/(2 pi f) = 1/((omega/c) factor), times factor for jparxy 0 and -1 but not
// for jparxy 1: there the map's E is the true E divided by factor.
TEST(FieldAmplitudes, AModeOfACrystalObeysBothCurlEquations) {
  const Crystal cr;
  const int npw = cr.npw;
  const double kx = 0.7, ky = 0.3, factor = 0.8;
  struct Case {
    int jparxy;
    double kz;
  } cases[] = {{1, 0.0}, {0, 0.0}, {-1, 0.0}, {-1, 2.3}};
  auto scratch = std::make_unique<FieldMapScratch>(maxpw);
  const MatView hc = scratch->hcoef_view(), ec = scratch->ecoef_view();
  for (const Case& c : cases) {
    const int n = c.jparxy == -1 ? 2 * npw : npw;
    std::vector<double> h(static_cast<std::size_t>(ldh) * n), z(h.size()), w(n), fv1(n), fv2(n);
    defham(kx, ky, c.kz, c.jparxy, MatView{h.data(), ldh}, npw, ConstMatView(cr.eta.data(), Crystal::ld),
           cr.gx.data(), cr.gy.data());
    int ierr = 0;
    rs(ldh, n, h.data(), w.data(), 1, z.data(), fv1.data(), fv2.data(), ierr);
    ASSERT_EQ(ierr, 0);
    for (int band : {1, 2, n}) {
      SCOPED_TRACE("jparxy " + std::to_string(c.jparxy) + " kz " + std::to_string(c.kz) + " band " +
                   std::to_string(band));
      const double fsel = band_frequency(w[band - 1], factor);
      field_amplitudes(c.jparxy, npw, kx, ky, c.kz, cr.gx.data(), cr.gy.data(),
                       ConstMatView(cr.eta.data(), Crystal::ld), z.data() + static_cast<std::size_t>(band - 1) * ldh,
                       fsel, factor, hc, ec);
      const double omega = std::sqrt(w[band - 1]);
      const double escale = c.jparxy == 1 ? 1.0 / factor : 1.0;
      // Entries are at most |Q| |eps| |H| ~ 50 with |H| <= 1; a sum of 13
      // such terms is exact to ~1e-13. A wrong sign or prefactor is O(1).
      const double tol = 1e-10;
      for (int j = 1; j <= npw; ++j) {
        const double q[3] = {kx + cr.gx[j], ky + cr.gy[j], c.kz};
        const double e[3] = {ec(j, 1), ec(j, 2), ec(j, 3)};
        const double hj[3] = {hc(j, 1), hc(j, 2), hc(j, 3)};
        double qe[3], qh[3];
        cross(q, e, qe);
        cross(q, hj, qh);
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(qe[k], omega * escale * hj[k], tol) << "Faraday, plane wave " << j << " component " << k + 1;
          double epse = 0.0;
          for (int jp = 1; jp <= npw; ++jp) epse += cr.e(j, jp) * ec(jp, k + 1);
          EXPECT_NEAR(qh[k], -omega / escale * epse, tol) << "Ampere, plane wave " << j << " component " << k + 1;
        }
      }
    }
  }
}

// Under the normal-vector rule E = eta D with the 3 x 3 operator of each pair
// (the in-plane blocks of eta, Ki on z), so Ampere's law reads
//   sum_jp eta(j, jp) (Q x H)_jp = -(omega/c) E_j,
// and Faraday's law holds only if the matrix of defham_normal and the E of
// field_amplitudes_normal agree on every sign of the 2 x 2 blocks.
TEST(FieldAmplitudes, UnderTheNormalRuleAModeObeysBothCurlEquations) {
  struct Case {
    const char* what;
    testing::RulePass pass;
    int jparxy;
    double kz;
  };
  std::vector<Case> cases;
  cases.push_back({"TE, rods", testing::RulePass(1, 1, testing::lengths(0.25), 12.0, 1.0, 21), 0, 0.0});
  cases.push_back({"coupled, rods", testing::RulePass(1, 1, testing::lengths(0.25), 12.0, 1.0, 21), -1, 2.3});
  cases.push_back({"coupled, holes", testing::RulePass(2, 1, testing::lengths(0.4), 1.0, 12.0, 19), -1, 0.8});
  cases.push_back({"coupled at kz = 0, square rods", testing::RulePass(1, 2, testing::lengths(0.5), 8.9, 1.0, 21), -1, 0.0});
  const double kx = 0.7, ky = 0.3, factor = 0.8;
  auto scratch = std::make_unique<FieldMapScratch>(maxpw);
  const MatView hc = scratch->hcoef_view(), ec = scratch->ecoef_view();
  for (Case& c : cases) {
    c.pass.form();
    const int npw = c.pass.n();
    const ModelState& st = *c.pass.st;
    const InPlaneEta eta = st.eta_view();
    const ConstMatView ki(st.ftinv.data(), npw);
    const int n = c.jparxy == -1 ? 2 * npw : npw;
    std::vector<double> h(static_cast<std::size_t>(ldh) * n), z(h.size()), w(n), fv1(n), fv2(n);
    defham_normal(kx, ky, c.kz, c.jparxy, MatView{h.data(), ldh}, npw, ki, eta, st.gx.data(), st.gy.data());
    int ierr = 0;
    rs(ldh, n, h.data(), w.data(), 1, z.data(), fv1.data(), fv2.data(), ierr);
    ASSERT_EQ(ierr, 0);
    for (int band : {1, 2, n}) {
      SCOPED_TRACE(std::string(c.what) + " band " + std::to_string(band));
      const double fsel = band_frequency(w[band - 1], factor);
      field_amplitudes_normal(c.jparxy, npw, kx, ky, c.kz, st.gx.data(), st.gy.data(), ki, eta,
                              z.data() + static_cast<std::size_t>(band - 1) * ldh, fsel, factor, hc, ec);
      const double omega = std::sqrt(w[band - 1]);
      std::vector<std::array<double, 3>> qh(npw + 1);
      for (int j = 1; j <= npw; ++j) {
        const double q[3] = {kx + st.gx[j], ky + st.gy[j], c.kz};
        const double hj[3] = {hc(j, 1), hc(j, 2), hc(j, 3)};
        cross(q, hj, qh[j].data());
      }
      // Entries up to |Q| |eta| |H| ~ 40 with |H| <= 1; a wrong sign is O(1).
      const double tol = 1e-10;
      for (int j = 1; j <= npw; ++j) {
        const double q[3] = {kx + st.gx[j], ky + st.gy[j], c.kz};
        const double e[3] = {ec(j, 1), ec(j, 2), ec(j, 3)};
        double qe[3];
        cross(q, e, qe);
        double d[3] = {0.0, 0.0, 0.0};
        for (int jp = 1; jp <= npw; ++jp) {
          d[0] += eta.xx(j, jp) * qh[jp][0] + eta.xy(j, jp) * qh[jp][1];
          d[1] += eta.xy(j, jp) * qh[jp][0] + eta.yy(j, jp) * qh[jp][1];
          d[2] += ki(j, jp) * qh[jp][2];
        }
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(qe[k], omega * hc(j, k + 1), tol) << "Faraday, plane wave " << j << " component " << k + 1;
          EXPECT_NEAR(d[k], -omega * e[k], tol) << "Ampere, plane wave " << j << " component " << k + 1;
        }
      }
    }
  }
}

// A run's state holding one plane wave, G = 0, at k = (0.6, 0.8) (|k| = 1) and
// eta = 0.5. Its mode is the plane wave itself: H is the polarisation vector
// times the eigenvector entry, E = -(1/omega) eta Q x H, both times the Bloch
// phase exp(i k.r).
class FieldMapRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "lumband-maps-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    dir_ = tmpl;
    Deck& d = st_->deck;
    d.npw = 1;
    d.factor = 1.0;
    d.ibsel = 1;
    d.ngrid = 0;
    // The single grid point (0.5, 1.0) is mapped at (0.25, 0.5) in units of
    // the supercell period 2: Bloch phase 0.6*0.25 + 0.8*0.5 = 0.55.
    d.xmin = 0.5;
    d.xmax = 3.0;
    d.ymin = 1.0;
    d.ymax = 3.0;
    st_->supercellperiod = 2.0;
    st_->ftinv_view()(1, 1) = 0.5;
  }
  void TearDown() override { fs::remove_all(dir_); }
  void open_maps(Files& files) const {
    for (int u = 15; u <= 19; ++u) files.open(u, (dir_ / std::to_string(u)).string());
  }
  std::string text(Files& files, int unit) const {
    files.close(unit);
    std::ifstream in(dir_ / std::to_string(unit));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The eigenvalue of the 1 x 1 (or 2 x 2, c times the identity) problem.
  void solved(int jparxy, double w) {
    Deck& d = st_->deck;
    d.jparxy = jparxy;
    nham_ = jparxy == -1 ? 2 : 1;
    freq_[0] = freq_[1] = band_frequency(w, d.factor);
  }

  fs::path dir_;
  int nham_ = 0;
  std::unique_ptr<ModelState> st_ = std::make_unique<ModelState>();
  std::unique_ptr<FieldMapScratch> scratch_ = std::make_unique<FieldMapScratch>(maxpw);
  double freq_[2] = {};
};

TEST_F(FieldMapRecords, EachFileCarriesItsComponentsOfTheSinglePlaneWave) {
  struct Case {
    int jparxy;
    double kz, w;     // w: |Q|^2 eta
    double z1, z2;    // the eigenvector
    const char* file[5];
  } cases[] = {
      // E = -sqrt(0.5) zhat, H = e2 = (-0.8, 0.6, 0): the TM wave.
      {1, 0.0, 0.5, 1.0, 0.0,
       {"   0.2500   0.5000  -.603E+00 \n\n", "   0.2500   0.5000  -.370E+00 \n\n",
        "   0.2500   0.5000  -.682E+00 -.418E+00 0.512E+00 0.314E+00\n\n", "   0.2500   0.5000  0.5000E+00\n\n",
        "   0.2500   0.5000  0.1000E+01\n\n"}},
      // H = zhat, E = sqrt(0.5) e2: the TE wave.
      {0, 0.0, 0.5, 1.0, 0.0,
       {"   0.2500   0.5000  0.853E+00 \n\n", "   0.2500   0.5000  0.523E+00 \n\n",
        "   0.2500   0.5000  -.482E+00 -.296E+00 0.362E+00 0.222E+00\n\n", "   0.2500   0.5000  0.5000E+00\n\n",
        "   0.2500   0.5000  0.1000E+01\n\n"}},
      // kz = 0.75: |Q| = 1.25, e1 = (0.36, 0.48, -0.8), e2 = (-0.8, 0.6, 0);
      // H = 0.6 e1 + 0.8 e2 = (-0.424, 0.768, -0.48),
      // E = -(0.625/sqrt(0.78125)) (0.6 e2 - 0.8 e1) = (0.5431, 0.0170, -0.4525).
      {-1, 0.75, 0.78125, 0.6, 0.8,
       {"   0.2500   0.5000  0.463E+00 0.284E+00 0.145E-01 0.887E-02 -.386E+00 -.237E+00\n\n",
        "   0.2500   0.5000  -.361E+00 -.222E+00 0.655E+00 0.401E+00 -.409E+00 -.251E+00\n\n", "\n",
        "   0.2500   0.5000  0.5000E+00\n\n", "   0.2500   0.5000  0.1000E+01\n\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("jparxy " + std::to_string(c.jparxy));
    Files files;
    open_maps(files);
    solved(c.jparxy, c.w);
    st_->eigenv_view()(1, 1) = c.z1;
    st_->eigenv_view()(2, 1) = c.z2;
    write_field_maps(files, *st_, nham_, 0.6, 0.8, c.kz, freq_, *scratch_);
    for (int u = 15; u <= 19; ++u) EXPECT_EQ(text(files, u), c.file[u - 15]) << "file " << u;
  }
}

TEST_F(FieldMapRecords, AModeOfZeroFrequencyWritesNonFiniteE) {
  // p = 1/(2 pi f) is infinite: E3 = -Inf times the phase (cos, sin both > 0),
  // |E|^2 = Inf; H does not involve the frequency and stays finite.
  Files files;
  open_maps(files);
  solved(1, 0.5);
  freq_[0] = 0.0;
  st_->eigenv_view()(1, 1) = 1.0;
  write_field_maps(files, *st_, nham_, 0.6, 0.8, 0.0, freq_, *scratch_);
  EXPECT_EQ(text(files, 15), "   0.2500   0.5000       -Inf \n\n");
  EXPECT_EQ(text(files, 16), "   0.2500   0.5000       -Inf \n\n");
  EXPECT_EQ(text(files, 18), "   0.2500   0.5000         Inf\n\n");
  EXPECT_EQ(text(files, 19), "   0.2500   0.5000  0.1000E+01\n\n");
}

TEST_F(FieldMapRecords, ABadGridOrBandStopsBeforeAnythingIsWritten) {
  struct Case {
    int ngrid, ibsel;
    const char* message;
  } cases[] = {
      {-1, 1, " ngrid must not be negative: line 10 asks for -1 grid steps"},
      {-1, 0, " ngrid must not be negative: line 10 asks for -1 grid steps"},  // the grid is checked first
      {0, 0, " ibsel must be between 1 and nham: line 8 asks for band 0, the problem has 1"},
      {0, 2, " ibsel must be between 1 and nham: line 8 asks for band 2, the problem has 1"},  // nham = 1
  };
  for (const Case& c : cases) {
    Files files;  // the map files are not opened: a write would create them
    solved(1, 0.5);
    st_->deck.ngrid = c.ngrid;
    st_->deck.ibsel = c.ibsel;
    try {
      write_field_maps(files, *st_, nham_, 0.6, 0.8, 0.0, freq_, *scratch_);
      ADD_FAILURE() << "no stop for ngrid " << c.ngrid << " ibsel " << c.ibsel;
    } catch (const Stop& s) {
      EXPECT_EQ(s.message, c.message);
    }
    for (int u = 15; u <= 19; ++u) EXPECT_FALSE(files.is_open(u)) << u;
  }
}

}  // namespace
}  // namespace lumband
