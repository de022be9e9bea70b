#pragma once
// What the dielectric stage, the normal-vector rule and the mirror check ask
// of the geometry of a pass, whether the deck's codes (jlattice, jbasis and
// the lengths) or the shapes of a cell file describe it. Coefficients are
// those of a cell symmetric under r -> -r, so they are real and even in G.
#include <complex>

#include "dielectric/normal_field.hpp"

namespace lumband {

class Geometry {
 public:
  virtual ~Geometry() = default;
  // eps(G) = (1/A) * integral over the cell of eps(r) exp(-i G.r) at a
  // vector G of the reciprocal lattice; G = 0 gives the cell average. May
  // stop the run for a G the geometry refuses.
  virtual double coefficient(double gx, double gy) const = 0;
  // The whole complex coefficient, for a cell without a centre of inversion
  // at the origin; the real one for every other.
  virtual std::complex<double> complex_coefficient(double gx, double gy) const { return coefficient(gx, gy); }
  // The same coefficient of 1/eps(r), which the normal-vector rule needs.
  virtual double inverse_coefficient(double gx, double gy) const = 0;
  virtual std::complex<double> complex_inverse_coefficient(double gx, double gy) const {
    return inverse_coefficient(gx, gy);
  }
  // The share of the cell the set-up line names as the filling fraction.
  virtual double filling_fraction() const = 0;
  // True when a coefficient costs enough to be computed once per distinct
  // difference G_i - G_j rather than once per element of a matrix.
  virtual bool shared_differences() const { return false; }
  // The unit field normal to the interfaces and its window.
  virtual NormalField normal_field() const = 0;
};

}  // namespace lumband
