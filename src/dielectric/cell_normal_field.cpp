#include "dielectric/cell_normal_field.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dielectric/cell_outline.hpp"
#include "model/records.hpp"

namespace lumband {

namespace {

constexpr double twopi = 2.0 * std::numbers::pi;

// Two piece ends this close (modulo the lattice) are one corner; a lattice or
// a centre this close to the deck's is the deck's.
constexpr double same_point = 1e-9;

// A corner pulls the tensor over exp(-(r/reach)^2): beyond 5 reaches exp(-25).
constexpr double corner_extent = 5.0;

// The window's Gaussian has ended at 6 widths (exp(-36)).
constexpr double window_extent = 6.0;

// A piece 36 yielding lengths farther than the nearest weighs exp(-36).
constexpr double yield_extent = 36.0;

struct Lattice {
  Vec2 a1, a2;
  double det;
  Vec2 to_lattice(Vec2 r) const {
    return {(a2[1] * r[0] - a2[0] * r[1]) / det, (a1[0] * r[1] - a1[1] * r[0]) / det};
  }
  // f(p - R) for every lattice vector R that brings p within reach of b.
  template <class F>
  void images(Vec2 p, Vec2 b, double reach, F&& f) const {
    const Vec2 u = to_lattice({p[0] - b[0], p[1] - b[1]});
    const double area = std::fabs(det);
    const double du1 = reach * std::hypot(a2[0], a2[1]) / area;
    const double du2 = reach * std::hypot(a1[0], a1[1]) / area;
    const int n1lo = static_cast<int>(std::ceil(u[0] - du1)), n1hi = static_cast<int>(std::floor(u[0] + du1));
    const int n2lo = static_cast<int>(std::ceil(u[1] - du2)), n2hi = static_cast<int>(std::floor(u[1] + du2));
    for (int n2 = n2lo; n2 <= n2hi; ++n2)
      for (int n1 = n1lo; n1 <= n1hi; ++n1) {
        const Vec2 q{p[0] - n1 * a1[0] - n2 * a2[0], p[1] - n1 * a1[1] - n2 * a2[1]};
        if (std::hypot(q[0] - b[0], q[1] - b[1]) <= reach) f(q);
      }
  }
};

Lattice lattice_of(Vec2 a1, Vec2 a2) { return {a1, a2, a1[0] * a2[1] - a1[1] * a2[0]}; }

Vec2 conic_point(const InterfaceArc& a, double t) {
  const double ct = std::cos(t), st = std::sin(t);
  return {a.c[0] + a.m[0][0] * ct + a.m[0][1] * st, a.c[1] + a.m[1][0] * ct + a.m[1][1] * st};
}

// Whether parameter t lies on the arc (modulo 2 pi).
bool on_arc(const InterfaceArc& a, double t) {
  if (a.whole) return true;
  double dt = t - a.t0;
  dt -= twopi * std::floor(dt / twopi);
  return dt <= a.t1 - a.t0;
}

// The parameter of the point of a conic nearest p: the best of 16 samples,
// then Newton's method on (r(t) - p) . r'(t) = 0.
double nearest_parameter(const InterfaceArc& a, Vec2 p) {
  double best = 0.0, dbest = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 16; ++k) {
    const double t = twopi * k / 16.0;
    const Vec2 r = conic_point(a, t);
    const double d = std::hypot(r[0] - p[0], r[1] - p[1]);
    if (d < dbest) dbest = d, best = t;
  }
  double t = best;
  for (int it = 0; it < 30; ++it) {
    const double ct = std::cos(t), st = std::sin(t);
    const Vec2 e{a.m[0][0] * ct + a.m[0][1] * st, a.m[1][0] * ct + a.m[1][1] * st};  // r - c
    const Vec2 d1{-a.m[0][0] * st + a.m[0][1] * ct, -a.m[1][0] * st + a.m[1][1] * ct};
    const Vec2 v{a.c[0] + e[0] - p[0], a.c[1] + e[1] - p[1]};
    const double f = v[0] * d1[0] + v[1] * d1[1];
    const double fp = d1[0] * d1[0] + d1[1] * d1[1] - (v[0] * e[0] + v[1] * e[1]);
    if (fp <= 0.0) break;  // not near a minimum: the sample stands
    const double dt = std::clamp(f / fp, -0.2, 0.2);
    t -= dt;
    if (std::fabs(dt) < 1e-13) break;
  }
  return t;
}

// The tensors of the pieces near one point that yield over one length,
// kept relative to the nearest so far (a running log-sum-exp: no list of
// candidates).
struct Blend {
  double blend;
  double dmin = std::numeric_limits<double>::infinity();
  double sum = 0.0, xx = 0.0, xy = 0.0, yy = 0.0;
  void add(double d, double txx, double txy, double tyy, double width) {
    if (d < dmin) {
      if (sum > 0.0) {
        const double f = std::exp(-(dmin - d) / blend);
        sum *= f;
        xx *= f;
        xy *= f;
        yy *= f;
      }
      dmin = d;
    }
    const double e = std::exp(-(d - dmin) / blend);
    const double t = d / width;
    const double w = e * std::exp(-t * t);
    sum += e;
    xx += w * txx;
    xy += w * txy;
    yy += w * tyy;
  }
  void add_normal(double d, double nx, double ny, double width) { add(d, nx * nx, nx * ny, ny * ny, width); }
  // Radial about q, or no direction at q itself.
  void add_radial(double d, double dx, double dy, double width) {
    if (d == 0.0)
      add(d, 0.5, 0.0, 0.5, width);
    else
      add_normal(d, dx / d, dy / d, width);
  }
  // The weight of this group relative to the nearest piece of all, at dmin.
  double scale(double dmin_all) const { return sum > 0.0 ? std::exp(-(dmin - dmin_all) / blend) : 0.0; }
};

void add_segment(Blend& b, const InterfaceSegment& s, Vec2 p) {
  const double dx = s.q[0] - s.p[0], dy = s.q[1] - s.p[1];
  const double t = ((p[0] - s.p[0]) * dx + (p[1] - s.p[1]) * dy) / (dx * dx + dy * dy);
  if (t > 0.0 && t < 1.0) {
    const double d = std::fabs((p[0] - s.p[0]) * s.n[0] + (p[1] - s.p[1]) * s.n[1]);
    b.add_normal(d, s.n[0], s.n[1], s.width);
    return;
  }
  // Beyond an end the nearest point is the end: the field turns about it.
  const Vec2 e = t <= 0.0 ? s.p : s.q;
  const double ex = p[0] - e[0], ey = p[1] - e[1];
  b.add_radial(std::hypot(ex, ey), ex, ey, s.width);
}

void add_arc(Blend& b, const InterfaceArc& a, Vec2 p) {
  const double vx = p[0] - a.c[0], vy = p[1] - a.c[1];
  double t, d;
  if (a.circle) {
    const double s = std::hypot(vx, vy);
    if (s == 0.0) {  // the centre: every direction alike
      if (a.whole) b.add(a.radius, 0.5, 0.0, 0.5, a.width);
      return;
    }
    t = std::atan2(vy, vx) - std::atan2(a.m[1][0], a.m[0][0]);
    d = std::fabs(s - a.radius);
  } else {
    t = nearest_parameter(a, p);
    const Vec2 r = conic_point(a, t);
    d = std::hypot(r[0] - p[0], r[1] - p[1]);
  }
  if (on_arc(a, t)) {
    // The conic's own normal field, the gradient of |M^-1 (r - c)|^2.
    const double gx = a.g[0][0] * vx + a.g[0][1] * vy, gy = a.g[1][0] * vx + a.g[1][1] * vy;
    const double g = std::hypot(gx, gy);
    if (g == 0.0)
      b.add(d, 0.5, 0.0, 0.5, a.width);
    else
      b.add_normal(d, gx / g, gy / g, a.width);
    return;
  }
  const Vec2 e0 = conic_point(a, a.t0), e1 = conic_point(a, a.t1);
  const double d0 = std::hypot(p[0] - e0[0], p[1] - e0[1]), d1 = std::hypot(p[0] - e1[0], p[1] - e1[1]);
  const Vec2 e = d0 <= d1 ? e0 : e1;
  b.add_radial(std::min(d0, d1), p[0] - e[0], p[1] - e[1], a.width);
}

bool near(double a, double b) { return std::fabs(a - b) <= same_point; }

// The lattice of the deck the cell spans with the same vectors: 1 square,
// 2 triangular, 0 neither.
int deck_lattice(const Cell& cell) {
  if (!near(cell.a1[0], 1.0) || !near(cell.a1[1], 0.0)) return 0;
  if (near(cell.a2[0], 0.0) && near(cell.a2[1], 1.0)) return 1;
  if (near(cell.a2[0], 0.5) && near(cell.a2[1], 0.8660254037844386)) return 2;
  return 0;
}

// Whether p lies on a lattice point, or on c plus a lattice point.
bool at_lattice_point(const Lattice& lat, Vec2 p, Vec2 c = {0.0, 0.0}) {
  const Vec2 u = lat.to_lattice({p[0] - c[0], p[1] - c[1]});
  const double r1 = u[0] - std::round(u[0]), r2 = u[1] - std::round(u[1]);
  const Vec2 r{r1 * lat.a1[0] + r2 * lat.a2[0], r1 * lat.a1[1] + r2 * lat.a2[1]};
  return std::hypot(r[0], r[1]) <= same_point;
}

// A cell of circles the deck can describe: one circle on a lattice point of
// the square or triangular lattice, or the honeycomb pair at
// (0, +-1/(2 sqrt 3)), all of one radius and one eps, with the deck's
// lattice vectors; then f is the deck's own field for that crystal.
bool deck_field_of_cell(const CellGeometry& geo, const Cell& cell, NormalField& f) {
  const int jlattice = deck_lattice(cell);
  if (jlattice == 0 || cell.shapes.empty() || cell.shapes.size() > 2) return false;
  const Shape& first = cell.shapes[0];
  for (const Shape& s : cell.shapes)
    if (s.kind != ShapeKind::circle || s.radius != first.radius || s.eps != first.eps) return false;
  // No circle crosses or covers another, nor an image of itself.
  if (geo.pieces().size() != cell.shapes.size()) return false;
  for (const BoundaryPiece& p : geo.pieces())
    if (!p.whole || p.jump == 0.0) return false;
  const Lattice lat = lattice_of(cell.a1, cell.a2);
  const Length length{first.radius, 0.0, 0.0, 0.0};
  const Eps eps{first.eps, cell.background, 0.0};
  if (cell.shapes.size() == 1) {
    if (!at_lattice_point(lat, first.center)) return false;
    f = normal_field_of(jlattice, 1, length, eps);
    return true;
  }
  const double y = 1.0 / (2.0 * 1.7320508075688772);
  const Vec2 a = first.center, b = cell.shapes[1].center;
  const bool pair = (at_lattice_point(lat, a, {0.0, y}) && at_lattice_point(lat, b, {0.0, -y})) ||
                    (at_lattice_point(lat, a, {0.0, -y}) && at_lattice_point(lat, b, {0.0, y}));
  if (jlattice != 2 || !pair) return false;
  f = normal_field_of(2, 2, length, eps);
  return true;
}

}  // namespace

