#include "eigenproblem/decouple.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "dielectric/differences.hpp"
#include "records/format.hpp"
#include "model/stop.hpp"

namespace lumband {

namespace {

// Two reciprocal lattice vectors are the same when their components agree to
// this; the x test is inclusive, the y test strict.
constexpr double gtol = 1e-12;

// 1/sqrt(2): the weight of each plane wave in a symmetric or antisymmetric pair.
constexpr double s = 0.7071067811865476;

// sqrt(3), with the digits the lattice and the path use.
constexpr double sqrt3 = 1.7320508075688772;

// |b2| = 4 pi / sqrt(3) of the triangular lattice, formed from the y component
// of its corner point M, 2 pi / sqrt(3).
constexpr double b2_length = 2.0 * ((std::numbers::pi + std::numbers::pi) / sqrt3);

// The mirror lines of each lattice that a path can follow: X-Gamma and
// Gamma-M of the square lattice (the stripes run along X-Gamma too),
// M-Gamma, Gamma-K and the zone edge K-M of the triangular one, the guide of
// the supercell. A path of several segments has none, which no lattice
// accepts. The lattice is judged first, then its mirror line.
void check_mirror(int jlattice, MirrorLine mirror) {
  switch (jlattice) {
    case 1:
      if (mirror == MirrorLine::x_axis || mirror == MirrorLine::diagonal) return;
      break;
    case 2:
      if (mirror == MirrorLine::y_axis || mirror == MirrorLine::sixty ||
          mirror == MirrorLine::zone_edge)
        return;
      break;
    case 4:
      if (mirror == MirrorLine::x_axis) return;
      break;
    case any_lattice:
      // A cell file's lattice: every line through Gamma the splitting knows;
      // whether it is a mirror of the lattice and of the cell, the pairing of
      // the plane waves and the cell's coefficients decide.
      if (mirror == MirrorLine::x_axis || mirror == MirrorLine::diagonal || mirror == MirrorLine::y_axis ||
          mirror == MirrorLine::sixty)
        return;
      break;
    default:
      stop(" DECOUPLE implemented only for jlattice=1,2,4");
  }
  stop(" from DECOUPLE: wrong value of string DIR");
}

// Mirror image (mx, my) of the plane wave G = (gx, gy) at a wavevector of the path.
//
// On the lines through the origin (X-Gamma, Gamma-M, M-Gamma, Gamma-K, the
// stripe and supercell paths) the mirror leaves k itself unchanged, so the
// plane wave k + G goes to k + sigma(G): the partner is the reflected G.
//
// The zone edge K-M of the triangular lattice does not pass through the
// origin: every k on it is (kx, 2 pi/sqrt 3) with kx from 2 pi/3 to 0. The
// mirror y -> -y is a symmetry of the crystal (rods centred on the lattice
// sites) and of its reciprocal lattice, and it takes k to (kx, -ky) = k - b2
// with b2 = (0, 4 pi/sqrt 3), the same Bloch vector up to a reciprocal
// lattice vector. Acting on a plane wave it gives
//   (kx + gx, -ky - gy) = k + G'   with   G' = (gx, -gy - 2 ky) = (gx, -gy - |b2|),
// so G' = sigma(G) - b2 is again a lattice vector, and p(p(i)) = i since
// -(-gy - |b2|) - |b2| = gy. For two plane waves G_i, G_j: |k + G_i'| =
// |k + G_i|, (k + G_i').(k + G_j') = (k + G_i).(k + G_j), and G_i' - G_j' =
// sigma(G_i - G_j), so eta is unchanged too and both in-plane matrices keep
// h(p(i), p(j)) = h(i, j) along the whole edge. kx drops out and ky is the
// same constant at every point, so the rule needs neither. The image is not
// of the same length as G: the plane waves that are their own images
// (G = c1 b1 + c2 b2 with c1 odd) lie on the line gy = -2 pi/sqrt 3, and a
// set closed under this mirror is one symmetric about that line, not a disc
// about G = 0. The run's list ordered by |G| is closed for no npw up to 1000
// (b2, in the first shell, needs -2 b2 of the third), so the run stops for a
// plane wave without an image.
void mirror_image(MirrorLine m, double gx, double gy, double& mx, double& my) {
  switch (m) {
    case MirrorLine::x_axis:
      mx = gx;
      my = -gy;
      return;
    case MirrorLine::diagonal:
      mx = gy;
      my = gx;
      return;
    case MirrorLine::y_axis:
      mx = -gx;
      my = gy;
      return;
    case MirrorLine::sixty:
      mx = (sqrt3 * gy - gx) / 2.0;
      my = (sqrt3 * gx + gy) / 2.0;
      return;
    case MirrorLine::zone_edge:
      mx = gx;
      my = -gy - b2_length;
      return;
    case MirrorLine::none:
      break;
  }
  throw std::logic_error("decouple: no mirror line to reflect in");
}

}  // namespace

bool geometry_has_mirror(const Geometry& geometry, MirrorLine mirror, int npw, const int* n1, const int* n2,
                         const RecLattice& reclattice, double scale) {
  const DifferenceTable<char> t(npw, n1, n2);
  const double tolerance = 1e-9 * scale;
  for (int d2 = -t.d2max; d2 <= t.d2max; ++d2)
    for (int d1 = -t.d1max; d1 <= t.d1max; ++d1) {
      if (!t.wanted(d1, d2)) continue;
      double gx, gy, mx, my;
      lattice_vector(reclattice, d1, d2, gx, gy);
      mirror_image(mirror, gx, gy, mx, my);
      if (std::fabs(geometry.coefficient(gx, gy) - geometry.coefficient(mx, my)) > tolerance) return false;
    }
  return true;
}

void mirror_basis(int npw, int jlattice, int jparxy, int jparkz, MirrorLine mirror,
                  const double* gx, const double* gy, MirrorBasis& basis, MatView T, int* pos) {
  if (npw > T.ld) throw std::logic_error("decouple: npw beyond the storage of T");
  if (jparkz != 0 && jparkz != 1) throw std::logic_error("decouple: jparkz must be 0 or 1");
  // Sized by the run's plane waves, on the heap: at the capacity of a
  // supercell these lists would crowd the stack of a pool thread.
  basis.p.assign(static_cast<std::size_t>(npw) + 1, 0);
  basis.tii.assign(static_cast<std::size_t>(npw) + 1, 0.0);
  basis.tip.assign(static_cast<std::size_t>(npw) + 1, 0.0);
  std::vector<int>& p = basis.p;
  int& neven = basis.neven;
  int& nodd = basis.nodd;
  basis.npw = npw;
  basis.jparkz = jparkz;
  // The lattice and its mirror line are judged with the first plane wave, so
  // an empty set passes.
  if (npw >= 1) check_mirror(jlattice, mirror);
  // Mirror partners: a full scan per plane wave; the last match wins.
  for (int i = 1; i <= npw; ++i) {
    double mx = 0.0, my = 0.0;
    mirror_image(mirror, gx[i], gy[i], mx, my);
    int match = 0;
    for (int j = 1; j <= npw; ++j)
      if (std::abs(gx[j] - mx) <= gtol && std::abs(gy[j] - my) < gtol) match = j;
    if (match == 0) stop(" from DECOUPLE: no sym. wavevector");
    p[i] = match;
  }

  // T: row i of a pair i < p is (e_i + e_p)/sqrt 2, row p is (e_p - e_i)/sqrt 2;
  // a plane wave that is its own image keeps its row.
  for (int j = 1; j <= npw; ++j)
    for (int i = 1; i <= npw; ++i) T(i, j) = 0.0;
  for (int i = 1; i <= npw; ++i) {
    const int q = p[i];
    if (q == i) {
      T(i, i) = 1.0;
    } else if (q > i) {
      T(i, i) = s;
      T(i, q) = s;
      T(q, q) = s;
      T(q, i) = -s;
    }
  }
  // The two weights of each row of T, gathered once per path so that the
  // first pass of every point reads only down the columns of h.
  for (int i = 1; i <= npw; ++i) {
    basis.tii[i] = T(i, i);
    basis.tip[i] = T(i, p[i]);
  }

  // Classes, by the parity of the electric field. With E along z (jparxy 1)
  // the unknowns follow Ez, which an even mode keeps: the symmetric rows. With
  // H along z (jparxy 0) the unknowns follow Hz, and H is a pseudovector, so a
  // vertical mirror reverses Hz: even modes are the antisymmetric rows.
  auto even = [&](int i) { return (p[i] >= i && jparxy == 1) || (p[i] < i && jparxy == 0); };
  auto odd = [&](int i) { return (p[i] >= i && jparxy == 0) || (p[i] < i && jparxy == 1); };
  neven = 0;
  nodd = 0;
  for (int i = 1; i <= npw; ++i) {
    if (even(i)) ++neven;
    if (odd(i)) ++nodd;
  }
  if (neven + nodd != npw) stop(" from DECOUPLE: neven+nodd.ne.npw");

  // Positions: the requested class first, each class in increasing index order.
  int ce = 0, co = 0;
  for (int i = 1; i <= npw; ++i) {
    if (even(i)) {
      ++ce;
      pos[i] = jparkz == 0 ? ce : nodd + ce;
    } else {
      ++co;
      pos[i] = jparkz == 0 ? neven + co : co;
    }
  }
}

void decouple(double /*kx*/, double /*ky*/, int npw, MatView h, int jlattice, int jparxy,
              int jparkz, MirrorLine mirror, int& nham, const double* gx, const double* gy,
              int* iarray, MatView matrix, MatView work) {
  MirrorBasis basis;
  mirror_basis(npw, jlattice, jparxy, jparkz, mirror, gx, gy, basis, matrix, iarray);
  decouple_apply(basis, h, nham, matrix, iarray, work);
}

bool mirror_is_symmetry(const MirrorBasis& basis, ConstMatView ft) {
  const int n = basis.npw;
  double scale = 0.0;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) scale = std::max(scale, std::fabs(ft(i, j)));
  // The coefficients of mirrored vectors come from the same formula at
  // components equal to rounding; a broken symmetry differs by a sizeable
  // part of the dielectric contrast.
  const double tolerance = 1e-9 * scale;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      if (!(std::fabs(ft(basis.p[i], basis.p[j]) - ft(i, j)) <= tolerance)) return false;
  return true;
}

