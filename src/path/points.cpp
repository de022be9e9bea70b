#include "path/points.hpp"

#include <numbers>

namespace lumband {

namespace {
using std::numbers::pi;
constexpr double sqrt3 = 1.7320508075688772;
}  // namespace

void square_points(Point& gam, Point& x, Point& m) {
  gam = {0.0, 0.0};
  x = {pi, 0.0};
  m = {pi, pi};
}

void triang_points(Point& gam, Point& m, Point& k) {
  const double twopi = pi + pi;
  gam = {0.0, 0.0};
  m = {0.0, twopi / sqrt3};
  k = {twopi / 3.0, twopi / sqrt3};
}

void w1_points(Point& p1, Point& p2, Point& p3, Point& p4, const Length& length) {
  // Half the reciprocal vector across the guide: pi / a2y, a2y = sqrt 3 (a2 + a3).
  const double edge = pi / (length.alength2 + length.alength3) / sqrt3;
  p1 = {0.0, 0.0};
  p2 = {pi, 0.0};
  p3 = {0.0, edge};
  p4 = {pi, edge};
}

}  // namespace lumband
