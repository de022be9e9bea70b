#include "lattice/lattice.hpp"

#include <cmath>
#include <numbers>

#include "model/stop.hpp"
#include "records/message_values.hpp"

namespace lumband {

double supercell_period(int jlattice, int jbasis, const Length& length) {
  if (!stripe_supercell(jlattice, jbasis)) return 1.0;
  const double a3 = length.alength3;
  // A count beyond the int range (or a NaN) cannot be a whole number of stripes.
  if (!(std::fabs(a3) < 2147483648.0) || static_cast<double>(static_cast<int>(a3)) != a3)
    stop(" supercell: alength3 must be integer: line 2 asks for " + value_text(a3) + " stripes");
  const int n = static_cast<int>(a3);  // truncation toward zero
  // Without a stripe the period is the defect layer less a gap: no crystal.
  if (n < 1) stop(" supercell: alength3 must be at least 1: line 2 asks for " + value_text(n) + " stripes");
  // n stripes of width alength1, n - 1 gaps of width 1 - alength1, one defect layer.
  return (n - 1) * (1 - length.alength1) + (length.alength2 + n * length.alength1);
}

void setup_lattice(int jlattice, const Length& length, DirLattice& d, RecLattice& r) {
  switch (jlattice) {
    case 1:  // square
      d.a1x = 1, d.a1y = 0, d.a2x = 0, d.a2y = 1;
      break;
    case 2:  // triangular
      d.a1x = 1, d.a1y = 0, d.a2x = 0.5, d.a2y = 0.8660254037844386;
      break;
    case 4:  // rectangular supercell around a line defect of a triangular lattice
      d.a1x = 1, d.a1y = 0, d.a2x = 0, d.a2y = 1.7320508075688772 * (length.alength3 + length.alength2);
      break;
    default:
      stop(" jlattice must be 1,2 or 4: line 1 asks for lattice " + value_text(jlattice));
  }
  d.ucarea = std::fabs(d.a1x * d.a2y - d.a1y * d.a2x);
  const double twopi = std::numbers::pi + std::numbers::pi;
  const double t = twopi / d.ucarea;
  // a_i . b_j = 2 pi delta_ij
  r.b1x = t * d.a2y;
  r.b1y = -(t * d.a2x);
  r.b2x = -(t * d.a1y);
  r.b2y = t * d.a1x;
  r.bzarea = 4 * std::numbers::pi * std::numbers::pi / d.ucarea;
}

void setup_lattice(double a1x, double a1y, double a2x, double a2y, DirLattice& d, RecLattice& r) {
  d.a1x = a1x, d.a1y = a1y, d.a2x = a2x, d.a2y = a2y;
  const double det = a1x * a2y - a1y * a2x;
  d.ucarea = std::fabs(det);
  const double twopi = std::numbers::pi + std::numbers::pi;
  const double t = twopi / det;
  r.b1x = t * a2y;
  r.b1y = -(t * a2x);
  r.b2x = -(t * a1y);
  r.b2y = t * a1x;
  r.bzarea = 4 * std::numbers::pi * std::numbers::pi / d.ucarea;
}

}  // namespace lumband
