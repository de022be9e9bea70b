#pragma once
// The 1-based view on a vector that goes with MatView: v(i) is p[i - 1], so
// the routines index their work vectors as the mathematics does.

namespace lumband {

struct Vec {
  double* p;
  double& operator()(int i) const { return p[i - 1]; }
};

}  // namespace lumband
