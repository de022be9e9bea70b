#include "dielectric/normal_field.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "model/run_pool.hpp"
#include "dielectric/cell_normal_field.hpp"
#include "dielectric/differences.hpp"

namespace lumband {

using std::numbers::pi;

namespace {

constexpr double sqrt3 = 1.7320508075688772;

}  // namespace

bool disc_centres(int jlattice, int jbasis, const Length& length, std::vector<double>& cx,
                  std::vector<double>& cy, double& half_spacing) {
  cx.clear();
  cy.clear();
  if ((jlattice == 1 || jlattice == 2) && jbasis == 1) {
    // One rod a cell: the nearest other centre is one lattice constant away.
    cx.push_back(0.0);
    cy.push_back(0.0);
    half_spacing = 0.5;
    return true;
  }
  if (jlattice == 2 && jbasis == 2) {
    // The honeycomb pair at (0, +-1/(2 sqrt 3)), 1/sqrt 3 apart.
    const double y = 1.0 / (2.0 * sqrt3);
    cx = {0.0, 0.0};
    cy = {y, -y};
    half_spacing = 0.5 / sqrt3;
    return true;
  }
  if (jlattice == 4 && (jbasis == 0 || jbasis == 1)) {
    // Rows k = 0 ... n at y = +-(a2 + k) sqrt(3)/2, their hole at x = 0 for
    // even k and x = 1/2 for odd k; the row k = n on the cell boundary is
    // one row, counted once; jbasis 0 adds the centre row's hole at (1/2, 0).
    const int n = static_cast<int>(length.alength3);
    const double a2 = length.alength2;
    for (int k = 0; k <= n; ++k) {
      const double x = k % 2 == 0 ? 0.0 : 0.5;
      const double y = (a2 + k) * sqrt3 / 2.0;
      cx.push_back(x);
      cy.push_back(y);
      if (k < n) {
        cx.push_back(x);
        cy.push_back(-y);
      }
    }
    double spacing = 1.0;  // along a row, and between neighbouring rows
    spacing = std::min(spacing, a2 * sqrt3);  // the two rows beside the centre line
    if (jbasis == 0) {
      cx.push_back(0.5);
      cy.push_back(0.0);
      spacing = std::min(spacing, std::sqrt(0.25 + 0.75 * (a2 * a2)));
    }
    half_spacing = spacing / 2.0;
    return true;
  }
  return false;
}

double centre_sum(const NormalField& field, double gx, double gy) {
  double s = 0.0;
  for (std::size_t c = 0; c < field.cx.size(); ++c) s += std::cos(gx * field.cx[c] + gy * field.cy[c]);
  return s;
}

NormalField normal_field_of(int jlattice, int jbasis, const Length& length, const Eps& eps) {
  NormalField f;
  if (jlattice == 1 && (jbasis == 98 || jbasis == 99)) {
    f.kind = NormalField::Kind::layers;
    return f;
  }
  if (jlattice == 1 && (jbasis == 2 || jbasis == 3)) {
    // Square rods are a cell of one square: the field of shapes, whose turn
    // at the corners is short enough for the bands to converge to the
    // reference (bench/rule/README.md).
    Cell cell;
    cell.background = eps.eps2;
    Shape square;
    square.kind = ShapeKind::rectangle;
    square.size = {length.alength1, length.alength1};
    square.angle = jbasis == 3 ? 45.0 : 0.0;
    square.eps = eps.eps1;
    cell.shapes.push_back(square);
    return normal_field_of_cell(CellGeometry(cell), cell);
  }
  double half = 0.0;
  if (!disc_centres(jlattice, jbasis, length, f.cx, f.cy, half))
    throw std::logic_error("normal_field_of: no normal field for this geometry");
  f.kind = NormalField::Kind::discs;
  if (jlattice == 2 && jbasis == 1 && eps.eps1 < eps.eps2) {
    // Air holes in the triangular lattice: the window must reach across the
    // veins between the holes, 2(a/2 - r) thin, and into the junctions of
    // three holes beyond the circle of half the spacing. There a window cut
    // on that circle (the Gaussian below is still 0.92 there at r = 0.48a)
    // leaves a jump in P beside the interface, and the bands converge only
    // slowly from above. The fields of the nearby holes blended over 0.05a,
    // each with a Gaussian of 0.07a: the choice of the window study against
    // the limits of long series of this rule and of the inverse rule
    // (bench/rule/README.md).
    f.kind = NormalField::Kind::blended_discs;
    f.window.shape = RadialWindow::Shape::gaussian;
    f.window.radius = length.alength1;
    f.window.width = 0.07;
    f.window.rho = length.alength1 + 6.0 * f.window.width;  // exp(-36): the Gaussian's end
    f.blend = 0.05;
    return f;
  }
  // A Gaussian band about the interface, out to half the distance of the
  // nearest centres: 0.1a for rods in air; 0.07a for air holes, whose thin
  // veins between the holes the band then covers with w about 0.6 at
  // r = 0.45a, where a wider band or the whole disc about each hole do worse
  // (bench/rule/README.md).
  f.window.shape = RadialWindow::Shape::gaussian;
  f.window.radius = length.alength1;
  f.window.rho = half;
  f.window.width = eps.eps1 >= eps.eps2 ? 0.1 : 0.07;
  return f;
}

namespace {

// P_n(z) and P_n'(z) by the three-term recurrence (n >= 1, |z| < 1).
std::pair<double, double> legendre(int n, double z) {
  double p0 = 1.0, p1 = z;
  for (int k = 2; k <= n; ++k) {
    const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
    p0 = p1;
    p1 = p2;
  }
  return {p1, n * (z * p1 - p0) / (z * z - 1.0)};
}

// Nodes and weights of the n-point Gauss-Legendre rule on [-1, 1]: the roots
// of P_n by Newton's method from the usual cosine guesses.
void gauss_legendre(int n, std::vector<double>& x, std::vector<double>& w) {
  x.assign(n, 0.0);
  w.assign(n, 0.0);
  for (int i = 0; i < n; ++i) {
    double z = std::cos(pi * (i + 0.75) / (n + 0.5));
    for (int it = 0; it < 100; ++it) {
      const auto [p, dp] = legendre(n, z);
      const double dz = p / dp;
      z -= dz;
      if (std::fabs(dz) < 1e-15) break;
    }
    const double dp = legendre(n, z).second;
    x[i] = z;
    w[i] = 2.0 / ((1.0 - z * z) * dp * dp);
  }
}

// J_n(x) of the standard library, which the Hankel transforms call from the
// threads of the run. For small arguments (x^2 < 10 (n + 1)) its power series
// takes its prefactor from lgamma, which writes the global signgam: those
// calls are taken one at a time. The values are the same either way.
double bessel_j(int n, double x) {
  if (x * x < 10.0 * (n + 1)) {
    static std::mutex series;
    const std::lock_guard<std::mutex> lock(series);
    return std::cyl_bessel_j(static_cast<double>(n), x);
  }
  return std::cyl_bessel_j(static_cast<double>(n), x);
}

// The two Hankel transforms of a radial window w(s) on [0, rho]:
//   F0(g) = (2 pi / A) int w(s) J0(g s) s ds,   F2(g) = -(2 pi / A) int w(s) J2(g s) s ds,
// so that [[w N_x^2]] = F0/2 + F2/2 cos 2 phi for one centre at the origin.
class RadialTransforms {
 public:
  RadialTransforms(const RadialWindow& win, double ucarea, double gmax) : win_(win), scale_(2.0 * pi / ucarea) {
    if (win.shape == RadialWindow::Shape::disc) return;
    // Composite Gauss-Legendre: the panels short enough that J(g s) turns by
    // at most about one radian per node at the largest g.
    constexpr int nodes = 10;
    const int panels = std::max(8, static_cast<int>(std::ceil(gmax * win.rho / 8.0)));
    std::vector<double> x, w;
    gauss_legendre(nodes, x, w);
    const double h = win.rho / panels;
    for (int p = 0; p < panels; ++p)
      for (int q = 0; q < nodes; ++q) {
        const double s = (p + 0.5 * (x[q] + 1.0)) * h;
        s_.push_back(s);
        ws_.push_back(0.5 * h * w[q] * profile(s) * s);
      }
  }

