// The windows of the normal-vector rule side by side: the bands of one
// crystal along Gamma-X-M-Gamma (Gamma-M-K-Gamma), nk points a segment, with
// each window at each npw, against a table of converged bands (kx ky kz f1 ...
// f8 a line, wavevector in units of 2 pi/a, as in the shared references).
//
//   window_study --crystal JL,JB,R,EPS1,EPS2 [--cell FILE | --shapes] --jparxy J [--kz KZ] --npw N1,N2,...
//                [--ref FILE | --truth WINDOW:N1:N2] [--fit WINDOW@N1,N2,N3,...]...
//                [--nk 4] [--cache DIR] [--lapack] [--write FILE] [--write-truth FILE] WINDOW...
//   window_study --crystal ... --shells MAX
//
// --truth takes as the converged bands those of WINDOW (eps:WINDOW: the
// permittivity form, eps = K + (D P + P D)/2 with D = [[1/eps]]^-1 - K,
// inverted whole) at N1 and N2 plane waves, extrapolated in npw at an
// assumed order 1.5. --fit fits f(N) = f_inf + C N^-p to the bands of WINDOW
// at three or more counts, the order p fitted (one for the crystal, and one
// per band), prints the orders and the spread of the limit over the ways of
// fitting, and takes the limit as the truth unless --ref, --truth or an
// earlier --fit gave one (it is then compared with that). --write-truth
// saves the truth in the format of the references. --shells lists the counts
// up to MAX that close a shell of equal |G|.
//
// Beyond the program's capacity of 1000 plane waves (or everywhere under
// --lapack) the TE and coupled bands come from the study's own matrices of order npw,
// inverted and solved by LAPACK (the lowest eight eigenvalues); the
// operators are the program's. --cache DIR keeps the bands of each crystal,
// window and count in DIR and reads them back.
//
// --cell FILE takes the crystal from a cell file (the lattice must be that
// of JL, whose path and plane waves are used), --shapes draws the deck's
// crystal as a cell; either way eps(G) and (1/eps)(G) come from the shapes,
// chosen is the cell's own field, and shapes[:...] (below) is the field of
// the cell's pieces with its tuned lengths replaced.
//
// WINDOW: inverse (the inverse rule), chosen (the program's own choice),
// disc[:RHO], gauss:WIDTH[:RHO] (a Gaussian about the interface, cut at RHO),
// blend:WIDTH:BLEND (holes: the Gaussians of the nearby centres blended over
// BLEND), square:CORNER:WIDTH (square rods: the former field, the corners
// rounded over CORNER, a Gaussian window of the distance to the sides),
// shapes[:BLEND[:REACH[:CORNER[:ROD[:HOLE[:ARCBLEND]]]]]] (the field of the
// pieces of the crystal's cell, see shape_field), cell (the cell's own field). RHO defaults to half the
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

#include "dielectric/cell_geometry.hpp"
#include "dielectric/cell_normal_field.hpp"
#include "dielectric/dielectric_matrix.hpp"
#include "dielectric/eta_hat.hpp"
#include "dielectric/normal_field.hpp"
#include "eigenproblem/defham.hpp"
#include "lattice/lattice.hpp"
#include "linalg/cholesky.hpp"
#include "lattice/planewave.hpp"
#include "linalg/eigen.hpp"
#include "model/cell_file.hpp"
#include "model/limits.hpp"
#include "model/state.hpp"
#include "model/stop.hpp"
#include "model/threads.hpp"
#include "path/path.hpp"
#include "path/polarisation.hpp"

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
  std::fputs("usage: window_study --crystal JL,JB,R,EPS1,EPS2 [--cell FILE | --shapes] --jparxy J [--kz KZ] --npw N1,... "
             "[--ref FILE | --truth WINDOW:N1:N2] [--fit WINDOW@N1,N2,N3,...]... [--nk 4] [--cache DIR] "
             "[--lapack] [--write FILE] [--write-truth FILE] WINDOW...\n"
             "       window_study --crystal JL,JB,R,EPS1,EPS2 --shells MAX\n",
             stderr);
  std::exit(2);
}

struct Crystal {
  int jlattice = 1, jbasis = 1, jparxy = 0, nk = 4;
  Length length;
  Eps eps;
  double kz = 0.0;
  // --cell FILE or --shapes: the crystal is this cell of shapes, its eps(G)
  // and (1/eps)(G) from the shapes (the lattice is still jlattice's)
  std::shared_ptr<const Cell> cell;
  std::string cell_tag;  // for the cache
};

