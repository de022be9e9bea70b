#pragma once
// k at a frequency (--at-frequency=F): on a path of one segment, the
// wavevectors where each band crosses the frequency F. Each crossing is
// bracketed between two path points whose frequencies lie on either side of
// F, then found by Newton steps along the segment with the slope the group
// velocity gives (df/dk = factor v_g / 2 pi), kept inside the bracket by
// bisection, to 1e-10 in |k| (radians per lattice constant).
#include <vector>

#include "eigenproblem/decouple.hpp"
#include "eigenproblem/group_velocity.hpp"
#include "model/state.hpp"
#include "path/path.hpp"
#include "results/crossing_tables.hpp"

namespace lumband {

// The bands and group velocities at one Bloch vector, solved on the calling
// thread alone with scratch of its own, as a path point of the band loop
// is (the mirror split of the path included).
class PointSolver {
 public:
  explicit PointSolver(ModelState& st, MirrorLine mirror);
  // Frequencies (as written: times factor) and velocities of bands 1 ...
  // the returned count, at (qx, qy) and kz, with t the direction the
  // degenerate velocities are resolved along.
  int solve(double qx, double qy, double kz, Direction t);
  const std::vector<double>& f() const { return f_; }
  const std::vector<double>& vx() const { return vx_; }
  const std::vector<double>& vy() const { return vy_; }

 private:
  ModelState& st_;
  bool split_ = false;
  MirrorBasis basis_;
  Capacity<double> h_, z_, split_work_;
  std::vector<double> w_, fv1_, fv2_, restore_work_;
  std::vector<WaveTerms> waves_;
  VelocityScratch velocity_;
  std::vector<double> f_, vx_, vy_;
};

// Every crossing of the frequency F by the bands of kz value ikz (the rows
// of st.band_store), on the single segment of the path, in the order of the
// bands and then of the path.
std::vector<Crossing> crossings_at(ModelState& st, const Path& path, int ikz, double F, PointSolver& solver);

}  // namespace lumband
