// Eigenvalues to band frequencies: zero modes within the rounding of the
// solver are written as exactly 0, whatever kernels the BLAS picked.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "eigenproblem/band_loop.hpp"

namespace lumband {
namespace {

constexpr double eps = std::numeric_limits<double>::epsilon();

TEST(BandFrequency, TheZeroBoundIsNTimesEpsTimesTheLargestEigenvalue) {
  // The largest |w| is the 2-norm of the symmetric matrix, whatever the order
  // of the values (a QL iteration that failed leaves them unsorted).
  const double w[] = {400.0, -3e-14, 1e-3, -500.0};
  EXPECT_EQ(zero_mode_bound(w, 4), zero_mode_rounding * 4 * eps * 500.0);
  EXPECT_EQ(zero_mode_bound(w, 0), 0.0);
}

TEST(BandFrequency, ValuesAroundZero) {
  const double bound = 1e-12, factor = 2.0;
  const double tau = 2.0 * std::numbers::pi;
  struct Case {
    double w, expected;
  };
  const Case cases[] = {
      {0.0, 0.0},
      {bound, 0.0},                                 // at the bound: a zero mode
      {-bound, 0.0},
      {4e-12, std::sqrt(4e-12) / tau * factor},     // above it: a frequency, however small
      {-4e-12, 0.0},                                // slightly negative: still the rounding of zero
      {1.0, 1.0 / tau * factor},
      {-1e-7, -99.0},                               // clearly negative: flagged
      {std::numeric_limits<double>::quiet_NaN(), -99.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(band_frequency(c.w, factor, bound), c.expected) << c.w;
}

}  // namespace
}  // namespace lumband