NormalField normal_field_of_cell(const CellGeometry& geo, const Cell& cell, const ShapeFieldOptions& opt) {
  NormalField f;
  if (opt.deck_fields && deck_field_of_cell(geo, cell, f)) return f;
  auto in = std::make_shared<CellInterfaces>();
  in->a1 = cell.a1;
  in->a2 = cell.a2;
  const double u = opt.unit;
  in->side_blend = u * opt.side_blend;
  in->arc_blend = u * opt.arc_blend;
  in->corner = opt.corner;
  in->cutoff = u * window_extent * std::max(opt.rod_width, opt.hole_width);
  // Each piece's end and the normal there, for the corners.
  struct End {
    Vec2 p, n;
  };
  std::vector<End> ends;
  for (const BoundaryPiece& piece : geo.pieces()) {
    if (piece.jump == 0.0) continue;  // covered, or inside another image: no interface
    const Outline& o = geo.outlines()[static_cast<std::size_t>(piece.shape)];
    const double width = u * (piece.jump > 0.0 ? opt.rod_width : opt.hole_width);
    if (!o.conic) {
      const Vec2 n = outward_normal(o, 0.5 * (piece.t0 + piece.t1));
      const Vec2 mid{0.5 * (piece.p[0] + piece.q[0]), 0.5 * (piece.p[1] + piece.q[1])};
      const double half = 0.5 * std::hypot(piece.q[0] - piece.p[0], piece.q[1] - piece.p[1]);
      in->segments.push_back({piece.p, piece.q, n, width, mid, half});
      ends.push_back({piece.p, n});
      ends.push_back({piece.q, n});
      continue;
    }
    InterfaceArc a;
    a.c = o.c;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) a.m[i][j] = o.m[i][j];
    // M^-T M^-1 from M^-1.
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) a.g[i][j] = o.minv[0][i] * o.minv[0][j] + o.minv[1][i] * o.minv[1][j];
    a.whole = piece.whole;
    a.t0 = piece.whole ? 0.0 : piece.t0;
    a.t1 = piece.whole ? twopi : piece.t1;
    a.circle = o.circle;
    a.radius = std::max(o.a, o.b);
    a.width = width;
    in->arcs.push_back(a);
    if (!piece.whole) {
      ends.push_back({piece.p, outward_normal(o, piece.t0)});
      ends.push_back({piece.q, outward_normal(o, piece.t1)});
    }
  }
  // Corners: the ends that meet (modulo the lattice) with a turn of the
  // normal, their pull scaled by the sine of the turn, so that the vertices
  // of a polygon drawn round a curve, which barely turn, keep the field of
  // their sides.
  const Lattice lat = lattice_of(cell.a1, cell.a2);
  if (opt.corner == CornerTensor::kept) ends.clear();  // no corner is looked at
  std::vector<char> taken(ends.size(), 0);
  for (std::size_t i = 0; i < ends.size(); ++i) {
    if (taken[i]) continue;
    std::vector<std::size_t> group{i};
    for (std::size_t j = i + 1; j < ends.size(); ++j)
      if (!taken[j] && at_lattice_point(lat, ends[j].p, ends[i].p)) {
        taken[j] = 1;
        group.push_back(j);
      }
    double turn = 0.0;
    for (std::size_t j : group)
      for (std::size_t k : group)
        turn = std::max(turn, std::fabs(ends[k].n[0] * ends[j].n[1] - ends[k].n[1] * ends[j].n[0]));
    if (turn > 0.0) in->corners.push_back({ends[i].p, u * opt.corner_reach * turn});
  }
  f.kind = NormalField::Kind::shapes;
  f.shapes = in;
  return f;
}

