#pragma once
// A cell drawn from shapes (a cell file) behind the one geometry interface:
// its dielectric function and that of 1/eps, both painted by the same rule.
#include <string>

#include "dielectric/cell_geometry.hpp"
#include "dielectric/geometry.hpp"
#include "model/cell.hpp"

namespace lumband {

class ShapesGeometry final : public Geometry {
 public:
  explicit ShapesGeometry(const Cell& cell);

  double coefficient(double gx, double gy) const override { return direct_.coefficient(gx, gy).real(); }
  std::complex<double> complex_coefficient(double gx, double gy) const override {
    return direct_.coefficient(gx, gy);
  }
  double inverse_coefficient(double gx, double gy) const override { return inverse_.coefficient(gx, gy).real(); }
  double filling_fraction() const override { return direct_.filling_fraction(); }
  NormalField normal_field() const override;
  bool shared_differences() const override { return true; }

  const CellGeometry& cell_geometry() const { return direct_; }
  const Cell& cell() const { return cell_; }

 private:
  Cell cell_;
  CellGeometry direct_, inverse_;
};

// The cell with every dielectric constant replaced by its inverse.
Cell inverse_cell(const Cell& cell);

// True when the cell is symmetric under r -> -r about the origin as the
// plane waves see it: every coefficient at a difference G_i - G_j of the set
// (integer coordinates n1, n2, 1-based lists) is real to rounding. The
// matrices of any other cell are complex Hermitian.
bool has_inversion_symmetry(const ShapesGeometry& geometry, int npw, const int* n1, const int* n2,
                            const RecLattice& reclattice);

}  // namespace lumband
