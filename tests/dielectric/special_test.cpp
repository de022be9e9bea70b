#include <gtest/gtest.h>

#include <cmath>

#include "dielectric/special.hpp"

namespace lumband {
namespace {

TEST(Spher0, IsSincWithExactOneAtZero) {
  EXPECT_EQ(spher0(0.0), 1.0);
  EXPECT_EQ(spher0(-0.0), 1.0);
  for (double x : {1e-300, 1e-8, 0.5, -2.0, 3.141592653589793, 40.0}) EXPECT_EQ(spher0(x), std::sin(x) / x) << x;
}

// The rational and asymptotic fits are good to a few 1e-8 absolute; the
// reference is the standard library's J1.
TEST(Bessj1, MatchesLibraryJ1ToTheFitAccuracy) {
  double worst = 0.0;
  for (int k = 0; k <= 5000; ++k) {
    const double x = 0.01 * k;
    worst = std::max(worst, std::fabs(bessj1(x) - std::cyl_bessel_j(1.0, x)));
  }
  EXPECT_LT(worst, 1e-7);
}

TEST(Bessj1, IsOdd) {
  for (double x : {0.0, 1e-3, 2.5, 7.999, 8.0, 8.5, 31.4, 50.0}) EXPECT_EQ(bessj1(-x), -bessj1(x)) << x;
  EXPECT_TRUE(std::signbit(bessj1(-0.0)));
}

// At exactly |x| = 8 the asymptotic form applies; just below it the rational
// one. Both forms are written out here once more, nested the other way.
TEST(Bessj1, BranchesAtEight) {
  auto rational = [](double x) {
    const double y = x * x;
    const double p = 72362614232.0 + y * (-7895059235.0 + y * (242396853.1 + y * (-2972611.439 + y * (15704.4826 + y * -30.16036606))));
    const double q = 144725228442.0 + y * (2300535178.0 + y * (18583304.74 + y * (99447.43394 + y * (376.9991397 + y * 1.0))));
    return (p * x) / q;
  };
  auto asymptotic = [](double x) {
    const double z = 8.0 / x, y = z * z, xx = x - 2.356194496154785;
    const double p1 = 1.0 + y * (0.00183105 + y * (-3.516396496e-5 + y * (2.457520174e-6 + y * -2.40337019e-7)));
    const double q1 = 0.04687499995 + y * (-0.0002002690873 + y * (8.449199096e-6 + y * (-8.8228987e-7 + y * 1.05787412e-7)));
    return std::sqrt(0.6366197466850281 / x) * (std::cos(xx) * p1 - z * std::sin(xx) * q1);
  };
  const double below = std::nextafter(8.0, 0.0);
  EXPECT_EQ(bessj1(8.0), asymptotic(8.0));
  EXPECT_EQ(bessj1(-8.0), -asymptotic(8.0));
  EXPECT_EQ(bessj1(below), rational(below));
  EXPECT_NE(asymptotic(8.0), rational(8.0));  // the two fits really differ there
  EXPECT_EQ(bessj1(20.0), asymptotic(20.0));
  EXPECT_EQ(bessj1(3.0), rational(3.0));
}

}  // namespace
}  // namespace lumband
