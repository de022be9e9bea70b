#pragma once
// Shapes of a cell in one call each, for the tests and benchmarks of cells
// drawn from shapes.
#include <utility>
#include <vector>

#include "model/cell.hpp"

namespace lumband {

inline Shape circle(double x, double y, double r, double eps) {
  Shape s;
  s.kind = ShapeKind::circle;
  s.center = {x, y};
  s.radius = r;
  s.eps = eps;
  return s;
}
inline Shape ellipse(double x, double y, double a, double b, double deg, double eps) {
  Shape s;
  s.kind = ShapeKind::ellipse;
  s.center = {x, y};
  s.semi_axes = {a, b};
  s.angle = deg;
  s.eps = eps;
  return s;
}
inline Shape rectangle(double x, double y, double w, double h, double deg, double eps) {
  Shape s;
  s.kind = ShapeKind::rectangle;
  s.center = {x, y};
  s.size = {w, h};
  s.angle = deg;
  s.eps = eps;
  return s;
}
inline Shape polygon(std::vector<Vec2> v, double eps) {
  Shape s;
  s.kind = ShapeKind::polygon;
  s.vertices = std::move(v);
  s.eps = eps;
  return s;
}

}  // namespace lumband
