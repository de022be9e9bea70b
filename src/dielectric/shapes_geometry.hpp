#pragma once
// A cell drawn from shapes (a cell file) behind the one geometry interface:
// its dielectric function and that of 1/eps, both painted by the same rule.
#include <optional>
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
  std::complex<double> complex_inverse_coefficient(double gx, double gy) const override {
    return inverse_.coefficient(gx, gy);
  }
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

// The cell with every shape moved by `by`.
Cell moved_cell(const Cell& cell, Vec2 by);

// A point c about which the cell is symmetric under r - c -> c - r, as the
// plane waves see it: (0, 0) when the cell has that symmetry, else one found
// from the phases of two short coefficients, eps(G) = exp(-i G.c) rho(G) with
// rho real, and checked on the cell moved by -c. None for a cell without a
// centre of inversion.
std::optional<Vec2> inversion_centre(const Cell& cell, int npw, const int* n1, const int* n2,
                                     const RecLattice& reclattice);

}  // namespace lumband
