#include "path/path_table.hpp"

#include <stdexcept>
#include <string>

#include "model/limits.hpp"
#include "model/stop.hpp"

namespace lumband {

namespace {

using enum Corner;
using Mirror = MirrorLine;
constexpr auto full = Steps::full;
constexpr auto half = Steps::half;

// Single-segment runs are placed on the axis of the two-segment path
// X-Gamma-M (square) or M-Gamma-K (triangular) scaled to length 1, so the band
// tables of codes 21 and 13 join into one plot:
// |X Gamma| / (|X Gamma| + |Gamma M|) = 1 / (1 + sqrt 2) on the square lattice,
// |M Gamma| / (|M Gamma| + |Gamma K|) = 2 sqrt 3 - 3 on the triangular one.
constexpr double square_split = 0.4142135623730951;
constexpr double square_rest = 0.5857864376269051;
constexpr double triang_split = 0.4641016151377546;
constexpr double triang_rest = 0.5358983848622455;

// A row without steps samples every segment with nk steps; a row without a
// span runs over the whole axis, 0 to 1.
constexpr PathRow square_rows[] = {
    {21, {x, gamma}, {}, Mirror::x_axis, square_split, 0.0},
    {13, {gamma, m}, {}, Mirror::diagonal, square_rest, square_split},
    {2132, {x, gamma, m, x}, {full, full, half}, Mirror::none, 1.0, 0.0},
    {1231, {gamma, x, m, gamma}, {}, Mirror::none, 1.0, 0.0},
};

// Stripes along y: the one direction across them.
constexpr PathRow stripe_rows[] = {
    {0, {gamma, x}, {}, Mirror::x_axis, 1.0, 0.0},
};

constexpr PathRow triang_rows[] = {
    {21, {m, gamma}, {}, Mirror::y_axis, triang_split, 0.0},
    {13, {gamma, k}, {}, Mirror::sixty, triang_rest, triang_split},
    {32, {k, m}, {}, Mirror::zone_edge, 1.0, 0.0},
    {213, {m, gamma, k}, {}, Mirror::none, 1.0, 0.0},
    {2132, {m, gamma, k, m}, {full, full, half}, Mirror::none, 1.0, 0.0},
    {1231, {gamma, m, k, gamma}, {}, Mirror::none, 1.0, 0.0},
};

// Along the guide, a mirror line of the supercell.
constexpr PathRow waveguide_rows[] = {
    {0, {p1, p2}, {}, Mirror::x_axis, 1.0, 0.0},
};

}  // namespace

int PathRow::segments() const {
  int n = 0;
  while (n + 1 < static_cast<int>(corners.size()) && corners[n + 1] != none) ++n;
  return n;
}

int PathRow::steps_of(int s, int nk) const { return steps[s] == half ? nk / 2 : nk; }

int PathRow::points(int nk) const {
  long long n = 1;
  for (int s = 0; s < segments(); ++s) n += steps_of(s, nk);
  return n > maxk + 1 ? maxk + 1 : static_cast<int>(n);
}

PathOffer path_offer(int jlattice, int jbasis) {
  switch (jlattice) {
    case 1:
      if (jbasis == 99) return {stripe_rows, nullptr};
      return {square_rows, " jpath must be 21, 13, 2132 or 1231 when jlattice=1"};
    case 2:
      return {triang_rows, " jpath must be 21, 13, 32, 213, 2132 or 1231 when jlattice=2"};
    case 4:
      return {waveguide_rows, nullptr};
    default:
      throw std::logic_error("setup_path: no path for jlattice " + std::to_string(jlattice));
  }
}

const PathRow& offered_path(int jlattice, int jbasis, int jpath) {
  const PathOffer offer = path_offer(jlattice, jbasis);
  if (offer.refusal == nullptr) return offer.rows.front();
  for (const PathRow& row : offer.rows)
    if (row.jpath == jpath) return row;
  stop(offer.refusal);
}

}  // namespace lumband
