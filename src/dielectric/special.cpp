#include "dielectric/special.hpp"

#include <cmath>

namespace lumband {

double spher0(double x) {
  if (x == 0.0) return 1.0;
  return std::sin(x) / x;
}

double bessj1(double x) {
  const double ax = std::fabs(x);
  if (ax < 8.0) {
    // J1(x) = x P(x^2) / Q(x^2); both polynomials by Horner from the top.
    const double y = x * x;
    const double p = ((((-30.16036606 * y + 15704.4826) * y - 2972611.439) * y + 242396853.1) * y -
                      7895059235.0) * y + 72362614232.0;
    const double q = ((((1.0 * y + 376.9991397) * y + 99447.43394) * y + 18583304.74) * y +
                      2300535178.0) * y + 144725228442.0;
    return (p * x) / q;
  }
  // Large argument: J1(x) ~ sqrt(2/(pi x)) (cos(xx) P1 - z sin(xx) Q1) with
  // xx = x - 3 pi/4 and z = 8/x. The two constants are the single-precision
  // values of 3 pi/4 and 2/pi, widened to double, with which the
  // polynomials were fitted.
  const double z = 8.0 / ax;
  const double y = z * z;
  const double xx = ax - 2.356194496154785;
  const double p1 = (((-2.40337019e-7 * y + 2.457520174e-6) * y - 3.516396496e-5) * y + 0.00183105) * y + 1.0;
  const double q1 = (((1.05787412e-7 * y - 8.8228987e-7) * y + 8.449199096e-6) * y - 0.0002002690873) * y +
                    0.04687499995;
  const double sign = std::signbit(x) ? -1.0 : 1.0;
  return std::sqrt(0.6366197466850281 / ax) * (std::cos(xx) * p1 - z * std::sin(xx) * q1) * sign;
}

}  // namespace lumband