// The deck's crystal drawn as a cell of shapes.
Cell cell_of_crystal(const Crystal& c) {
  Cell cell;
  cell.a1 = {1.0, 0.0};
  cell.a2 = c.jlattice == 2 ? Vec2{0.5, 0.8660254037844386} : Vec2{0.0, 1.0};
  cell.background = c.eps.eps2;
  Shape s;
  s.eps = c.eps.eps1;
  const double r = c.length.alength1;
  if (c.jbasis == 1 || (c.jlattice == 2 && c.jbasis == 2)) {
    s.kind = ShapeKind::circle;
    s.radius = r;
    if (c.jbasis == 1) {
      cell.shapes.push_back(s);
    } else {
      const double y = 1.0 / (2.0 * 1.7320508075688772);
      s.center = {0.0, y};
      cell.shapes.push_back(s);
      s.center = {0.0, -y};
      cell.shapes.push_back(s);
    }
  } else if (c.jlattice == 1 && (c.jbasis == 2 || c.jbasis == 3)) {
    s.kind = ShapeKind::rectangle;
    s.size = {r, r};
    s.angle = c.jbasis == 3 ? 45.0 : 0.0;
    cell.shapes.push_back(s);
  } else {
    std::fputs("window_study: no cell of shapes for this crystal\n", stderr);
    std::exit(2);
  }
  return cell;
}

// shapes[:BLEND[:REACH[:CORNER[:ROD[:HOLE[:ARCBLEND]]]]]]: the field of the
// crystal's cell of shapes, the pieces' own field even for circles; BLEND of
// the sides; CORNER kept, iso or zero, pulling over REACH; the widths about
// a rod and a hole; the blend of the arcs. cell: normal_field_of_cell with its own choices.
NormalField shape_field(const Crystal& c, const std::vector<std::string>& w) {
  const Cell cell = c.cell ? *c.cell : cell_of_crystal(c);
  const CellGeometry geo(cell);
  ShapeFieldOptions o;
  if (w[0] == "cell") return normal_field_of_cell(geo, cell, o);
  o.deck_fields = false;
  if (w.size() > 1) o.side_blend = std::atof(w[1].c_str());
  if (w.size() > 2) o.corner_reach = std::atof(w[2].c_str());
  if (w.size() > 3)
    o.corner = w[3] == "kept" ? CornerTensor::kept : w[3] == "zero" ? CornerTensor::vanishing : CornerTensor::isotropic;
  if (w.size() > 4) o.rod_width = std::atof(w[4].c_str());
  if (w.size() > 5) o.hole_width = std::atof(w[5].c_str());
  if (w.size() > 6) o.arc_blend = std::atof(w[6].c_str());
  return normal_field_of_cell(geo, cell, o);
}

// The normal field a window names: the program's own choice for the
// geometry, with the shape or the width replaced. eps_form is set for the
// permittivity form (eps:WINDOW).
NormalField field_of_window(const Crystal& c, const Length& length, const Eps& eps, const std::string& window,
                            bool& eps_form) {
  std::vector<std::string> w = split(window, ':');
  if (c.cell && (w[0] == "chosen" || w[0] == "cell" || w[0] == "shapes")) {
    // A cell: its own field (chosen) or the field of its pieces (shapes...);
    // the other windows are the deck's fields of --crystal.
    if (w[0] == "chosen") w[0] = "cell";
    eps_form = false;
    return shape_field(c, w);
  }
  NormalField f = normal_field_of(c.jlattice, c.jbasis, length, eps);
  eps_form = w[0] == "eps";
  if (eps_form) w.erase(w.begin());
  double half = 0.5;
  std::vector<double> cx, cy;
  disc_centres(c.jlattice, c.jbasis, length, cx, cy, half);
  if (w[0] == "disc") {
    f.kind = NormalField::Kind::discs;
    f.window.shape = RadialWindow::Shape::disc;
    f.window.rho = w.size() > 1 ? std::atof(w[1].c_str()) : half;
  } else if (w[0] == "gauss") {
    f.kind = NormalField::Kind::discs;
    f.window.shape = RadialWindow::Shape::gaussian;
    f.window.width = std::atof(w.at(1).c_str());
    f.window.rho = w.size() > 2 ? std::atof(w[2].c_str()) : half;
  } else if (w[0] == "blend") {
    f.kind = NormalField::Kind::blended_discs;
    f.window.width = std::atof(w.at(1).c_str());
    f.blend = std::atof(w.at(2).c_str());
    f.window.rho = f.window.radius + 6.0 * f.window.width;
  } else if (w[0] == "square") {
    // the former field of square rods: the normal of the nearest side,
    // the turn at the corners rounded
    f.kind = c.jbasis == 2 ? NormalField::Kind::squares : NormalField::Kind::turned_squares;
    f.side = length.alength1;
    f.corner = std::atof(w.at(1).c_str());
    f.window_width = std::atof(w.at(2).c_str());
  } else if (w[0] == "shapes" || w[0] == "cell") {
    f = shape_field(c, w);
  } else if (w[0] != "chosen") {
    usage();
  }
  return f;
}

