#pragma once
// The geometries of the deck (jlattice, jbasis, the lengths and eps1, eps2)
// behind the one geometry interface.
#include <functional>

#include "dielectric/geometry.hpp"
#include "model/records.hpp"

namespace lumband {

class DeckGeometry final : public Geometry {
 public:
  // Refuses a basis the lattice does not have, then lengths the geometry
  // cannot take, as the pass's matrix would; stores the filling fraction in
  // eps.ffrac (the plain stripes leave it as it was).
  DeckGeometry(int jlattice, int jbasis, const Length& length, Eps& eps, const DirLattice& dirlattice);

  double coefficient(double gx, double gy) const override { return direct_(gx, gy); }
  double inverse_coefficient(double gx, double gy) const override { return inverse_(gx, gy); }
  double filling_fraction() const override { return ffrac_; }
  NormalField normal_field() const override;

 private:
  int jlattice_, jbasis_;
  Length length_;
  Eps eps_;
  double ffrac_;
  std::function<double(double, double)> direct_, inverse_;
};

}  // namespace lumband
