// The windows of the normal-vector rule side by side: the bands of one
// crystal along Gamma-X-M-Gamma (Gamma-M-K-Gamma), nk points a segment, with
// each window at each npw, against a table of converged bands (kx ky kz f1 ...
// f8 a line, wavevector in units of 2 pi/a, as in the shared references).
//
//   window_study --crystal JL,JB,R,EPS1,EPS2 --jparxy J [--kz KZ] --npw N1,N2,...
//                [--ref FILE | --truth WINDOW:N1:N2] [--nk 4] [--write FILE] WINDOW...
//
// --truth takes as the converged bands those of WINDOW (eps:WINDOW: the
// permittivity form, eps = K + (D P + P D)/2 with D = [[1/eps]]^-1 - K,
// inverted whole) at N1 and N2 plane waves, extrapolated in npw at order 1.5.
//
// WINDOW: inverse (the inverse rule), chosen (the program's own choice),
// disc[:RHO], gauss:WIDTH[:RHO] (a Gaussian about the interface), square:CORNER:WIDTH
// (square rods: the corners rounded over CORNER, a Gaussian window of the
// distance to the sides). RHO defaults to half the
// distance of the nearest centres. For each window and npw it prints the
// largest and the mean relative error of bands 1 ... 8 over the points
// (frequencies below 1e-3 left out); --write saves the bands of the last
// window at the last npw in the format of FILE, to serve as a reference.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dielectric/dielectric_matrix.hpp"
#include "dielectric/eta_hat.hpp"
#include "dielectric/normal_field.hpp"
#include "eigenproblem/defham.hpp"
#include "lattice/lattice.hpp"
#include "linalg/cholesky.hpp"
#include "lattice/planewave.hpp"
#include "linalg/eigen.hpp"
#include "model/limits.hpp"
#include "model/state.hpp"
#include "model/stop.hpp"
#include "path/path.hpp"

namespace {

using namespace lumband;

std::vector<std::string> split(const std::string& s, char c) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string x;
  while (std::getline(ss, x, c)) out.push_back(x);
  return out;
}

[[noreturn]] void usage() {
  std::fputs("usage: window_study --crystal JL,JB,R,EPS1,EPS2 --jparxy J [--kz KZ] --npw N1,... "
             "[--ref FILE | --truth WINDOW:N1:N2] [--nk 4] [--write FILE] WINDOW...\n",
             stderr);
  std::exit(2);
}

struct Crystal {
  int jlattice = 1, jbasis = 1, jparxy = 0, nk = 4;
  Length length;
  Eps eps;
  double kz = 0.0;
};