// The cell's eps(G_i - G_j) into ft and (1/eps)(G_i - G_j) into l (n x n,
// leading dimension n; gx, gy 1-based): the real parts, the cells of the
// study being symmetric under inversion.
void cell_matrices(const Cell& cell, int n, const double* gx, const double* gy, double* ft, double* l) {
  Cell inverse = cell;
  inverse.background = 1.0 / cell.background;
  for (Shape& s : inverse.shapes) s.eps = 1.0 / s.eps;
  const CellGeometry geo(cell), inv(inverse);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const double x = gx[i] - gx[j], y = gy[i] - gy[j];
      const size_t at = (i - 1) + static_cast<size_t>(j - 1) * n;
      ft[at] = geo.coefficient(x, y).real();
      l[at] = inv.coefficient(x, y).real();
    }
}

// The rule's operator of a cell: eta_ab = Ki delta_ab + (Delta P_ab + P_ab Delta)/2
// with Delta = L - Ki, into exx, exy, eyy (n x n, leading dimension n).
void cell_eta(const NormalField& f, int n, const int* n1, const int* n2, const RecLattice& rec,
              const DirLattice& dir, const double* ki, double* l, double* exx, double* exy, double* eyy) {
  const size_t nn = static_cast<size_t>(n) * n;
  for (size_t k = 0; k < nn; ++k) l[k] -= ki[k];
  fill_normal_matrices(f, n, n1, n2, rec, dir, exx, exy, eyy, n);
  std::vector<double> c(nn);
  for (double* m : {exx, exy, eyy}) {
    symmetric_product(n, l, m, c.data(), n);
    for (size_t k = 0; k < nn; ++k) m[k] = c[k] + (m != exy ? ki[k] : 0.0);
  }
}

// The lowest eight bands at every point of the path.
std::vector<std::vector<double>> bands(const Crystal& c, int npw, const std::string& window) {
  ModelState st(StateSizes{npw, c.jparxy == -1 ? 2 * npw : npw, 0, false, false, true});
  st.length = c.length;
  st.eps = c.eps;
  setup_lattice(c.jlattice, st.length, st.dirlattice, st.reclattice);
  const PlaneWaveList list{st.gx.data(),   st.gy.data(),    st.gmod.data(),  st.n1vec.data(), st.n2vec.data(),
                           st.wksp.data(), st.iwksp.data(), st.nwksp.data(), maxg};
  generate_planewaves(st.reclattice, c.jlattice, c.jbasis, list);
  std::vector<double> l;
  if (c.cell) {
    l.resize(static_cast<size_t>(npw) * npw);
    cell_matrices(*c.cell, npw, st.gx.data(), st.gy.data(), st.ft.data(), l.data());
  } else {
    fill_dielectric_matrix(c.jlattice, c.jbasis, npw, 0, st.length, st.eps, st.dirlattice, st.gx.data() + 1,
                           st.gy.data() + 1, st.ft.data(), st.ft_ld);
  }
  std::vector<double> work(npw);
  invert_dielectric_matrix(npw, st.ft.data(), st.ftinv.data(), st.ft_ld, work.data());
  const bool normal = window != "inverse";
  if (normal && c.cell) {
    bool eps_form = false;
    const NormalField f = field_of_window(c, st.length, st.eps, window, eps_form);
    cell_eta(f, npw, st.n1vec.data(), st.n2vec.data(), st.reclattice, st.dirlattice, st.ftinv.data(), l.data(),
             st.etaxx.data(), st.etaxy.data(), st.etayy.data());
  } else if (normal) {
    bool eps_form = false;
    const NormalField f = field_of_window(c, st.length, st.eps, window, eps_form);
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
  const int nthreads = std::max(1, std::min(path->nktot, worker_threads()));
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

// LAPACK as the oracle of the large orders: beyond the program's capacity
// (1000 plane waves) the study builds the TE or coupled problem itself, with the
// leading dimension npw, inverts with the Cholesky routines of LAPACK and
// takes the lowest eight eigenvalues from its MRRR driver. The operators are
// the program's own (fill_dielectric_matrix, form_eta_hat, the normal fields).
extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a, const int* lda,
             const double* vl, const double* vu, const int* il, const int* iu, const double* abstol, int* m,
             double* w, double* z, const int* ldz, int* isuppz, double* work, const int* lwork, int* iwork,
             const int* liwork, int* info, std::size_t, std::size_t, std::size_t);
}

