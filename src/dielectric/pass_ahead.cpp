#include "dielectric/pass_ahead.hpp"

#include <utility>

#include "dielectric/dielectric_matrix.hpp"

namespace lumband {

PassAhead::PassAhead(int npw, int ld)
    : ld_(ld),
      ft_(static_cast<std::size_t>(ld) * static_cast<std::size_t>(npw)),
      ftinv_(static_cast<std::size_t>(ld) * static_cast<std::size_t>(npw)),
      work_(static_cast<std::size_t>(npw)) {}

void PassAhead::prepare(const GeometryMaker& make, int npw, int jhomog, const Eps& eps, const double* gx,
                        const double* gy, const int* n1, const int* n2, const RecLattice& reclattice,
                        bool real_form) {
  eps_ = eps;
  geometry_.reset();
  fill_stop_ = inversion_stop_ = nullptr;
  ready_ = true;
  // On the calling thread alone, beside the points of this pass, which keep
  // every pool thread busy. The pool would take batches from here too (the
  // caller may run one while a job runs, and the job's threads take its
  // blocks between points), at the cost of the points in hand.
  try {
    geometry_ = make(eps_);
    if (real_form)
      fill_dielectric_matrix_real_form(*geometry_, npw / 2, jhomog, n1, n2, reclattice, ft_.data(), ld_);
    else
      fill_dielectric_matrix(*geometry_, npw, jhomog, gx, gy, n1, n2, reclattice, ft_.data(), ld_);
  } catch (...) {
    fill_stop_ = std::current_exception();
    return;
  }
  try {
    invert_dielectric_matrix(npw, ft_.data(), ftinv_.data(), ld_, work_.data());
  } catch (...) {
    inversion_stop_ = std::current_exception();
  }
}

std::unique_ptr<Geometry> PassAhead::take(ModelState& st) {
  ready_ = false;
  std::swap(st.ft, ft_);
  std::swap(st.ftinv, ftinv_);
  st.eps = eps_;
  if (fill_stop_) std::rethrow_exception(fill_stop_);
  return std::move(geometry_);
}

void PassAhead::rethrow_inversion_stop() const {
  if (inversion_stop_) std::rethrow_exception(inversion_stop_);
}

}  // namespace lumband
