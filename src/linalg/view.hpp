#pragma once
// The one matrix type of the program: a 1-based, column-major view on storage
// owned elsewhere. Element (i, j) lies at p[(i-1) + (j-1)*ld]; the leading
// dimension belongs to the storage (in a run npw for the dielectric
// matrices, the order of the full eigenproblem for its matrices), not to the
// order n of the problem held in it, which may be smaller (a mirror block).
#include <cstddef>

namespace lumband {

struct MatView {
  double* p;
  int ld;
  double& operator()(int i, int j) const {
    return p[static_cast<std::ptrdiff_t>(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld];
  }
  double* col(int j) const { return p + static_cast<std::ptrdiff_t>(j - 1) * ld; }
};

struct ConstMatView {
  const double* p;
  int ld;
  ConstMatView(const double* p_, int ld_) : p(p_), ld(ld_) {}
  ConstMatView(MatView v) : p(v.p), ld(v.ld) {}
  const double& operator()(int i, int j) const {
    return p[static_cast<std::ptrdiff_t>(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld];
  }
  const double* col(int j) const { return p + static_cast<std::ptrdiff_t>(j - 1) * ld; }
};

}  // namespace lumband