// The lowest eight bands at every point of the path.
std::vector<std::vector<double>> bands(const Crystal& c, int npw, const std::string& window) {
  ModelState st(StateSizes{npw, c.jparxy == -1 ? 2 * npw : npw, 0, false, false, true});
  st.length = c.length;
  st.eps = c.eps;
  setup_lattice(c.jlattice, st.length, st.dirlattice, st.reclattice);
  const PlaneWaveList list{st.gx.data(),   st.gy.data(),    st.gmod.data(),  st.n1vec.data(), st.n2vec.data(),
                           st.wksp.data(), st.iwksp.data(), st.nwksp.data(), maxg};
  generate_planewaves(st.reclattice, c.jlattice, c.jbasis, list);
  fill_dielectric_matrix(c.jlattice, c.jbasis, npw, 0, st.length, st.eps, st.dirlattice, st.gx.data() + 1,
                         st.gy.data() + 1, st.ft.data(), st.ft_ld);
  std::vector<double> work(npw);
  invert_dielectric_matrix(npw, st.ft.data(), st.ftinv.data(), st.ft_ld, work.data());
  const bool normal = window != "inverse";
  if (normal) {
    NormalField f = normal_field_of(c.jlattice, c.jbasis, st.length, st.eps);
    std::vector<std::string> w = split(window, ':');
    const bool eps_form = w[0] == "eps";
    if (eps_form) w.erase(w.begin());
    double half = 0.5;
    std::vector<double> cx, cy;
    disc_centres(c.jlattice, c.jbasis, st.length, cx, cy, half);
    if (w[0] == "disc") {
      f.kind = NormalField::Kind::discs;
      f.window.shape = RadialWindow::Shape::disc;
      f.window.rho = w.size() > 1 ? std::atof(w[1].c_str()) : half;
    } else if (w[0] == "gauss") {
      f.kind = NormalField::Kind::discs;
      f.window.shape = RadialWindow::Shape::gaussian;
      f.window.width = std::atof(w.at(1).c_str());
      f.window.rho = w.size() > 2 ? std::atof(w[2].c_str()) : half;
    } else if (w[0] == "square") {
      f.corner = std::atof(w.at(1).c_str());
      f.window_width = std::atof(w.at(2).c_str());
    } else if (w[0] != "chosen") {
      usage();
    }
    const RuleGeometry geo{c.jlattice, c.jbasis, npw, 0, st.length, st.eps, st.dirlattice,
                           st.reclattice, st.gx.data(), st.gy.data(), st.n1vec.data(), st.n2vec.data()};
    if (!eps_form) {
      form_eta_hat(geo, f, st.ftinv.data(), st.ft_ld, st.rule_work.data(), st.etaxx.data(), st.etaxy.data(),
                   st.etayy.data());
    } else {
      // The permittivity form: eps_ab = K delta_ab + (D P_ab + P_ab D)/2 with
      // D = L^-1 - K, inverted as a whole (order 2 npw).
      const int ld = st.ft_ld;
      std::vector<double> l(static_cast<size_t>(npw) * ld), d(l.size()), p(l.size() * 3), cw(l.size());
      fill_inverse_eps_matrix(c.jlattice, c.jbasis, npw, st.length, st.eps, st.dirlattice, st.reclattice,
                              st.n1vec.data(), st.n2vec.data(), l.data(), ld);
      int info = 0;
      double det[2];
      dpofa(l.data(), ld, npw, info);
      dpodi(l.data(), ld, npw, det, 1);
      for (int j = 0; j < npw; ++j)
        for (int i = 0; i < npw; ++i) {
          const double li = i <= j ? l[i + j * ld] : l[j + i * ld];
          d[i + j * ld] = li - st.ft[i + j * ld];
        }
      double* px = p.data();
      double* pxy = p.data() + l.size();
      double* py = p.data() + 2 * l.size();
      fill_normal_matrices(f, npw, st.n1vec.data(), st.n2vec.data(), st.reclattice, st.dirlattice, px, pxy, py, ld);
      const int n2 = 2 * npw;
      std::vector<double> e(static_cast<size_t>(n2) * n2);
      double* const blocks[3] = {px, pxy, py};
      for (int b = 0; b < 3; ++b) {
        symmetric_product(npw, d.data(), blocks[b], cw.data(), ld);
        for (int j = 0; j < npw; ++j)
          for (int i = 0; i < npw; ++i) {
            const double v = cw[i + j * ld] + (b != 1 ? st.ft[i + j * ld] : 0.0);
            if (b == 0) e[i + static_cast<size_t>(j) * n2] = v;
            if (b == 1) e[i + static_cast<size_t>(j + npw) * n2] = e[(i + npw) + static_cast<size_t>(j) * n2] = v;
            if (b == 2) e[(i + npw) + static_cast<size_t>(j + npw) * n2] = v;
          }
      }
      dpofa(e.data(), n2, n2, info);
      if (info != 0) std::fprintf(stderr, "eps form: not positive definite (%d)\n", info);
      dpodi(e.data(), n2, n2, det, 1);
      auto at = [&](int i, int j) { return i <= j ? e[i + static_cast<size_t>(j) * n2] : e[j + static_cast<size_t>(i) * n2]; };
      for (int j = 0; j < npw; ++j)
        for (int i = 0; i < npw; ++i) {
          st.etaxx[i + j * ld] = at(i, j);
          st.etaxy[i + j * ld] = at(i, j + npw);
          st.etayy[i + j * ld] = at(i + npw, j + npw);
        }
    }
  }
  auto path = std::make_unique<Path>();
  setup_path(*path, c.jlattice, c.jbasis, 1231, c.nk, st.length);
  const int n = c.jparxy == -1 ? 2 * npw : npw;
  std::vector<std::vector<double>> out(path->nktot);
  const int nthreads = std::max(1, std::min<int>(path->nktot, static_cast<int>(std::thread::hardware_concurrency())));
  std::vector<std::thread> threads;
  for (int t = 0; t < nthreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<double> h(static_cast<size_t>(n) * n), w(n), fv1(n), fv2(n);
      for (int ik = 1 + t; ik <= path->nktot; ik += nthreads) {
        const MatView hv{h.data(), n};
        if (normal)
          defham_normal(path->kx[ik], path->ky[ik], c.kz, c.jparxy, hv, npw, st.ftinv_view(), st.eta_view(),
                        st.gx.data(), st.gy.data());
        else
          defham(path->kx[ik], path->ky[ik], c.kz, c.jparxy, hv, npw, st.ftinv_view(), st.gx.data(), st.gy.data());
        int ierr = 0;
        rs(n, n, h.data(), w.data(), 0, nullptr, fv1.data(), fv2.data(), ierr);
        for (int b = 0; b < 8; ++b) out[ik - 1].push_back(std::sqrt(std::max(0.0, w[b])) / (2 * M_PI));
      }
    });
  for (auto& th : threads) th.join();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Crystal c;
  std::vector<int> npws;
  std::string ref, write, truth;
  std::vector<std::string> windows;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--crystal") {
      const auto v = split(next(), ',');
      if (v.size() != 5) usage();
      c.jlattice = std::atoi(v[0].c_str());
      c.jbasis = std::atoi(v[1].c_str());
      c.length.alength1 = std::atof(v[2].c_str());
      c.eps.eps1 = std::atof(v[3].c_str());
      c.eps.eps2 = std::atof(v[4].c_str());
    } else if (a == "--jparxy") {
      c.jparxy = std::atoi(next().c_str());
    } else if (a == "--kz") {
      c.kz = std::atof(next().c_str());
    } else if (a == "--nk") {
      c.nk = std::atoi(next().c_str());
    } else if (a == "--npw") {
      for (const auto& x : split(next(), ',')) npws.push_back(std::atoi(x.c_str()));
    } else if (a == "--ref") {
      ref = next();
    } else if (a == "--truth") {
      truth = next();
    } else if (a == "--write") {
      write = next();
    } else {
      windows.push_back(a);
    }
  }
  if (npws.empty() || windows.empty()) usage();
  std::vector<std::vector<double>> table;
  if (!ref.empty()) {
    std::ifstream in(ref);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::stringstream ss(line);
      std::vector<double> row;
      double x;
      while (ss >> x) row.push_back(x);
      if (row.size() >= 11) table.emplace_back(row.begin() + 3, row.begin() + 11);
    }
  }
  try {
    if (!truth.empty()) {
      // Richardson's extrapolation f = f2 + (f2 - f1) N2^-p / (N1^-p - N2^-p)
      // with p = 1.5, the order at which the rule converges on the shared
      // references (there it reproduces them to 0.01 %).
      const std::vector<std::string> t = split(truth, ':');
      if (t.size() < 3) usage();
      const int n1 = std::atoi(t[t.size() - 2].c_str()), n2 = std::atoi(t.back().c_str());
      std::string w = t[0];
      for (size_t k = 1; k + 2 < t.size(); ++k) w += ":" + t[k];
      const auto b1 = bands(c, n1, w), b2 = bands(c, n2, w);
      const double a1 = std::pow(n1, -1.5), a2 = std::pow(n2, -1.5);
      table = b2;
      for (size_t k = 0; k < table.size(); ++k)
        for (int b = 0; b < 8; ++b) table[k][b] = b2[k][b] + (b2[k][b] - b1[k][b]) * a2 / (a1 - a2);
    }
    std::vector<std::vector<double>> last;
    for (const std::string& w : windows)
      for (int npw : npws) {
        last = bands(c, npw, w);
        if (table.empty()) continue;
        if (table.size() != last.size()) {
          std::fprintf(stderr, "window_study: %zu reference points, %zu path points\n", table.size(), last.size());
          return 1;
        }
        double emax = 0.0, esum = 0.0;
        int count = 0;
        for (size_t k = 0; k < table.size(); ++k)
          for (int b = 0; b < 8; ++b) {
            if (table[k][b] <= 1e-3) continue;
            const double e = std::fabs(last[k][b] - table[k][b]) / table[k][b];
            emax = std::max(emax, e);
            esum += e;
            ++count;
          }
        std::printf("%-14s npw %5d  max %8.4f %%  mean %8.4f %%\n", w.c_str(), npw, 100 * emax, 100 * esum / count);
        std::fflush(stdout);
      }
    if (!write.empty()) {
      std::ofstream out(write);
      for (const auto& row : last) {
        out << "0 0 0";
        for (double f : row) {
          char b[32];
          std::snprintf(b, sizeof b, " %.9f", f);
          out << b;
        }
        out << '\n';
      }
    }
  } catch (const Stop& s) {
    std::fprintf(stderr, "window_study:%s\n", s.message.c_str());
    return 1;
  }
  return 0;
}