void decouple_apply(const MirrorBasis& basis, MatView h, int& nham, ConstMatView matrix,
                    const int* iarray, MatView work) {
  const int npw = basis.npw;
  const std::vector<int>& p = basis.p;
  const std::vector<double>& tii = basis.tii;
  const std::vector<double>& tip = basis.tip;
  const ConstMatView T = matrix;
  const MatView W = work;
  const int* pos = iarray;

  // H <- T H T^T. Each row of T has one or two non-zeros, so both products
  // are sparse: first W = T H (row i mixes rows i and p(i), walked down each
  // column), then H = W T^T (column j mixes columns j and p(j)).
  for (int j = 1; j <= npw; ++j)
    for (int i = 1; i <= npw; ++i) {
      const int q = p[i];
      W(i, j) = q == i ? h(i, j) : tii[i] * h(i, j) + tip[i] * h(q, j);
    }
  for (int j = 1; j <= npw; ++j) {
    const int q = p[j];
    for (int i = 1; i <= npw; ++i)
      h(i, j) = q == j ? W(i, j) : W(i, j) * T(j, j) + W(i, q) * T(j, q);
  }

  // The couplings between the classes vanish in exact arithmetic; clear the
  // rounding residue.
  repulisti(h, h.ld, npw);

  // Reorder: transformed row and column i go to pos(i).
  for (int j = 1; j <= npw; ++j) {
    const int pj = pos[j];
    for (int i = 1; i <= npw; ++i) W(pos[i], pj) = h(i, j);
  }
  for (int j = 1; j <= npw; ++j)
    for (int i = 1; i <= npw; ++i) h(i, j) = W(i, j);

  nham = basis.jparkz == 0 ? basis.neven : basis.nodd;
}