// a (n x n, ld n) replaced by its inverse, both triangles.
void lapack_inverse(double* a, int n, const char* what) {
  int info = 0;
  dpotrf_("U", &n, a, &n, &info, 1);
  if (info == 0) dpotri_("U", &n, a, &n, &info, 1);
  if (info != 0) {
    std::fprintf(stderr, "window_study: %s not positive definite (%d)\n", what, info);
    std::exit(1);
  }
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) a[i + static_cast<size_t>(j) * n] = a[j + static_cast<size_t>(i) * n];
}

std::vector<std::vector<double>> bands_large(const Crystal& c, int npw, const std::string& window) {
  if (c.jparxy != 0 && c.jparxy != -1) {
    std::fputs("window_study: the large orders are for TE and the coupled bands (jparxy 0, -1)\n", stderr);
    std::exit(2);
  }
  Length length = c.length;
  Eps eps = c.eps;
  DirLattice dirlattice;
  RecLattice reclattice;
  setup_lattice(c.jlattice, length, dirlattice, reclattice);
  std::vector<double> gx(maxg + 1), gy(maxg + 1), gmod(maxg + 1), wksp(maxg + 1);
  std::vector<int> n1(maxg + 1), n2(maxg + 1), iwksp(maxg + 1), nwksp(maxg + 1);
  const PlaneWaveList list{gx.data(), gy.data(), gmod.data(), n1.data(), n2.data(),
                           wksp.data(), iwksp.data(), nwksp.data(), maxg};
  const int ng = generate_planewaves(reclattice, c.jlattice, c.jbasis, list);
  if (ng < npw) {
    std::fprintf(stderr, "window_study: %d reciprocal vectors generated, %d asked for\n", ng, npw);
    std::exit(1);
  }
  const int n = npw, ld = npw;
  const size_t nn = static_cast<size_t>(n) * n;
  std::vector<double> ft(nn), ftinv(nn), l;
  if (c.cell) {
    l.resize(nn);
    cell_matrices(*c.cell, npw, gx.data(), gy.data(), ft.data(), l.data());
  } else {
    fill_dielectric_matrix(c.jlattice, c.jbasis, npw, 0, length, eps, dirlattice, gx.data() + 1, gy.data() + 1,
                           ft.data(), ld);
  }
  ftinv = ft;
  lapack_inverse(ftinv.data(), n, "[[eps]]");
  const bool normal = window != "inverse";
  std::vector<double> exx, exy, eyy;
  if (!normal && c.jparxy == -1) {
    // the inverse rule is Ki for every component
    exx = ftinv;
    eyy = ftinv;
    exy.assign(nn, 0.0);
  }
  if (normal) {
    bool eps_form = false;
    const NormalField f = field_of_window(c, length, eps, window, eps_form);
    exx.assign(nn, 0.0);
    exy.assign(nn, 0.0);
    eyy.assign(nn, 0.0);
    if (c.cell) {
      cell_eta(f, npw, n1.data(), n2.data(), reclattice, dirlattice, ftinv.data(), l.data(), exx.data(), exy.data(),
               eyy.data());
    } else if (!eps_form) {
      const RuleGeometry geo{c.jlattice, c.jbasis, npw, 0, length, eps, dirlattice,
                             reclattice, gx.data(), gy.data(), n1.data(), n2.data()};
      std::vector<double> work(2 * nn);
      form_eta_hat(geo, f, ftinv.data(), ld, work.data(), exx.data(), exy.data(), eyy.data());
    } else {
      // eps_ab = K delta_ab + (D P_ab + P_ab D)/2, D = L^-1 - K, inverted whole.
      std::vector<double> d(nn), cw(nn);
      fill_inverse_eps_matrix(c.jlattice, c.jbasis, npw, length, eps, dirlattice, reclattice, n1.data(),
                              n2.data(), d.data(), ld);
      lapack_inverse(d.data(), n, "[[1/eps]]");
      for (size_t k = 0; k < nn; ++k) d[k] -= ft[k];
      fill_normal_matrices(f, npw, n1.data(), n2.data(), reclattice, dirlattice, exx.data(), exy.data(), eyy.data(),
                           ld);
      const int m = 2 * n;
      std::vector<double> e(static_cast<size_t>(m) * m);
      double* const blocks[3] = {exx.data(), exy.data(), eyy.data()};
      for (int b = 0; b < 3; ++b) {
        symmetric_product(n, d.data(), blocks[b], cw.data(), ld);
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) {
            const size_t k = i + static_cast<size_t>(j) * n;
            const double v = cw[k] + (b != 1 ? ft[k] : 0.0);
            if (b == 0) e[i + static_cast<size_t>(j) * m] = v;
            if (b == 1) e[i + static_cast<size_t>(j + n) * m] = e[(i + n) + static_cast<size_t>(j) * m] = v;
            if (b == 2) e[(i + n) + static_cast<size_t>(j + n) * m] = v;
          }
      }
      lapack_inverse(e.data(), m, "the permittivity form");
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const size_t k = i + static_cast<size_t>(j) * n;
          exx[k] = e[i + static_cast<size_t>(j) * m];
          exy[k] = e[i + static_cast<size_t>(j + n) * m];
          eyy[k] = e[(i + n) + static_cast<size_t>(j + n) * m];
        }
    }
  }
  auto path = std::make_unique<Path>();
  setup_path(*path, c.jlattice, c.jbasis, 1231, c.nk, length);
  const int nk = path->nktot;
  // The path closes at Gamma: its last point is its first.
  const bool closed = std::fabs(path->kx[nk] - path->kx[1]) < 1e-9 && std::fabs(path->ky[nk] - path->ky[1]) < 1e-9;
  const int nsolve = closed ? nk - 1 : nk;
  std::vector<std::vector<double>> out(nk);
  const int nthreads = std::max(1, std::min(nsolve, worker_threads()));
  std::vector<std::thread> threads;
  for (int t = 0; t < nthreads; ++t)
    threads.emplace_back([&, t] {
      const int nh = c.jparxy == -1 ? 2 * n : n;
      std::vector<double> h(static_cast<size_t>(nh) * nh), qx(n), qy(n), w(nh);
      std::vector<Transverse> pol(c.jparxy == -1 ? n : 0);
      std::vector<int> isuppz(2 * nh);
      for (int ik = 1 + t; ik <= nsolve; ik += nthreads) {
        for (int i = 0; i < n; ++i) {
          qx[i] = gx[i + 1] + path->kx[ik];
          qy[i] = gy[i + 1] + path->ky[ik];
          if (c.jparxy == -1) pol[i] = transverse(qx[i], qy[i], c.kz);
        }
        if (c.jparxy == 0) {
          // TE: the in-plane D of H_z is i (qy, -qx) H_z, as in defham_normal.
          for (int j = 0; j < n; ++j)
            for (int i = 0; i <= j; ++i) {
              const size_t k = i + static_cast<size_t>(j) * n;
              h[k] = normal ? (qy[i] * qy[j]) * exx[k] + (qx[i] * qx[j]) * eyy[k] -
                                  (qy[i] * qx[j] + qx[i] * qy[j]) * exy[k]
                            : ftinv[k] * (qx[i] * qx[j] + qy[i] * qy[j]);
            }
        } else {
          // Coupled: Q x e1 = |Q| e2, Q x e2 = -|Q| e1, as in defham_normal;
          // the in-plane block of eta on x, y and Ki on z.
          auto dot = [&](const double* e, const double* f, size_t k) {
            return (e[0] * f[0]) * exx[k] + (e[1] * f[1]) * eyy[k] + (e[0] * f[1] + e[1] * f[0]) * exy[k] +
                   (e[2] * f[2]) * ftinv[k];
          };
          for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
              const size_t k = i + static_cast<size_t>(j) * n;
              const Transverse &a = pol[i], &b = pol[j];
              const double qq = a.Qmod * b.Qmod;
              const size_t r0 = 2 * static_cast<size_t>(i), c0 = 2 * static_cast<size_t>(j) * nh;
              h[r0 + c0] = qq * dot(a.e2, b.e2, k);
              h[r0 + c0 + nh] = -(qq * dot(a.e2, b.e1, k));
              h[r0 + 1 + c0] = -(qq * dot(a.e1, b.e2, k));
              h[r0 + 1 + c0 + nh] = qq * dot(a.e1, b.e1, k);
            }
        }
        const int il = 1, iu = 8, ldz = 1;
        const double vl = 0.0, vu = 0.0, abstol = 0.0;
        int m = 0, info = 0, lwork = -1, liwork = -1, iwq = 0;
        double wq = 0.0, z = 0.0;
        dsyevr_("N", "I", "U", &nh, h.data(), &nh, &vl, &vu, &il, &iu, &abstol, &m, w.data(), &z, &ldz,
                isuppz.data(), &wq, &lwork, &iwq, &liwork, &info, 1, 1, 1);
        lwork = static_cast<int>(wq);
        liwork = iwq;
        std::vector<double> work(lwork);
        std::vector<int> iwork(liwork);
        dsyevr_("N", "I", "U", &nh, h.data(), &nh, &vl, &vu, &il, &iu, &abstol, &m, w.data(), &z, &ldz,
                isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
        if (info != 0 || m != 8) {
          std::fprintf(stderr, "window_study: dsyevr info %d, %d values\n", info, m);
          std::exit(1);
        }
        for (int b = 0; b < 8; ++b) out[ik - 1].push_back(std::sqrt(std::max(0.0, w[b])) / (2 * M_PI));
      }
    });
  for (auto& th : threads) th.join();
  if (closed) out[nk - 1] = out[0];
  return out;
}

}  // namespace

