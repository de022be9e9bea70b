#include "dielectric/pass_ahead.hpp"

#include <utility>

#include "dielectric/dielectric_matrix.hpp"

namespace lumband {

PassAhead::PassAhead(int npw, int ld)
    : ld_(ld),
      ft_(static_cast<std::size_t>(ld) * static_cast<std::size_t>(npw)),
      ftinv_(static_cast<std::size_t>(ld) * static_cast<std::size_t>(npw)),
      work_(static_cast<std::size_t>(npw)) {}

void PassAhead::prepare(int jlattice, int jbasis, int npw, int jhomog, const Length& length, const Eps& eps,
                        const DirLattice& dirlattice, const double* gx, const double* gy) {
  eps_ = eps;
  fill_stop_ = inversion_stop_ = nullptr;
  ready_ = true;
  // On the calling thread alone, beside the points of this pass, which keep
  // every pool thread busy. The pool would take batches from here too (the
  // caller may run one while a job runs, and the job's threads take its
  // blocks between points), at the cost of the points in hand.
  try {
    fill_dielectric_matrix(jlattice, jbasis, npw, jhomog, length, eps_, dirlattice, gx, gy, ft_.data(), ld_);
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

void PassAhead::take(ModelState& st) {
  ready_ = false;
  std::swap(st.ft, ft_);
  std::swap(st.ftinv, ftinv_);
  st.eps = eps_;
  if (fill_stop_) std::rethrow_exception(fill_stop_);
}

void PassAhead::rethrow_inversion_stop() const {
  if (inversion_stop_) std::rethrow_exception(inversion_stop_);
}

}  // namespace lumband