  std::pair<double, double> at(double g) const {
    const double rho = win_.rho;
    if (win_.shape == RadialWindow::Shape::disc) {
      // int_0^rho J0(gs) s ds = rho J1(g rho)/g, int_0^rho J2(gs) s ds = [2 - 2 J0(x) - x J1(x)]/g^2, x = g rho.
      if (g == 0.0) return {scale_ * rho * rho / 2.0, 0.0};
      const double x = g * rho;
      const double j0 = bessel_j(0, x), j1 = bessel_j(1, x);
      return {scale_ * rho * j1 / g, -scale_ * (2.0 - 2.0 * j0 - x * j1) / (g * g)};
    }
    double f0 = 0.0, f2 = 0.0;
    for (std::size_t k = 0; k < s_.size(); ++k) {
      const double x = g * s_[k];
      f0 += ws_[k] * bessel_j(0, x);
      if (g != 0.0) f2 += ws_[k] * bessel_j(2, x);
    }
    return {scale_ * f0, -scale_ * f2};
  }

 private:
  double profile(double s) const {
    const double t = (s - win_.radius) / win_.width;
    return std::exp(-t * t);
  }
  RadialWindow win_;
  double scale_;
  std::vector<double> s_, ws_;  // nodes and weights (times w(s) s)
};

using ProjectorTable = DifferenceTable<Projector>;

// The projectors at G from the transforms F0, F2 at |G|: with phi the angle
// of G, [[w N_x^2]] = F0/2 + F2/2 cos 2 phi, [[w N_y^2]] = F0/2 - F2/2 cos 2 phi,
// [[w N_x N_y]] = F2/2 sin 2 phi, times the structure factor of the centres.
Projector from_transforms(const NormalField& field, double f0, double f2, double gx, double gy) {
  const double g2 = gx * gx + gy * gy;
  double c2 = 0.0, s2 = 0.0;  // zero at G = 0, where F2 is
  if (g2 != 0.0) {
    c2 = (gx * gx - gy * gy) / g2;
    s2 = 2.0 * gx * gy / g2;
  }
  const double s = centre_sum(field, gx, gy);
  return {s * (0.5 * f0 + 0.5 * f2 * c2), s * (0.5 * f2 * s2), s * (0.5 * f0 - 0.5 * f2 * c2)};
}

void fill_disc_table(const NormalField& field, const RecLattice& rec, const DirLattice& dir, ProjectorTable& t,
                     RunPool* pool) {
  struct Entry {
    double g2;
    std::size_t at;
    double gx, gy;
  };
  std::vector<Entry> entries;
  for (int d2 = -t.d2max; d2 <= t.d2max; ++d2)
    for (int d1 = -t.d1max; d1 <= t.d1max; ++d1) {
      if (!t.wanted(d1, d2)) continue;
      const std::size_t at = t.index(d1, d2);
      double gx, gy;
      lattice_vector(rec, d1, d2, gx, gy);
      entries.push_back({gx * gx + gy * gy, at, gx, gy});
    }
  // The transforms depend on |G| alone: once per distinct length.
  std::vector<double> lengths;
  for (const Entry& e : entries) lengths.push_back(e.g2);
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  const double gmax = lengths.empty() ? 0.0 : std::sqrt(lengths.back());
  const RadialTransforms transforms(field.window, dir.ucarea, gmax);
  std::vector<std::pair<double, double>> f(lengths.size());
  constexpr int block = 16;
  const int nblocks = static_cast<int>((lengths.size() + block - 1) / block);
  run_blocks(pool, nblocks, [&](int b) {
    const std::size_t end = std::min(lengths.size(), static_cast<std::size_t>(b + 1) * block);
    for (std::size_t k = static_cast<std::size_t>(b) * block; k < end; ++k) f[k] = transforms.at(std::sqrt(lengths[k]));
  });
  for (const Entry& e : entries) {
    const std::size_t k = static_cast<std::size_t>(std::lower_bound(lengths.begin(), lengths.end(), e.g2) - lengths.begin());
    t.value[e.at] = from_transforms(field, f[k].first, f[k].second, e.gx, e.gy);
  }
}

// Square rods: N the normal of the nearest side, its turn across the
// diagonals of the rod smoothed over a length c: the normal of the rounded
// squares c log(exp(|x|/c) + exp(|y|/c)) = const (in the rod's own axes),
//   N ~ (sign x, sign y exp(-(|x| - |y|)/c)) where |x| >= |y|, and the same with x, y exchanged,
// weighted by a Gaussian w = exp(-(d/width)^2) of the distance d to the
// rod's boundary. The tensor w N N^T is sampled on a grid of the cell in
// lattice coordinates (u, v), r = u a1 + v a2, symmetric under every mirror
// of the cell, and its coefficients formed by the discrete Fourier sums.
// Every stage is shared among the threads in fixed blocks of grid rows.
Projector square_tensor(const NormalField& field, double x, double y) {
  const bool turned = field.kind == NormalField::Kind::turned_squares;
  constexpr double r2 = 1.4142135623730951;
  if (turned) {
    const double xr = (x + y) / r2, yr = (y - x) / r2;
    x = xr;
    y = yr;
  }
  const double half = field.side / 2.0;
  const double ex = std::fabs(x) - half, ey = std::fabs(y) - half;
  const double d = (ex > 0.0 || ey > 0.0) ? std::hypot(std::max(ex, 0.0), std::max(ey, 0.0)) : std::min(-ex, -ey);
  const double w = std::exp(-(d / field.window_width) * (d / field.window_width));
  if (x == 0.0 && y == 0.0) return {0.5 * w, 0.0, 0.5 * w};  // the centre: no direction
  // On a mirror line the minor component is zero: sign(0) = 0.
  const double sx = x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0), sy = y > 0.0 ? 1.0 : (y < 0.0 ? -1.0 : 0.0);
  const double r = std::exp(-std::fabs(std::fabs(x) - std::fabs(y)) / field.corner);
  double nx = std::fabs(x) >= std::fabs(y) ? sx : sx * r;
  double ny = std::fabs(x) >= std::fabs(y) ? sy * r : sy;
  const double n = 1.0 / std::sqrt(nx * nx + ny * ny);
  nx *= n;
  ny *= n;
  if (turned) {
    const double bx = (nx - ny) / r2, by = (nx + ny) / r2;
    nx = bx;
    ny = by;
  }
  return {w * nx * nx, w * nx * ny, w * ny * ny};
}

// Holes that nearly touch: N radial about each centre, but the tensors of
// the nearby centres blended with the weights exp(-s_c/blend) of their
// distances s_c, normalised, and each weighted by its own Gaussian
// exp(-((s_c - r)/width)^2). Near an interface one centre dominates and the
// tensor is the radial projector there; where two holes' fields meet (the
// bisector of the pair, through the thin vein between them) the two turn into
// each other smoothly instead of stopping at a circle of half the spacing,
// whose edge lies inside the vein when r is close to a/2.
Projector blended_disc_tensor(const NormalField& field, const DirLattice& dir, double x, double y) {
  // Every centre within 3 lattice vectors: for a point of the cell about the
  // origin they hold every centre nearer than smin + 1.5a. The centres are
  // taken by their distance alone, out to 30 blend lengths (weights from
  // exp(-30) = 1e-13 down left out), so that the set, and with it the
  // tensor, turns with the lattice under each of its symmetries.
  constexpr int images = 3;
  const double reach = 30.0 * field.blend;
  auto each = [&](const auto& body) {
    for (std::size_t c = 0; c < field.cx.size(); ++c)
      for (int i2 = -images; i2 <= images; ++i2)
        for (int i1 = -images; i1 <= images; ++i1) {
          const double dx = x - field.cx[c] - i1 * dir.a1x - i2 * dir.a2x;
          const double dy = y - field.cy[c] - i1 * dir.a1y - i2 * dir.a2y;
          body(dx, dy, std::sqrt(dx * dx + dy * dy));
        }
  };
  double smin = 1e300;
  each([&](double, double, double s) { smin = std::min(smin, s); });
  double sum = 0.0, xx = 0.0, xy = 0.0, yy = 0.0;
  each([&](double dx, double dy, double s) {
    if (s - smin > reach) return;
    const double e = std::exp(-(s - smin) / field.blend);
    sum += e;
    if (s > field.window.rho) return;  // beyond the support of this centre's window
    const double d = (s - field.window.radius) / field.window.width;
    const double w = e * std::exp(-d * d);
    if (s == 0.0) {  // the centre: no direction
      xx += 0.5 * w;
      yy += 0.5 * w;
      return;
    }
    const double nx = dx / s, ny = dy / s;
    xx += w * nx * nx;
    xy += w * nx * ny;
    yy += w * ny * ny;
  });
  return {xx / sum, xy / sum, yy / sum};
}

// imag: when given, the imaginary parts of the coefficients too, for a
// tensor that is not even in r.
void fill_sampled_table(const NormalField& field, const DirLattice& dir, ProjectorTable& t, RunPool* pool,
                        ProjectorTable* imag = nullptr) {
  // Four times the coefficients wanted: the bands of a grid of 256 and one
  // of 1024 points agree to 1e-6. The points are the midpoints of the grid's
  // cells, u = (k + 1/2)/m - 1/2: every mirror of the cell maps them onto
  // each other, and none lies on the cell's edge, where the normal fields of
  // two rods meet.
  //   The blended discs and the fields of shapes have no edge where two
  // fields meet (a tie shares the two tensors): their points are the nodes
  // u = k/m, which every operation of the hexagonal (or square) point group
  // maps onto each other modulo the lattice, so that the coefficients keep
  // every symmetry of the crystal to rounding. The nodes are symmetric under
  // inversion: the real part of a coefficient is that of the even part of
  // the tensor, all of it for a crystal symmetric under inversion. A grid of
  // 4 dmax + 1 grows with the largest coefficient index of a supercell.
  const int m1 = std::max(256, 4 * t.d1max + 1);
  const int m2 = std::max(256, 4 * t.d2max + 1);
  const bool nodes = field.kind == NormalField::Kind::blended_discs || field.kind == NormalField::Kind::shapes;
  const double shift = nodes ? 0.0 : 0.5;
  auto coordinate = [shift](int k, int m) { return (k + shift) / m - shift; };
  using cplx = std::complex<double>;
  // exp(-2 pi i d u_k) for |d| <= dmax and the m points.
  auto phases = [&](int dmax, int m) {
    std::vector<cplx> p(static_cast<std::size_t>(2 * dmax + 1) * m);
    for (int d = -dmax; d <= dmax; ++d)
      for (int k = 0; k < m; ++k)
        p[static_cast<std::size_t>(d + dmax) * m + k] = std::polar(1.0, -2.0 * pi * d * coordinate(k, m));
    return p;
  };
  const std::vector<cplx> e1 = phases(t.d1max, m1), e2 = phases(t.d2max, m2);
  const std::size_t grid = static_cast<std::size_t>(m1) * m2;
  std::vector<double> fxx(grid), fxy(grid), fyy(grid);
  run_blocks(pool, m2, [&](int l) {
    for (int k = 0; k < m1; ++k) {
      double u = coordinate(k, m1), v = coordinate(l, m2);
      if (nodes) {
        // into the cell about the origin, whose nearest centres are all
        // within one lattice vector
        u -= std::round(u);
        v -= std::round(v);
      }
      const double x = u * dir.a1x + v * dir.a2x, y = u * dir.a1y + v * dir.a2y;
      const Projector p = field.kind == NormalField::Kind::shapes ? shape_tensor(*field.shapes, x, y)
                          : nodes                                ? blended_disc_tensor(field, dir, x, y)
                                                                 : square_tensor(field, x, y);
      const std::size_t at = static_cast<std::size_t>(k) + static_cast<std::size_t>(m1) * l;
      fxx[at] = p.xx;
      fxy[at] = p.xy;
      fyy[at] = p.yy;
    }
  });
  // The coefficients: the mean over the grid of f exp(-i G.r), first along
  // u for each d1, then along v.
  const int wd = 2 * t.d1max + 1;
  std::vector<cplx> cxx(static_cast<std::size_t>(wd) * m2), cxy(cxx.size()), cyy(cxx.size());
  run_blocks(pool, m2, [&](int l) {
    for (int d1 = -t.d1max; d1 <= t.d1max; ++d1) {
      cplx sxx = 0.0, sxy = 0.0, syy = 0.0;
      const cplx* ph = &e1[static_cast<std::size_t>(d1 + t.d1max) * m1];
      for (int k = 0; k < m1; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) + static_cast<std::size_t>(m1) * l;
        sxx += fxx[at] * ph[k];
        sxy += fxy[at] * ph[k];
        syy += fyy[at] * ph[k];
      }
      const std::size_t o = static_cast<std::size_t>(d1 + t.d1max) + static_cast<std::size_t>(wd) * l;
      cxx[o] = sxx;
      cxy[o] = sxy;
      cyy[o] = syy;
    }
  });
  const double mean = 1.0 / (static_cast<double>(m1) * m2);
  run_blocks(pool, 2 * t.d2max + 1, [&](int b) {
    const int d2 = b - t.d2max;
    const cplx* ph = &e2[static_cast<std::size_t>(b) * m2];
    for (int d1 = -t.d1max; d1 <= t.d1max; ++d1) {
      if (!t.wanted(d1, d2)) continue;
      cplx sxx = 0.0, sxy = 0.0, syy = 0.0;
      for (int l = 0; l < m2; ++l) {
        const std::size_t o = static_cast<std::size_t>(d1 + t.d1max) + static_cast<std::size_t>(wd) * l;
        sxx += cxx[o] * ph[l];
        sxy += cxy[o] * ph[l];
        syy += cyy[o] * ph[l];
      }
      // The tensor of a crystal symmetric under inversion is even in r: its
      // coefficients are real.
      t.value[t.index(d1, d2)] = {mean * sxx.real(), mean * sxy.real(), mean * syy.real()};
      if (imag) imag->value[imag->index(d1, d2)] = {mean * sxx.imag(), mean * sxy.imag(), mean * syy.imag()};
    }
  });
}

}  // namespace