using Bands = std::vector<std::vector<double>>;

// The bands of one window at one npw: from the cache folder when they are
// there, else computed (by LAPACK beyond the program's capacity or under
// --lapack) and stored.
struct Source {
  Crystal c;
  std::string cache;
  bool lapack = false;
  Bands get(int npw, const std::string& window) const {
    std::string file;
    if (!cache.empty()) {
      std::string w = window;
      for (char& ch : w)
        if (ch == ':') ch = '_';
      char name[256];
      std::snprintf(name, sizeof name, "/%d_%d_%g_%g_%g_%d_%g_%d_%s_%d%s%s.txt", c.jlattice, c.jbasis,
                    c.length.alength1, c.eps.eps1, c.eps.eps2, c.jparxy, c.kz, c.nk, w.c_str(), npw,
                    lapack || npw > maxpw ? "L" : "", c.cell_tag.c_str());
      file = cache + name;
      std::ifstream in(file);
      Bands b;
      std::string line;
      while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::vector<double> row;
        double x;
        while (ss >> x) row.push_back(x);
        if (row.size() == 8) b.push_back(row);
      }
      if (!b.empty()) return b;
    }
    Bands b = lapack || npw > maxpw ? bands_large(c, npw, window) : bands(c, npw, window);
    if (!file.empty()) {
      std::ofstream out(file);
      for (const auto& row : b) {
        for (double f : row) {
          char t[32];
          std::snprintf(t, sizeof t, " %.12f", f);
          out << t;
        }
        out << '\n';
      }
    }
    return b;
  }
};

