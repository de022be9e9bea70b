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

// The plane waves' matrices are real only for a cell symmetric under
// r -> -r about the origin, where every eps(G) is real. Stops the run, with
// one line naming the file, when a coefficient at one of the differences
// G_i - G_j of the plane-wave set (integer coordinates n1, n2, 1-based
// lists) has an imaginary part beyond rounding.
void check_inversion_symmetry(const ShapesGeometry& geometry, int npw, const int* n1, const int* n2,
                              const RecLattice& reclattice);

}  // namespace lumband
