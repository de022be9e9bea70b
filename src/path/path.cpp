#include "path/path.hpp"

#include <cmath>
#include <stdexcept>

#include "path/kline.hpp"
#include "path/path_table.hpp"
#include "path/points.hpp"
#include "model/stop.hpp"
#include "records/message_values.hpp"

namespace lumband {

namespace {

// Every wavevector component below this magnitude is moved off zero by it:
// the Hamiltonian and the field maps divide by in-plane lengths of k + G.
constexpr double tiny = 1e-12;

// The corner points of one lattice's zone; the corners it does not have stay
// at the origin and no row of its table names them.
struct Corners {
  Point gamma{}, x{}, m{}, k{}, p1{}, p2{};

  Point at(Corner c) const {
    switch (c) {
      case Corner::gamma: return gamma;
      case Corner::x: return x;
      case Corner::m: return m;
      case Corner::k: return k;
      case Corner::p1: return p1;
      case Corner::p2: return p2;
      case Corner::none: break;
    }
    throw std::logic_error("setup_path: a segment ends at no corner");
  }
};

Corners corners_of(int jlattice, const Length& length) {
  Corners c;
  if (jlattice == 1) square_points(c.gamma, c.x, c.m);
  if (jlattice == 2) triang_points(c.gamma, c.m, c.k);
  if (jlattice == 4) {
    Point p3, p4;  // across the guide, never sampled
    w1_points(c.p1, c.p2, p3, p4, length);
  }
  return c;
}

// The mirror line through Gamma that holds the segment a -> b, if it is one
// of the lines the parity splitting knows.
MirrorLine mirror_through_gamma(Point a, Point b) {
  // The direction of the segment's line, from its farther end.
  const Point far = a.x * a.x + a.y * a.y > b.x * b.x + b.y * b.y ? a : b;
  const double len = std::hypot(far.x, far.y);
  if (len == 0.0) return MirrorLine::none;
  // Both ends on one line through Gamma, to rounding.
  constexpr double on_line = 1e-9;
  if (std::fabs(a.x * b.y - a.y * b.x) > on_line * len * len) return MirrorLine::none;
  const double ux = far.x / len, uy = far.y / len;
  // The line is unoriented: u and -u are one line.
  auto along = [&](double cx, double cy) { return std::fabs(ux * cy - uy * cx) < on_line; };
  if (along(1.0, 0.0)) return MirrorLine::x_axis;
  if (along(0.0, 1.0)) return MirrorLine::y_axis;
  if (along(1.0, 1.0)) return MirrorLine::diagonal;
  if (along(0.5, 0.8660254037844386)) return MirrorLine::sixty;
  return MirrorLine::none;
}

// The checks and the last touches every path shares: the point count, the
// wavevectors moved off zero, the path coordinate rescaled.
void finish_path(Path& path, int nk) {
  const int nktot = path.nktot;
  if (nktot > maxk)
    stop(" nktot>maxk: nk " + value_text(nk) + " of line 6 gives a path of " + value_text(nktot) + " points, at most " +
         value_text(maxk));

  for (int i = 1; i <= nktot; ++i) {
    if (std::fabs(path.kx[i]) < tiny) path.kx[i] = path.kx[i] + tiny;
    if (std::fabs(path.ky[i]) < tiny) path.ky[i] = path.ky[i] + tiny;
    // Rescale by the unscaled total length; kpath[nktot] itself is rescaled
    // last, when i reaches it. With nk = 0 every coordinate stays 0.
    if (nk != 0) path.kpath[i] = path.kpath[i] / path.kpath[nktot] * path.pathspan + path.pathstart;
  }
}

}  // namespace

void setup_path(Path& path, int jlattice, int jbasis, int jpath, int nk, const Length& length) {
  path.pathspan = 1.0;
  path.pathstart = 0.0;
  path.kpath[1] = 0.0;  // the path coordinate starts at zero at the first point
  path.mirror = MirrorLine::none;
  // A negative step count would sample a segment backwards from its first
  // index, in front of the path arrays.
  if (nk < 0) stop(" nk must not be negative: line 6 asks for " + value_text(nk) + " steps");

  const PathRow& row = offered_path(jlattice, jbasis, jpath);
  const Corners corners = corners_of(jlattice, length);
  path.nktot = row.points(nk);
  // Each segment starts where the previous one ended, its first point
  // rewriting the previous last one. kline refuses a segment past maxk before
  // the next start is formed, so jstart never leaves the int range.
  int jstart = 1;
  for (int s = 0; s < row.segments(); ++s) {
    const int steps = row.steps_of(s, nk);
    kline(corners.at(row.corners[s]), corners.at(row.corners[s + 1]), path.kx.data(),
          path.ky.data(), path.kpath.data(), maxk, steps, jstart);
    jstart += steps;
  }
  path.mirror = row.mirror;
  path.segments = row.segments();
  path.pathspan = row.pathspan;
  path.pathstart = row.pathstart;

  finish_path(path, nk);
}

void setup_path(Path& path, const std::vector<Point>& corners, int nk) {
  path.pathspan = 1.0;
  path.pathstart = 0.0;
  path.kpath[1] = 0.0;
  path.mirror = MirrorLine::none;
  if (nk < 0) stop(" nk must not be negative: line 6 asks for " + value_text(nk) + " steps");
  if (corners.size() < 2) throw std::logic_error("setup_path: a path of fewer than two corners");
  const long long segments = static_cast<long long>(corners.size()) - 1;
  const long long points = segments * nk + 1;
  // kline refuses a segment past maxk; the count is formed in long long so
  // that a huge nk cannot wrap it.
  path.nktot = points > maxk + 1LL ? maxk + 1 : static_cast<int>(points);
  if (points <= maxk) {
    int jstart = 1;
    for (std::size_t s = 0; s + 1 < corners.size(); ++s) {
      kline(corners[s], corners[s + 1], path.kx.data(), path.ky.data(), path.kpath.data(), maxk, nk, jstart);
      jstart += nk;
    }
  }
  if (corners.size() == 2) path.mirror = mirror_through_gamma(corners[0], corners[1]);
  path.segments = static_cast<int>(segments);
  finish_path(path, nk);
}

}  // namespace lumband
