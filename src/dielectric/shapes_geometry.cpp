#include "dielectric/shapes_geometry.hpp"

#include <cmath>
#include <algorithm>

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
  stop(" the normal-vector rule does not take a cell file yet");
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

}  // namespace lumband