// Convergence in npw fitted as f(N) = f_inf + C N^-p. For a given order the
// limit and C of each band at each point are a linear least-squares fit to
// the counts; the order is either one for the whole crystal (the least
// relative residual summed over every band) or one per band.
struct Series {
  std::vector<int> n;
  std::vector<Bands> b;
};

// Least squares of f against x = N^-p: returns the residual, sets the limit.
double line_fit(const std::vector<double>& x, const std::vector<double>& f, double& limit) {
  const size_t m = x.size();
  double sx = 0, sf = 0, sxx = 0, sxf = 0;
  for (size_t i = 0; i < m; ++i) {
    sx += x[i];
    sf += f[i];
    sxx += x[i] * x[i];
    sxf += x[i] * f[i];
  }
  const double det = m * sxx - sx * sx;
  const double slope = (m * sxf - sx * sf) / det;
  limit = (sf - slope * sx) / m;
  double r = 0.0;
  for (size_t i = 0; i < m; ++i) {
    const double e = f[i] - limit - slope * x[i];
    r += e * e;
  }
  return r;
}

constexpr double p_lo = 0.3, p_hi = 6.0, p_step = 0.005;

// The limits at order p (p <= 0: each band its own order, written into order).
Bands limits(const Series& s, const std::vector<size_t>& use, double p, Bands* order = nullptr) {
  Bands t = s.b[use.back()];
  for (size_t k = 0; k < t.size(); ++k)
    for (int band = 0; band < 8; ++band) {
      std::vector<double> f;
      for (size_t u : use) f.push_back(s.b[u][k][band]);
      auto at = [&](double q, double& lim) {
        std::vector<double> x;
        for (size_t u : use) x.push_back(std::pow(s.n[u], -q));
        return line_fit(x, f, lim);
      };
      double lim = f.back();
      if (p > 0) {
        at(p, lim);
      } else {
        double best = 1e300, bp = p_lo;
        for (double q = p_lo; q <= p_hi; q += p_step) {
          double l;
          const double r = at(q, l);
          if (r < best) best = r, bp = q, lim = l;
        }
        if (order) (*order)[k][band] = bp;
      }
      t[k][band] = lim;
    }
  return t;
}

