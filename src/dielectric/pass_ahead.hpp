#pragma once
// The dielectric matrix and its inverse of the next pass of a scan, made
// ahead of time on the calling thread while the pool solves the points of
// the pass before. The passes of a scan differ in alength1 only, and the
// stage needs nothing of the points, so it can run early; what it would have
// stopped with is kept, and given back when the run reaches that pass, at the
// place where the stage would have stopped in turn.
#include <exception>
#include <vector>

#include "model/records.hpp"
#include "model/state.hpp"

namespace lumband {

class PassAhead {
 public:
  PassAhead(int npw, int ld);

  // The fill and the inversion of a pass of the geometry with these lengths,
  // from eps as the pass before left it (its filling fraction included), on
  // the calling thread. gx, gy point at element 1 of the plane-wave components.
  void prepare(int jlattice, int jbasis, int npw, int jhomog, const Length& length, const Eps& eps,
               const DirLattice& dirlattice, const double* gx, const double* gy);
  bool ready() const { return ready_; }

  // Hands the matrices over to the state (ft and ftinv change places with
  // this pass's storage) with the permittivities of the pass; rethrows a
  // stop of the fill. After it, rethrow_inversion_stop() gives back a stop of
  // the inversion.
  void take(ModelState& st);
  void rethrow_inversion_stop() const;

 private:
  int ld_;
  Capacity<double> ft_, ftinv_;
  std::vector<double> work_;
  Eps eps_;
  std::exception_ptr fill_stop_, inversion_stop_;
  bool ready_ = false;
};

}  // namespace lumband
