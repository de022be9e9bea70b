#pragma once
// One pass of a geometry as a run sets it up for the normal-vector rule: the
// lattice, the plane waves, the dielectric matrix and its inverse, and the
// storage of the rule's operator (all with leading dimension npw).
#include <memory>
#include <vector>

#include "dielectric/dielectric_matrix.hpp"
#include "dielectric/eta_hat.hpp"
#include "dielectric/normal_field.hpp"
#include "lattice/lattice.hpp"
#include "lattice/planewave.hpp"
#include "model/limits.hpp"
#include "model/state.hpp"

namespace lumband::testing {

struct RulePass {
  std::unique_ptr<ModelState> st;
  RuleGeometry geo;
  RulePass(int jlattice, int jbasis, Length length, double eps1, double eps2, int npw, int jhomog = 0)
      : st(std::make_unique<ModelState>(StateSizes{npw, 2 * npw, 0, false, false, true})) {
    st->length = length;
    st->eps = {eps1, eps2, 0.0};
    setup_lattice(jlattice, st->length, st->dirlattice, st->reclattice);
    const PlaneWaveList list{st->gx.data(),   st->gy.data(),    st->gmod.data(),  st->n1vec.data(), st->n2vec.data(),
                             st->wksp.data(), st->iwksp.data(), st->nwksp.data(), maxg};
    generate_planewaves(st->reclattice, jlattice, jbasis, list);
    fill_dielectric_matrix(jlattice, jbasis, npw, jhomog, st->length, st->eps, st->dirlattice, st->gx.data() + 1,
                           st->gy.data() + 1, st->ft.data(), st->ft_ld);
    std::vector<double> work(npw);
    invert_dielectric_matrix(npw, st->ft.data(), st->ftinv.data(), st->ft_ld, work.data());
    geo = {jlattice,       jbasis,        npw,           jhomog,           st->length,       st->eps, st->dirlattice,
           st->reclattice, st->gx.data(), st->gy.data(), st->n1vec.data(), st->n2vec.data()};
  }
  int n() const { return geo.npw; }
  static double& at(Capacity<double>& m, int n, int i, int j) { return m[(i - 1) + static_cast<std::size_t>(j - 1) * n]; }
  double& at(Capacity<double>& m, int i, int j) const { return at(m, n(), i, j); }
  void form(const NormalField& f) {
    form_eta_hat(geo, f, st->ftinv.data(), n(), st->rule_work.data(), st->etaxx.data(), st->etaxy.data(),
                 st->etayy.data());
  }
  // The operator of the run: the geometry's own normal field.
  void form() { form(normal_field_of(geo.jlattice, geo.jbasis, st->length, st->eps)); }
};

inline Length lengths(double a1, double a2 = 0.0, double a3 = 0.0) { return {a1, a2, a3, 0.0}; }

}  // namespace lumband::testing