Projector shape_tensor(const CellInterfaces& f, double x, double y) {
  const Lattice lat = lattice_of(f.a1, f.a2);
  const Vec2 p{x, y};
  // A bound on the distance to the nearest piece from the circles about
  // the pieces; then only the pieces that can come within a yielding length
  // of it (their weights exp(-(d - d_min)/b) above exp(-36)) are looked at.
  double near_bound = f.cutoff;
  auto bound = [&](Vec2 c, double r) {
    lat.images(p, c, r + near_bound, [&](Vec2 q) {
      near_bound = std::min(near_bound, std::hypot(q[0] - c[0], q[1] - c[1]) + r);
    });
  };
  for (const InterfaceSegment& s : f.segments) bound(s.mid, s.half);
  for (const InterfaceArc& a : f.arcs) bound(a.c, a.radius);
  Blend sides{f.side_blend}, arcs{f.arc_blend};
  const double side_reach = std::min(f.cutoff, near_bound + yield_extent * f.side_blend);
  const double arc_reach = std::min(f.cutoff, near_bound + yield_extent * f.arc_blend);
  for (const InterfaceSegment& s : f.segments)
    lat.images(p, s.mid, s.half + side_reach, [&](Vec2 q) { add_segment(sides, s, q); });
  for (const InterfaceArc& a : f.arcs)
    lat.images(p, a.c, a.radius + arc_reach, [&](Vec2 q) { add_arc(arcs, a, q); });
  if (sides.sum == 0.0 && arcs.sum == 0.0) return {0.0, 0.0, 0.0};
  // Both groups relative to the nearest piece of either.
  const double dmin = std::min(sides.dmin, arcs.dmin);
  const double fs = sides.scale(dmin), fa = arcs.scale(dmin);
  const double sum = fs * sides.sum + fa * arcs.sum;
  Projector t{(fs * sides.xx + fa * arcs.xx) / sum, (fs * sides.xy + fa * arcs.xy) / sum,
              (fs * sides.yy + fa * arcs.yy) / sum};
  if (f.corner == CornerTensor::kept || f.corners.empty()) return t;
  // The pull of the nearest corner: the tensor there has no direction.
  double s = 0.0;
  for (const InterfaceCorner& c : f.corners)
    lat.images(p, c.p, corner_extent * c.reach, [&](Vec2 q) {
      const double r = std::hypot(q[0] - c.p[0], q[1] - c.p[1]) / c.reach;
      s = std::max(s, std::exp(-r * r));
    });
  if (s == 0.0) return t;
  const double iso = f.corner == CornerTensor::isotropic ? 0.5 * (t.xx + t.yy) : 0.0;
  return {(1.0 - s) * t.xx + s * iso, (1.0 - s) * t.xy, (1.0 - s) * t.yy + s * iso};
}

}  // namespace lumband