void restore(MatView z, int n, int nfull, const int* iarray, ConstMatView matrix, MatView work) {
  restore_columns(z, n, n, nfull, iarray, matrix, work);
}

void restore_columns(MatView z, int n, int ncols, int nfull, const int* iarray, ConstMatView matrix, MatView work) {
  if (nfull > z.ld || nfull > work.ld || nfull > matrix.ld || ncols > n)
    throw std::logic_error("restore: order beyond the storage");
  const ConstMatView T = matrix;
  const MatView Y = work;
  const int* pos = iarray;

  // The block eigenvectors have no component on the other class.
  for (int k = 1; k <= ncols; ++k)
    for (int r = n + 1; r <= nfull; ++r) z(r, k) = 0.0;

  // Undo the reordering.
  for (int k = 1; k <= ncols; ++k)
    for (int r = 1; r <= nfull; ++r) Y(r, k) = z(pos[r], k);

  // Undo the transformation: z = T^T Y, each entry summed from 0.0 in
  // increasing m. A column of T has at most two non-zeros (rows r and p(r));
  // the zero terms of the sum leave a finite partial sum as it is (s + 0 = s,
  // and 0.0 + -0.0 = 0.0), so summing only the non-zero terms in increasing m
  // gives the same bits at O(n nfull) instead of O(n nfull^2). A column with
  // more non-zeros (a T not built by decouple) is summed in full.
  struct Column {
    int cnt;      // non-zeros of the column, or -1: sum it in full
    int m[2];     // their rows, increasing
    double t[2];  // their values
  };
  // On the heap: 32 bytes a row, 256 kB at the order of a supercell.
  std::vector<Column> col(static_cast<std::size_t>(nfull) + 1);
  for (int r = 1; r <= nfull; ++r) {
    Column& c = col[r];
    c.cnt = 0;
    for (int m = 1; m <= nfull; ++m) {
      if (T(m, r) == 0.0) continue;
      if (c.cnt == 2) {
        c.cnt = -1;
        break;
      }
      c.m[c.cnt] = m;
      c.t[c.cnt] = T(m, r);
      ++c.cnt;
    }
  }
  for (int k = 1; k <= ncols; ++k)
    for (int r = 1; r <= nfull; ++r) {
      const Column& c = col[r];
      double sum = 0.0;
      if (c.cnt < 0) {
        for (int m = 1; m <= nfull; ++m) sum = sum + T(m, r) * Y(m, k);
      } else {
        for (int e = 0; e < c.cnt; ++e) sum = sum + c.t[e] * Y(c.m[e], k);
      }
      z(r, k) = sum;
    }
}

void checksym(ConstMatView a, int nm, int n, std::string& report) {
  if (n > nm) stop(" from CHECKSYM: n>max");
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) {
      const double d = a(i, j) - a(j, i);
      if (std::abs(d) > 1e-12) {
        report += " from CHECKSYM: matrix A not symmetric\n";
        report += free_form_text(" j1,j2,diff=", {i, j, d});
      }
    }
}

void repulisti(MatView a, int /*nm*/, int n) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      if (std::abs(a(i, j)) < 1e-12) a(i, j) = 0.0;
}

}  // namespace lumband
