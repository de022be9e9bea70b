#pragma once
// The dielectric matrix and its inverse of the next pass of a scan, made
// ahead of time on the calling thread while the pool solves the points of
// the pass before. The passes of a scan differ in alength1 only, and the
// stage needs nothing of the points, so it can run early; what it would have
// stopped with is kept, and given back when the run reaches that pass, at the
// place where the stage would have stopped in turn.
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "dielectric/geometry.hpp"

#include "model/records.hpp"
#include "model/state.hpp"

namespace lumband {

class PassAhead {
 public:
  PassAhead(int npw, int ld);

  // Makes the geometry of a pass from eps as the pass before left it,
  // storing its filling fraction there; may stop the run.
  using GeometryMaker = std::function<std::unique_ptr<Geometry>(Eps& eps)>;

  // The geometry, the fill and the inversion of the next pass, on the
  // calling thread. gx, gy point at element 1 of the plane-wave components,
  // n1, n2 are the 1-based lists of their integer coordinates. real_form:
  // the matrix of order npw is the real form of a complex one of order npw/2.
  void prepare(const GeometryMaker& make, int npw, int jhomog, const Eps& eps, const double* gx, const double* gy,
               const int* n1, const int* n2, const RecLattice& reclattice, bool real_form = false);
  bool ready() const { return ready_; }

  // Hands the matrices over to the state (ft and ftinv change places with
  // this pass's storage) with the permittivities of the pass, and the
  // geometry to the caller; rethrows a stop of the geometry or the fill.
  // After it, rethrow_inversion_stop() gives back a stop of the inversion.
  std::unique_ptr<Geometry> take(ModelState& st);
  void rethrow_inversion_stop() const;

 private:
  int ld_;
  Capacity<double> ft_, ftinv_;
  std::vector<double> work_;
  Eps eps_;
  std::unique_ptr<Geometry> geometry_;
  std::exception_ptr fill_stop_, inversion_stop_;
  bool ready_ = false;
};

}  // namespace lumband
