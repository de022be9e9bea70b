#pragma once
// The plane rotations of the QL sweeps of tql2, logged as the iteration
// produces them and applied to the columns of z later, many sweeps at a time.
// Used by tql2 only.
#include <memory>
#include <vector>

#include "linalg/view.hpp"

namespace lumband::detail {

// The iteration on (d, e) never reads z, so its rotations can wait. Applied
// one sweep at a time, the whole of z streams through the memory for every
// few rotations; applied from a log of many sweeps to a few rows of z at a
// time, those rows stay in the cache through all the logged sweeps. Each row
// of z evolves on its own under rotations of its columns, and it still sees
// every rotation in the order of the sweeps, so the bits are those of
// applying each rotation at once.
class RotationLog {
 public:
  // A log for the sweeps of an order-n problem: room for full_sweeps · n
  // rotations, so never less than one sweep over the whole matrix.
  explicit RotationLog(int n);

  // Room for a sweep of `count` rotations, applying the log to z first if
  // it is too full.
  void reserve(MatView z, int n, int count);
  // Opens a sweep whose first rotation acts on columns top - 1 and top.
  void begin_sweep(int top);
  // Rotation t of the open sweep (t = 0 first) acts on columns top - t - 1
  // and top - t: z(., i + 1) <- s z(., i) + c z(., i + 1),
  // z(., i) <- c z(., i) - s z(., i + 1).
  void add(double c, double s) {
    c_[used_] = c;
    s_[used_] = s;
    ++used_;
    ++counts_.back();
  }
  // Applies every logged rotation to the n rows of z and empties the log.
  void apply(MatView z, int n);

  // Capacity in sweeps of length n. Each pass of z through the memory then
  // carries up to 6 · full_sweeps flops per element loaded, which leaves the
  // arithmetic, not the traffic, to set the pace; the coefficients take
  // 16 · full_sweeps · n bytes (4 MB at order 2000) and stream from the outer
  // cache (the capacities tried: bench/linalg/README.md).
  static constexpr int full_sweeps = 128;

 private:
  long capacity_;
  long used_ = 0;
  std::unique_ptr<double[]> c_, s_;  // the coefficients in the order of the sweeps
  std::vector<int> tops_, counts_;    // one entry per sweep
  std::unique_ptr<double[]> block_;   // a row block of z, packed
};

}  // namespace lumband::detail