double global_order(const Series& s, const std::vector<size_t>& use) {
  double best = 1e300, bp = p_lo;
  for (double q = p_lo; q <= p_hi; q += p_step) {
    std::vector<double> x;
    for (size_t u : use) x.push_back(std::pow(s.n[u], -q));
    double r = 0.0;
    for (size_t k = 0; k < s.b[0].size(); ++k)
      for (int band = 0; band < 8; ++band) {
        if (s.b[use.back()][k][band] <= 1e-3) continue;
        std::vector<double> f;
        for (size_t u : use) f.push_back(s.b[u][k][band] / s.b[use.back()][k][band]);
        double l;
        r += line_fit(x, f, l);
      }
    if (r < best) best = r, bp = q;
  }
  return bp;
}

// The largest and the mean relative difference of two band tables.
std::pair<double, double> difference(const Bands& a, const Bands& t) {
  double emax = 0.0, esum = 0.0;
  int count = 0;
  for (size_t k = 0; k < t.size(); ++k)
    for (int b = 0; b < 8; ++b) {
      if (t[k][b] <= 1e-3) continue;
      const double e = std::fabs(a[k][b] - t[k][b]) / t[k][b];
      emax = std::max(emax, e);
      esum += e;
      ++count;
    }
  return {emax, esum / count};
}

// Fits one window's series and reports: the crystal's order from all the
// counts, the per-band orders (median and spread over the bands that still
// move), the limit's spread over the ways of fitting (one order or one per
// band, without the smallest count, without the largest), and how far the
// largest count is from the limit. Returns the limit at the crystal's order.
Bands fit_report(const std::string& window, const Series& s) {
  std::vector<size_t> all;
  for (size_t i = 0; i < s.n.size(); ++i) all.push_back(i);
  const double p = global_order(s, all);
  const Bands t = limits(s, all, p);
  Bands order = t;
  const Bands tb = limits(s, all, 0.0, &order);
  std::vector<double> moving;
  for (size_t k = 0; k < t.size(); ++k)
    for (int b = 0; b < 8; ++b) {
      const double first = s.b.front()[k][b], last = s.b.back()[k][b];
      if (last > 1e-3 && std::fabs(first - last) > 2e-4 * last) moving.push_back(order[k][b]);
    }
  std::sort(moving.begin(), moving.end());
  auto pct = [&](double q) { return moving.empty() ? 0.0 : moving[static_cast<size_t>(q * (moving.size() - 1))]; };
  std::printf("fit %-14s counts", window.c_str());
  for (int n : s.n) std::printf(" %d", n);
  std::printf("\n  order of the crystal %.2f; per band (%zu moving): 10%% %.2f  median %.2f  90%% %.2f\n", p,
              moving.size(), pct(0.1), pct(0.5), pct(0.9));
  std::printf("  limit, one order per band      vs one order: max %.4f %%\n", 100 * difference(tb, t).first);
  if (s.n.size() >= 3) {
    std::vector<size_t> hi(all.begin() + 1, all.end()), lo(all.begin(), all.end() - 1);
    const double phi = global_order(s, hi), plo = global_order(s, lo);
    std::printf("  limit without the smallest count (order %.2f) vs all: max %.4f %%\n", phi,
                100 * difference(limits(s, hi, phi), t).first);
    std::printf("  limit without the largest count  (order %.2f) vs all: max %.4f %%\n", plo,
                100 * difference(limits(s, lo, plo), t).first);
  }
  for (size_t i = 0; i < s.n.size(); ++i) {
    const auto [m, a] = difference(s.b[i], t);
    std::printf("  npw %5d from the limit: max %.4f %%  mean %.4f %%\n", s.n[i], 100 * m, 100 * a);
  }
  std::fflush(stdout);
  return t;
}

