#include "dielectric/deck_geometry.hpp"

#include "dielectric/dielectric_matrix.hpp"

namespace lumband {

namespace {

// The coefficient function of the geometry with what its prepare step returned.
std::function<double(double, double)> coefficient_of(int jlattice, int jbasis, const Length& length, Eps& eps,
                                                     const DirLattice& dirlattice) {
  std::function<double(double, double)> f;
  with_geometry(jlattice, jbasis, length, eps, dirlattice, [&](auto coef, const auto& prepared) {
    f = [coef, prepared](double gx, double gy) { return coef(prepared, gx, gy); };
  });
  return f;
}

}  // namespace

DeckGeometry::DeckGeometry(int jlattice, int jbasis, const Length& length, Eps& eps, const DirLattice& dirlattice)
    : jlattice_(jlattice), jbasis_(jbasis), length_(length) {
  direct_ = coefficient_of(jlattice, jbasis, length, eps, dirlattice);
  eps_ = eps;
  ffrac_ = eps.ffrac;
  // 1/eps(r) is the same pattern with the constants 1/eps1 and 1/eps2.
  Eps inverse{1.0 / eps.eps1, 1.0 / eps.eps2, eps.ffrac};
  inverse_ = coefficient_of(jlattice, jbasis, length, inverse, dirlattice);
}

NormalField DeckGeometry::normal_field() const { return normal_field_of(jlattice_, jbasis_, length_, eps_); }

}  // namespace lumband
