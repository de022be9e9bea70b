#pragma once
// The crystal of a cell file (lumband --cell=FILE): the lattice vectors, the
// background, the shapes in painting order (where two overlap the later one
// wins), an optional labelled path and the number a scan replaces. Plain
// records, read and checked with the deck before any output file is touched.
// Lengths are in units of a = |a1|, Cartesian.
#include <array>
#include <string>
#include <vector>

namespace lumband {

using Vec2 = std::array<double, 2>;

enum class ShapeKind { circle, ellipse, rectangle, polygon };

struct Shape {
  ShapeKind kind = ShapeKind::circle;
  Vec2 center{0.0, 0.0};       // circle, ellipse, rectangle
  double radius = 0.0;         // circle
  Vec2 semi_axes{0.0, 0.0};    // ellipse: along the first and the second axis
  Vec2 size{0.0, 0.0};         // rectangle: the sides along the first and the second axis
  double angle = 0.0;          // ellipse, rectangle: degrees from x to the first axis
  std::vector<Vec2> vertices;  // polygon, in the file's order (either orientation)
  double eps = 1.0;            // dielectric constant inside
  int line = 0;                // the line of the cell file where the shape begins, for messages
};

struct PathCorner {
  std::string label;
  double b1 = 0.0, b2 = 0.0;  // k = b1 * (first reciprocal vector) + b2 * (second)
};

// The number of the cell that JLOOP 1 scans from VARMIN to VARMAX.
struct ScanKey {
  int shape = 0;      // 1 ... number of shapes; 0 for "background" and without [scan]
  std::string key;    // "radius", "center", "semi_axes", "size", "angle", "eps", "vertices", or
                      // "background" (of no shape); empty: the file has no [scan]
  int component = 0;  // 1 or 2 for a vector key, else 0
  int vertex = 0;     // 1 ... number of vertices for "vertices", else 0
  int line = 0;       // the line of [scan] in the cell file, for the messages of a scan pass
};

struct Cell {
  std::string file;  // as named on the command line, for messages
  Vec2 a1{1.0, 0.0}, a2{0.0, 1.0};
  double background = 1.0;
  int lattice_line = 0;  // the line of [lattice], for the messages about the lattice
  std::vector<Shape> shapes;
  std::vector<PathCorner> path;  // empty: the deck's jpath
  ScanKey scan;
};

}  // namespace lumband
