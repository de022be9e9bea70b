#include "dielectric/coef_waveguide.hpp"

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "dielectric/special.hpp"
#include "dielectric/whole.hpp"
#include "model/stop.hpp"
#include "records/message_values.hpp"

namespace lumband {

namespace {

using std::numbers::pi;
constexpr double sqrt3 = 1.7320508075688772;

// exp(i phi) as the complex exponential of a purely imaginary argument.
std::complex<double> cis(double phi) { return std::exp(std::complex<double>(0.0, phi)); }

struct Messages {
  const char* overlap;
  const char* integer;
  const char* negative;
  const char* ucarea;
  const char* not_real;
};

constexpr Messages msg40{"from ft40: overlapping holes", " from ft40: alength3 must be an integer",
                         " from ft40: alength3 must not be negative",
                         "from ft40: wrong ucarea", "from ft40: geometrical structure factor is not real"};
constexpr Messages msg41{"from ft41: overlapping holes", " from ft41: alength3 must be an integer",
                         " from ft41: alength3 must not be negative",
                         "from ft41: wrong ucarea", "from ft41: geometrical structure factor is not real"};

// The rows of the cell, none of which depends on the hole radius: a whole,
// not negative number on each side, and a lattice set up for this height.
int rows_of(const Length& length, const DirLattice& dirlattice, const Messages& msg) {
  int n = 0;
  const std::string rows = ": line 2 asks for alength3 " + value_text(length.alength3) + " rows on each side";
  if (!whole_count(length.alength3, n)) stop(std::string(msg.integer) + rows);
  // A negative count of rows would give a negative number of holes and a
  // negative filling fraction.
  if (n < 0) stop(std::string(msg.negative) + rows);
  const double t = length.alength2 * sqrt3;  // distance of the two rows next to the centre line
  const double ly = n * sqrt3 + t;           // supercell height
  // The lattice must have been set up for these lengths.
  if (std::fabs(ly - dirlattice.ucarea) > 1e-12) stop(msg.ucarea);
  return n;
}

// The two supercells differ only by the centre row at (1/2, 0).
WaveguideCell prepare(const Length& length, Eps& eps, const DirLattice& dirlattice, bool centre_row,
                      const Messages& msg) {
  const double r = length.alength1;
  const std::string radius = ": alength1 " + value_text(r) + " is above ";
  // Neighbours along a row are 1 apart; touching holes are accepted.
  if (r > 0.5) stop(std::string(msg.overlap) + radius + "0.5, where the holes of a row touch");
  // The two rows next to the centre line are alength2 sqrt(3) apart.
  const double rows_touch = 0.8660254037844386 * length.alength2;
  if (r > rows_touch)
    stop(std::string(msg.overlap) + radius + "0.8660254037844386 alength2 = " + value_text(rows_touch) +
         ", where the two rows beside the centre line touch");
  // The centre hole at (1/2, 0) lies sqrt(1/4 + 3/4 alength2^2) from the
  // nearest holes of those two rows, less than 1 when alength2 < 1.
  const double centre_gap = std::sqrt(0.25 + 0.75 * (length.alength2 * length.alength2));
  if (centre_row && 2.0 * r > centre_gap)
    stop(std::string(msg.overlap) + radius + "sqrt(1/4 + 3/4 alength2^2)/2 = " + value_text(centre_gap / 2.0) +
         ", where the centre row touches the rows beside it");
  const int n = rows_of(length, dirlattice, msg);
  const double t = length.alength2 * sqrt3;
  const double a = dirlattice.ucarea;
  const int holes = centre_row ? 2 * n + 2 : 2 * n + 1;
  const double f = holes * (r * pi * r) / a;
  eps.ffrac = f;
  return {n, r, t, a, f, eps.eps1, eps.eps2};
}

double coefficient(const WaveguideCell& cell, double gx, double gy, bool centre_row, const Messages& msg) {
  const int n = cell.n;
  const double r = cell.r, t = cell.t, a = cell.ucarea, f = cell.ffrac;
  if (gx == 0.0 && gy == 0.0) return cell.eps2 * (1.0 - f) + f * cell.eps1;

  // Structure factor of the holes, the rows taken in mirror pairs +-y:
  // sa the rows with holes at x = 0, sb those at x = 1/2 (phase exp(i Gx/2)),
  // sc the boundary row y = Ly/2 when it sits at x = 1/2 (n odd).
  std::complex<double> sa(0.0, 0.0), sb(0.0, 0.0), sc(0.0, 0.0);
  const std::complex<double> half = cis(gx / 2.0);
  if (n % 2 == 0) {
    const int m = n / 2;
    for (int j = 0; j <= m - 1; ++j) {
      sa += 2.0 * cis(gy * (j * sqrt3 + t / 2.0)).real();
      sb += 2.0 * half * cis(gy * (j * sqrt3 + (t + sqrt3) / 2.0)).real();
    }
    sb += cis(gy * (n * sqrt3 + t) / 2.0);  // boundary row at x = 0
  } else {
    const int m = (n - 1) / 2;
    for (int j = 0; j <= m; ++j) sa += 2.0 * cis(gy * (j * sqrt3 + t / 2.0)).real();
    for (int j = 0; j <= m - 1; ++j) sb += 2.0 * half * cis(gy * (j * sqrt3 + (t + sqrt3) / 2.0)).real();
    sc = half * cis(gy * (n * sqrt3 + t) / 2.0);  // boundary row at x = 1/2
  }
  if (centre_row) sb += half;
  const std::complex<double> s = sa + sb + sc;
  // On the supercell lattice every phase above is real; only a positive
  // imaginary part is taken as a sign of a wrong lattice.
  if (s.imag() > 1e-12) stop(msg.not_real);
  const double g = std::sqrt(gx * gx + gy * gy);
  return (cell.eps1 - cell.eps2) / a * s.real() * (2.0 * pi * r / g) * bessj1(r * g);
}

}  // namespace

WaveguideCell prepare_ft40(const Length& length, Eps& eps, const DirLattice& dirlattice) {
  return prepare(length, eps, dirlattice, true, msg40);
}

double ft40(const WaveguideCell& cell, double gx, double gy) { return coefficient(cell, gx, gy, true, msg40); }

WaveguideCell prepare_ft41(const Length& length, Eps& eps, const DirLattice& dirlattice) {
  return prepare(length, eps, dirlattice, false, msg41);
}

double ft41(const WaveguideCell& cell, double gx, double gy) { return coefficient(cell, gx, gy, false, msg41); }

void check_waveguide_rows(int jbasis, const Length& length, const DirLattice& dirlattice) {
  rows_of(length, dirlattice, jbasis == 0 ? msg40 : msg41);
}

}  // namespace lumband
