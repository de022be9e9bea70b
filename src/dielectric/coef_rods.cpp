#include "dielectric/coef_rods.hpp"

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "dielectric/special.hpp"
#include "dielectric/whole.hpp"
#include "model/stop.hpp"
#include "records/message_values.hpp"

namespace lumband {

using std::numbers::pi;

namespace {

// What the user sees: rods of eps1 in eps2, or holes when eps1 is the smaller.
const char* inclusions(const Eps& eps) { return eps.eps1 < eps.eps2 ? "holes" : "rods"; }

// The tail of an overlap message: the length in hand (the deck's, or the scan
// pass's) and the largest that is still a crystal.
std::string above(const char* name, double value, double limit, const std::string& where) {
  return ": " + std::string(name) + " " + value_text(value) + " is above " + value_text(limit) + ", where " + where;
}

}  // namespace

Rods prepare_ft11(const Length& length, Eps& eps, const DirLattice& dirlattice) {
  const double r = length.alength1;
  // Touching rods (r = 1/2) are still a valid crystal.
  if (r > 0.5)
    stop(" from ft11: overlapping rods" + above("alength1", r, 0.5, std::string("neighbouring ") + inclusions(eps) + " touch"));
  const double a = dirlattice.ucarea;
  const double f = r * pi * r / a;
  eps.ffrac = f;
  return {r, a, f, eps.eps1, eps.eps2};
}

double ft11(const Rods& rods, double gx, double gy) {
  const double r = rods.size, a = rods.ucarea, f = rods.ffrac;
  if (gx == 0.0 && gy == 0.0) return rods.eps2 * (1.0 - f) + f * rods.eps1;
  const double g = std::sqrt(gx * gx + gy * gy);
  // Disc of radius r: 2 pi r J1(r G) / G.
  return (rods.eps1 - rods.eps2) / a * 2.0 * pi * r / g * bessj1(r * g);
}

Rods prepare_ft12(const Length& length, Eps& eps, const DirLattice& dirlattice) {
  const double s = length.alength1;
  // Squares of side above 1 would overlap their neighbours on the unit square lattice.
  if (s > 1.0)
    stop(" from ft12: overlapping rods" + above("alength1", s, 1.0, std::string("neighbouring square ") + inclusions(eps) + " touch"));
  const double a = dirlattice.ucarea;
  const double f = s * s / a;
  eps.ffrac = f;
  return {s, a, f, eps.eps1, eps.eps2};
}

double ft12(const Rods& rods, double gx, double gy) {
  const double s = rods.size, a = rods.ucarea, f = rods.ffrac;
  if (gx == 0.0 && gy == 0.0) return rods.eps2 * (1.0 - f) + f * rods.eps1;
  // A box separates into the product of two sincs.
  return (rods.eps1 - rods.eps2) * s * s / a * spher0(s * gx / 2.0) * spher0(s * gy / 2.0);
}

Rods prepare_ft13(const Length& length, Eps& eps, const DirLattice& dirlattice) {
  const double s = length.alength1;
  // The turned square reaches its neighbours when its diagonal is 1.
  constexpr double touching = 0.7071067811865476;  // 1/sqrt(2)
  if (s > touching)
    stop(" from ft13: overlapping rods" + above("alength1", s, touching, std::string("the turned square ") + inclusions(eps) + " touch"));
  const double a = dirlattice.ucarea;
  const double f = s * s / a;
  eps.ffrac = f;
  return {s, a, f, eps.eps1, eps.eps2};
}

double ft13(const Rods& rods, double gx, double gy) {
  const double a = rods.ucarea, f = rods.ffrac;
  const double d = 1.4142135623730951 * rods.size;  // diagonal, along x and along y
  if (gx == 0.0 && gy == 0.0) return rods.eps2 * (1.0 - f) + f * rods.eps1;
  // On |Gx| = |Gy| the general formula is 0/0; its limit is taken instead,
  // also where a difference G_i - G_j of two plane waves on a diagonal
  // misses the equality by its rounding (the formula would divide two
  // roundings there). Off the diagonals a vector of the lattice has
  // |Gx^2 - Gy^2| >= 2 pi (|Gx| + |Gy|), far beyond this bound.
  if (gx == gy || gx == -gy || std::fabs(gx * gx - gy * gy) <= 1e-12 * (gx * gx + gy * gy))
    return (rods.eps1 - rods.eps2) * d / a * std::sin(gx * d / 2.0) / gx;
  return 4.0 * (rods.eps1 - rods.eps2) / a * (std::cos(gy * d / 2.0) - std::cos(gx * d / 2.0)) / (gx * gx - gy * gy);
}

Rods prepare_ft22(const Length& length, Eps& eps, const DirLattice& dirlattice) {
  const double r = length.alength1;
  // The two rods are 1/sqrt(3) apart: they touch at r = 1/(2 sqrt 3).
  constexpr double touching = 0.2886751345948129;  // 1/(2 sqrt 3)
  if (r > touching)
    stop(" from ft22: overlapping rods" + above("alength1", r, touching, std::string("the two ") + inclusions(eps) + " of a cell touch"));
  const double a = dirlattice.ucarea;
  const double f = 2.0 * pi * r * r / a;
  eps.ffrac = f;
  return {r, a, f, eps.eps1, eps.eps2};
}

double ft22(const Rods& rods, double gx, double gy) {
  const double r = rods.size, a = rods.ucarea, f = rods.ffrac;
  if (gx == 0.0 && gy == 0.0) return rods.eps2 * (1.0 - f) + f * rods.eps1;
  const double g = std::sqrt(gx * gx + gy * gy);
  // One disc times the structure factor of the pair at y = +-1/(2 sqrt 3).
  return (rods.eps1 - rods.eps2) / a * 2.0 * pi * r / g * bessj1(r * g) * 2.0 * std::cos(gy / 2.0 / 1.7320508075688772);
}

Stripes prepare_ft99(const Length& length, const Eps& eps) {
  const double w = length.alength1;
  if (w > 1.0) stop(" from ft99: overlapping stripes" + above("alength1", w, 1.0, "a stripe fills the period"));
  return {w, eps.eps1, eps.eps2};
}

double ft99(const Stripes& stripes, double gx, double gy) {
  const double w = stripes.width;
  // The structure is uniform along y: only Gy = 0 couples.
  if (gy != 0.0) return 0.0;
  if (gx == 0.0) return stripes.eps2 * (1.0 - w) + w * stripes.eps1;
  return (stripes.eps1 - stripes.eps2) * w * spher0(w * gx / 2.0);
}

StripeSupercell prepare_ft98(const Length& length, Eps& eps) {
  if (length.alength1 > 1.0)
    stop(" from ft98: overlapping stripes" + above("alength1", length.alength1, 1.0, "a stripe fills the period"));
  int n = 0;
  if (!whole_count(length.alength3, n)) stop(" from ft98: alength3 must be integer");
  // Supercell length in stripe periods; all widths below are in units of it.
  const int m = n - 1;  // gaps between the n stripes
  const double cell = n * length.alength1 + (n - 1) * (1.0 - length.alength1) + length.alength2;
  const double s = length.alength1 / cell;          // stripe
  const double g = (1.0 - length.alength1) / cell;  // gap
  const double d = length.alength2 / cell;          // defect layer
  const double p = s + g;                           // stripe period
  eps.ffrac = m * g + d;  // share of eps2 in the cell
  return {n, m, s, g, d, p, eps.eps1, eps.eps2};
}

double ft98(const StripeSupercell& cell, double gx, double gy) {
  const int n = cell.n, m = cell.m;
  const double s = cell.s, g = cell.g, d = cell.d, p = cell.p;
  if (gy != 0.0) return 0.0;
  if (gx == 0.0) return d * cell.eps2 + n * s * cell.eps1 + m * g * cell.eps2;
  // Seen from a crystal of eps1, the defect at the origin and the gaps are
  // inclusions of eps2. The gaps pair up at +-(d + s + j p)/2; for even n
  // one more gap is centred on the cell boundary 1/2.
  std::complex<double> fstruc(0.0, 0.0);
  for (int j = 1; j <= m - 1; j += 2) {
    const double xj = (d + s + j * p) * gx / 2.0;
    fstruc += std::exp(std::complex<double>(0.0, xj));
    fstruc += std::exp(std::complex<double>(0.0, -xj));
  }
  if (n % 2 == 0) {
    const double xm = (d + s + m * p) * gx / 2.0;
    fstruc += std::exp(std::complex<double>(0.0, xm));
  }
  if (fstruc.imag() > 1e-12) stop("from ft98: complex FSTRUC");
  return (cell.eps2 - cell.eps1) * d * spher0(gx * d / 2.0) + (cell.eps2 - cell.eps1) * g * spher0(gx * g / 2.0) * fstruc.real();
}

}  // namespace lumband