int main(int argc, char** argv) {
  Source src;
  Crystal& c = src.c;
  std::vector<int> npws;
  std::string ref, write, truth, write_truth;
  std::vector<std::string> windows, fits;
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
    } else if (a == "--cell") {
      const std::string file = next();
      try {
        c.cell = std::make_shared<const Cell>(read_cell_file(file));
      } catch (const Stop& s) {
        std::fprintf(stderr, "window_study:%s\n", s.message.c_str());
        return 1;
      }
      c.cell_tag = "_cell_" + file.substr(file.find_last_of('/') + 1);
    } else if (a == "--shapes") {
      c.cell_tag = "_shapes";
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
    } else if (a == "--fit") {
      fits.push_back(next());
    } else if (a == "--write") {
      write = next();
    } else if (a == "--write-truth") {
      write_truth = next();
    } else if (a == "--cache") {
      src.cache = next();
    } else if (a == "--lapack") {
      src.lapack = true;
    } else if (a == "--shells") {
      // The plane-wave counts up to MAX that close a shell of equal |G|.
      const int max = std::atoi(next().c_str());
      Length length = c.length;
      DirLattice dl;
      RecLattice rl;
      setup_lattice(c.jlattice, length, dl, rl);
      std::vector<double> gx(maxg + 1), gy(maxg + 1), gmod(maxg + 1), wksp(maxg + 1);
      std::vector<int> n1(maxg + 1), n2(maxg + 1), iw(maxg + 1), nw(maxg + 1);
      generate_planewaves(rl, c.jlattice, c.jbasis,
                          {gx.data(), gy.data(), gmod.data(), n1.data(), n2.data(), wksp.data(), iw.data(), nw.data(), maxg});
      for (int n = 1; n <= max; ++n)
        if (gmod[n + 1] > gmod[n] * (1 + 1e-9)) std::printf(" %d", n);
      std::printf("\n");
      return 0;
    } else {
      windows.push_back(a);
    }
  }
  if ((npws.empty() || windows.empty()) && fits.empty()) usage();
  if (c.cell_tag == "_shapes") c.cell = std::make_shared<const Cell>(cell_of_crystal(c));
  Bands table;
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
      // with an assumed p = 1.5 (--fit fits the order instead).
      const std::vector<std::string> t = split(truth, ':');
      if (t.size() < 3) usage();
      const int n1 = std::atoi(t[t.size() - 2].c_str()), n2 = std::atoi(t.back().c_str());
      std::string w = t[0];
      for (size_t k = 1; k + 2 < t.size(); ++k) w += ":" + t[k];
      const auto b1 = src.get(n1, w), b2 = src.get(n2, w);
      const double a1 = std::pow(n1, -1.5), a2 = std::pow(n2, -1.5);
      table = b2;
      for (size_t k = 0; k < table.size(); ++k)
        for (int b = 0; b < 8; ++b) table[k][b] = b2[k][b] + (b2[k][b] - b1[k][b]) * a2 / (a1 - a2);
    }
    // --fit WINDOW@N1,N2,N3,...: the limit of each window's series with the
    // order fitted; the first is the truth unless --ref or --truth gave one,
    // and the limits of the others are compared with it.
    std::vector<Bands> limits_of_fits;
    for (const std::string& f : fits) {
      const auto at = f.rfind('@');
      if (at == std::string::npos) usage();
      const std::string w = f.substr(0, at);
      Series s;
      for (const auto& x : split(f.substr(at + 1), ',')) s.n.push_back(std::atoi(x.c_str()));
      if (s.n.size() < 2) usage();
      for (int n : s.n) s.b.push_back(src.get(n, w));
      limits_of_fits.push_back(fit_report(w, s));
      if (!table.empty() && table.size() == limits_of_fits.back().size()) {
        const auto [m, a] = difference(limits_of_fits.back(), table);
        std::printf("  limit vs the truth: max %.4f %%  mean %.4f %%\n", 100 * m, 100 * a);
      }
      if (table.empty()) table = limits_of_fits.back();
    }
    if (!write_truth.empty() && !table.empty()) {
      std::ofstream out(write_truth);
      out << "# converged bands: ";
      for (int i = 0; i < argc; ++i) out << argv[i] << ' ';
      out << '\n';
      for (const auto& row : table) {
        out << "0 0 0";
        for (double f : row) {
          char b[32];
          std::snprintf(b, sizeof b, " %.9f", f);
          out << b;
        }
        out << '\n';
      }
    }
    Bands last;
    for (const std::string& w : windows)
      for (int npw : npws) {
        last = src.get(npw, w);
        if (table.empty()) continue;
        if (table.size() != last.size()) {
          std::fprintf(stderr, "window_study: %zu reference points, %zu path points\n", table.size(), last.size());
          return 1;
        }
        const auto [emax, emean] = difference(last, table);
        std::printf("%-14s npw %5d  max %8.4f %%  mean %8.4f %%\n", w.c_str(), npw, 100 * emax, 100 * emean);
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
