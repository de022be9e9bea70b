#include "dielectric/shapes_geometry.hpp"

#include <cmath>
#include <algorithm>
#include <complex>
#include <numbers>
#include <vector>

#include "dielectric/cell_normal_field.hpp"
#include "dielectric/differences.hpp"
#include "model/stop.hpp"

namespace lumband {

Cell inverse_cell(const Cell& cell) {
  Cell c = cell;
  c.background = 1.0 / c.background;
  for (Shape& s : c.shapes) s.eps = 1.0 / s.eps;
  return c;
}

ShapesGeometry::ShapesGeometry(const Cell& cell) : cell_(cell), direct_(cell), inverse_(inverse_cell(cell)) {}

NormalField ShapesGeometry::normal_field() const {
  // The tuned lengths of the field are in units of the crystal's period,
  // which in a supercell of n x m periods is not |a1|: taken as the side of
  // the area per visible shape, at most |a1|. In a 2 x 2 supercell of the
  // square rods (TE, 705 plane waves a period) that gives 0.036 % against the
  // references where |a1| gives 0.078 %; the honeycomb holes drawn off the
  // deck's pair, 0.031 % against 0.014 %.
  int visible = 0;
  for (std::size_t k = 0; k < cell_.shapes.size(); ++k)
    if (direct_.filling_fraction(static_cast<int>(k)) > 0.0) ++visible;
  ShapeFieldOptions options;
  if (visible > 0) options.unit = std::min(1.0, std::sqrt(direct_.area() / visible));
  return normal_field_of_cell(direct_, cell_, options);
}

bool has_inversion_symmetry(const ShapesGeometry& geometry, int npw, const int* n1, const int* n2,
                            const RecLattice& reclattice) {
  const Cell& cell = geometry.cell();
  double scale = std::fabs(cell.background);
  for (const Shape& s : cell.shapes) scale = std::max(scale, std::fabs(s.eps));
  // An asymmetry of the shapes shows in the imaginary parts at the order of
  // the contrast times the share of the cell it moves; the coefficients of a
  // symmetric cell are real to the accuracy of their quadrature, far below.
  const double tolerance = 1e-9 * scale;
  const DifferenceTable<char> t(npw, n1, n2);
  for (int d2 = -t.d2max; d2 <= t.d2max; ++d2)
    for (int d1 = -t.d1max; d1 <= t.d1max; ++d1) {
      if (!t.wanted(d1, d2)) continue;
      double gx, gy;
      lattice_vector(reclattice, d1, d2, gx, gy);
      if (std::fabs(geometry.cell_geometry().coefficient(gx, gy).imag()) > tolerance) return false;
    }
  return true;
}

Cell moved_cell(const Cell& cell, Vec2 by) {
  Cell c = cell;
  for (Shape& s : c.shapes) {
    s.center = {s.center[0] + by[0], s.center[1] + by[1]};
    for (Vec2& v : s.vertices) v = {v[0] + by[0], v[1] + by[1]};
  }
  return c;
}

std::optional<Vec2> inversion_centre(const Cell& cell, int npw, const int* n1, const int* n2,
                                     const RecLattice& reclattice) {
  const ShapesGeometry here(cell);
  if (has_inversion_symmetry(here, npw, n1, n2, reclattice)) return Vec2{0.0, 0.0};
  double scale = std::fabs(cell.background);
  for (const Shape& s : cell.shapes) scale = std::max(scale, std::fabs(s.eps));
  // The differences by length; the two shortest independent ones whose
  // coefficients are large enough to carry a phase.
  struct Candidate {
    double g2, gx, gy;
  };
  std::vector<Candidate> gs;
  const DifferenceTable<char> t(npw, n1, n2);
  for (int d2 = -t.d2max; d2 <= t.d2max; ++d2)
    for (int d1 = -t.d1max; d1 <= t.d1max; ++d1) {
      if (!t.wanted(d1, d2) || (d1 == 0 && d2 == 0)) continue;
      double gx, gy;
      lattice_vector(reclattice, d1, d2, gx, gy);
      gs.push_back({gx * gx + gy * gy, gx, gy});
    }
  std::stable_sort(gs.begin(), gs.end(), [](const Candidate& a, const Candidate& b) { return a.g2 < b.g2; });
  const double carries = 1e-6 * scale;
  const Candidate* g[2] = {nullptr, nullptr};
  double phase[2] = {0.0, 0.0};
  for (const Candidate& c : gs) {
    const std::complex<double> e = here.cell_geometry().coefficient(c.gx, c.gy);
    if (std::abs(e) <= carries) continue;
    if (g[0] && std::fabs(g[0]->gx * c.gy - g[0]->gy * c.gx) <= 1e-9 * std::sqrt(g[0]->g2 * c.g2)) continue;
    const int k = g[0] ? 1 : 0;
    g[k] = &c;
    phase[k] = std::arg(e);
    if (k == 1) break;
  }
  if (!g[1]) return std::nullopt;
  // G_k . c = -phase_k + m_k pi: the four choices of m modulo 2 are the four
  // centres modulo the lattice that these two phases allow.
  const double det = g[0]->gx * g[1]->gy - g[0]->gy * g[1]->gx;
  for (int m0 = 0; m0 < 2; ++m0)
    for (int m1 = 0; m1 < 2; ++m1) {
      const double r0 = -phase[0] + m0 * std::numbers::pi, r1 = -phase[1] + m1 * std::numbers::pi;
      const Vec2 c{(r0 * g[1]->gy - r1 * g[0]->gy) / det, (g[0]->gx * r1 - g[1]->gx * r0) / det};
      if (has_inversion_symmetry(ShapesGeometry(moved_cell(cell, {-c[0], -c[1]})), npw, n1, n2, reclattice))
        return c;
    }
  return std::nullopt;
}

}  // namespace lumband