Projector disc_projector(const NormalField& field, double ucarea, double gx, double gy) {
  const double g = std::sqrt(gx * gx + gy * gy);
  const auto [f0, f2] = RadialTransforms(field.window, ucarea, g).at(g);
  return from_transforms(field, f0, f2, gx, gy);
}

void fill_normal_matrices_real_form(const NormalField& field, int npw, const int* n1, const int* n2,
                                    const RecLattice& /*reclattice*/, const DirLattice& dirlattice, double* pxx,
                                    double* pxy, double* pyy, int ld, RunPool* pool) {
  if (field.kind != NormalField::Kind::shapes)
    throw std::logic_error("fill_normal_matrices_real_form: a field of the deck is even in r");
  ProjectorTable re(npw, n1, n2), im(npw, n1, n2);
  fill_sampled_table(field, dirlattice, re, pool, &im);
  // One component at a time through the real form of its complex table.
  double* const out[3] = {pxx, pxy, pyy};
  DifferenceTable<std::complex<double>> c(npw, n1, n2);
  for (int comp = 0; comp < 3; ++comp) {
    auto part = [comp](const Projector& p) { return comp == 0 ? p.xx : comp == 1 ? p.xy : p.yy; };
    for (int d2 = -c.d2max; d2 <= c.d2max; ++d2)
      for (int d1 = -c.d1max; d1 <= c.d1max; ++d1)
        if (c.wanted(d1, d2))
          c.value[c.index(d1, d2)] = {part(re.value[re.index(d1, d2)]), part(im.value[im.index(d1, d2)])};
    double* p = out[comp];
    spread_real_form(c, npw, n1, n2, [&](int i, int j, double v) {
      p[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * ld] = v;
    });
  }
}

void fill_normal_matrices(const NormalField& field, int npw, const int* n1, const int* n2,
                          const RecLattice& reclattice, const DirLattice& dirlattice, double* pxx, double* pxy,
                          double* pyy, int ld, RunPool* pool) {
  ProjectorTable t(npw, n1, n2);
  switch (field.kind) {
    case NormalField::Kind::discs: fill_disc_table(field, reclattice, dirlattice, t, pool); break;
    case NormalField::Kind::squares:
    case NormalField::Kind::turned_squares:
    case NormalField::Kind::blended_discs:
    case NormalField::Kind::shapes: fill_sampled_table(field, dirlattice, t, pool); break;
    case NormalField::Kind::layers:
      throw std::logic_error("fill_normal_matrices: the layers need no matrices");
  }
  t.mirror();
  t.spread(npw, n1, n2, [&](int i, int j, const Projector& p) {
    const std::size_t at = static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * ld;
    pxx[at] = p.xx;
    pxy[at] = p.xy;
    pyy[at] = p.yy;
  });
}

}  // namespace lumband
