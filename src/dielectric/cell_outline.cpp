#include "dielectric/cell_outline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "dielectric/special.hpp"

namespace lumband {

using std::numbers::pi;

namespace {

constexpr double twopi = 2.0 * pi;

// Crossings this close outside a segment's ends still count: a crossing at a
// vertex must split the edges on both of its sides whatever the rounding.
constexpr double end_slack = 1e-12;

// Relative size below which a quadratic's discriminant, or the value of f at
// an extremum, is a touch within rounding rather than a crossing.
constexpr double tangent = 1e-13;

double cross(Vec2 u, Vec2 v) { return u[0] * v[1] - u[1] * v[0]; }

double wrap_angle(double t) {
  t = std::fmod(t, twopi);
  if (t < 0.0) t += twopi;
  if (t >= twopi) t = 0.0;
  return t;
}

// The point of the unit circle's frame of conic o for the plane point p.
Vec2 to_unit(const Outline& o, Vec2 p) {
  return {o.minv[0][0] * p[0] + o.minv[0][1] * p[1], o.minv[1][0] * p[0] + o.minv[1][1] * p[1]};
}

void set_conic(Outline& o, Vec2 c, double a, double b, double degrees) {
  o.conic = true;
  o.c = c;
  o.a = a;
  o.b = b;
  const double th = degrees * (pi / 180.0);
  const double ct = std::cos(th), st = std::sin(th);
  o.m[0][0] = a * ct, o.m[0][1] = -b * st;
  o.m[1][0] = a * st, o.m[1][1] = b * ct;
  o.minv[0][0] = ct / a, o.minv[0][1] = st / a;
  o.minv[1][0] = -st / b, o.minv[1][1] = ct / b;
  o.reach = std::max(a, b);
}

void set_polygon(Outline& o, std::vector<Vec2> v) {
  double twice_area = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) twice_area += cross(v[i], v[(i + 1) % v.size()]);
  if (twice_area < 0.0) std::reverse(v.begin(), v.end());
  Vec2 c{0.0, 0.0};
  for (const Vec2& p : v) c[0] += p[0], c[1] += p[1];
  c[0] /= static_cast<double>(v.size());
  c[1] /= static_cast<double>(v.size());
  double reach = 0.0;
  for (const Vec2& p : v) reach = std::max(reach, std::hypot(p[0] - c[0], p[1] - c[1]));
  o.conic = false;
  o.c = c;
  o.v = std::move(v);
  o.reach = reach;
}

// Nodes and weights of Gauss-Legendre quadrature of order n on [-1, 1]: the
// roots of P_n by Newton's iteration from the Chebyshev-like first guesses.
template <int n>
struct GaussLegendre {
  std::array<double, n> x{}, w{};
  GaussLegendre() {
    for (int i = 0; i < n; ++i) {
      double z = std::cos(pi * (i + 0.75) / (n + 0.5));
      for (int it = 0; it < 100; ++it) {
        const double step = legendre(z) / derivative(z);
        z -= step;
        if (std::fabs(step) < 1e-16) break;
      }
      const double dp = derivative(z);
      x[i] = z;
      w[i] = 2.0 / ((1.0 - z * z) * dp * dp);
    }
  }
  // P_n and P_n' by the three-term recurrence.
  static double legendre(double z) { return pair(z)[1]; }
  static double derivative(double z) {
    const auto p = pair(z);
    return n * (z * p[1] - p[0]) / (z * z - 1.0);
  }
  static std::array<double, 2> pair(double z) {
    double p0 = 1.0, p1 = z;
    for (int k = 2; k <= n; ++k) {
      const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
      p0 = p1;
      p1 = p2;
    }
    return {p0, p1};
  }
};

// The order-n rule integrates exp(i w x) over [-1, 1] to rounding up to
// |w| of about 8 (n = 16) and past 28 (n = 32). exp(-i k cos t) is not a pure
// wave: off the real axis it grows like exp(k sinh(Im t)), so the panels are
// kept short in t as well. An arc of little phase and length takes 16 nodes,
// others panels of 32 nodes, at most 40 radians of phase and 3 of t; whole
// conics cut into arcs so reach the exact transform to 2e-15 of their area
// at every |G| from 1 to 2000 (1e-14 below, where the pieces' fluxes of
// order 1/|G| cancel to the area).
constexpr double short_arc = 14.0, short_len = 1.5, panel_phase = 40.0, panel_len = 3.0;

template <int n>
const GaussLegendre<n>& gauss_legendre() {
  static const GaussLegendre<n> rule;
  return rule;
}

// The sum over the rule's nodes of panels [t0 + j h, t0 + (j + 1) h],
// j < panels, of exp(-i (k1 cos t + k2 sin t)) (Gx y' - Gy x'), with
// r' = M (-sin t, cos t), so Gx y' - Gy x' = al cos t + be sin t; without
// the factor h/2. The nodes' offsets from the middle of a panel are the same
// in every panel: their cosines and sines are taken once, and each node's
// (cos t, sin t) is the panel middle's turned by them.
template <int n>
std::complex<double> arc_sum(const Outline& o, const GaussLegendre<n>& gl, double t0, double h, int panels,
                             double k1, double k2, double gx, double gy) {
  std::array<double, n> co, so;
  for (int i = 0; i < n; ++i) {
    co[i] = std::cos(0.5 * h * gl.x[i]);
    so[i] = std::sin(0.5 * h * gl.x[i]);
  }
  const double al = gx * o.m[1][1] - gy * o.m[0][1], be = gy * o.m[0][0] - gx * o.m[1][0];
  double re = 0.0, im = 0.0;
  for (int j = 0; j < panels; ++j) {
    const double mid = t0 + (j + 0.5) * h;
    const double cm = std::cos(mid), sm = std::sin(mid);
    for (int i = 0; i < n; ++i) {
      const double ct = cm * co[i] - sm * so[i], st = sm * co[i] + cm * so[i];
      const double wgt = gl.w[i] * (al * ct + be * st);
      const double ph = k1 * ct + k2 * st;
      re += wgt * std::cos(ph);
      im -= wgt * std::sin(ph);
    }
  }
  return {re, im};
}

}  // namespace

double Outline::period() const { return conic ? twopi : static_cast<double>(v.size()); }

Outline outline_of(const Shape& shape) {
  Outline o;
  o.eps = shape.eps;
  switch (shape.kind) {
    case ShapeKind::circle:
      set_conic(o, shape.center, shape.radius, shape.radius, 0.0);
      o.circle = true;
      break;
    case ShapeKind::ellipse:
      set_conic(o, shape.center, shape.semi_axes[0], shape.semi_axes[1], shape.angle);
      break;
    case ShapeKind::rectangle: {
      const double th = shape.angle * (pi / 180.0);
      const double ct = std::cos(th), st = std::sin(th);
      const double hx = shape.size[0] / 2.0, hy = shape.size[1] / 2.0;
      std::vector<Vec2> v;
      for (auto [sx, sy] : {std::array{1.0, 1.0}, {-1.0, 1.0}, {-1.0, -1.0}, {1.0, -1.0}})
        v.push_back({shape.center[0] + sx * hx * ct - sy * hy * st, shape.center[1] + sx * hx * st + sy * hy * ct});
      set_polygon(o, std::move(v));
      break;
    }
    case ShapeKind::polygon:
      set_polygon(o, shape.vertices);
      break;
  }
  return o;
}

Vec2 point_at(const Outline& o, double tau) {
  if (o.conic) {
    const double ct = std::cos(tau), st = std::sin(tau);
    return {o.c[0] + o.m[0][0] * ct + o.m[0][1] * st, o.c[1] + o.m[1][0] * ct + o.m[1][1] * st};
  }
  const int n = static_cast<int>(o.v.size());
  int e = std::clamp(static_cast<int>(std::floor(tau)), 0, n - 1);
  const double s = tau - e;
  const Vec2 p = o.v[e], q = o.v[(e + 1) % n];
  return {p[0] + s * (q[0] - p[0]), p[1] + s * (q[1] - p[1])};
}

bool inside(const Outline& o, double sx, double sy, Vec2 p) {
  const Vec2 d{p[0] - sx, p[1] - sy};
  if (o.conic) {
    const Vec2 u = to_unit(o, {d[0] - o.c[0], d[1] - o.c[1]});
    return u[0] * u[0] + u[1] * u[1] < 1.0;
  }
  // Even-odd count of the edges crossed by the ray from d towards +x.
  bool in = false;
  const std::size_t n = o.v.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Vec2 &a = o.v[i], &b = o.v[j];
    if ((a[1] > d[1]) != (b[1] > d[1])) {
      const double x = a[0] + (d[1] - a[1]) / (b[1] - a[1]) * (b[0] - a[0]);
      if (x > d[0]) in = !in;
    }
  }
  return in;
}

bool on_outline(const Outline& o, double sx, double sy, Vec2 p, double tol) {
  const Vec2 d{p[0] - sx, p[1] - sy};
  if (o.conic) {
    // |u| - 1 is the distance to the outline in units between b and a.
    const Vec2 u = to_unit(o, {d[0] - o.c[0], d[1] - o.c[1]});
    return std::fabs(std::hypot(u[0], u[1]) - 1.0) * std::max(o.a, o.b) <= tol;
  }
  const std::size_t n = o.v.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 a = o.v[i], b = o.v[(i + 1) % n];
    const Vec2 e{b[0] - a[0], b[1] - a[1]}, w{d[0] - a[0], d[1] - a[1]};
    const double len2 = e[0] * e[0] + e[1] * e[1];
    const double s = std::clamp((w[0] * e[0] + w[1] * e[1]) / len2, 0.0, 1.0);
    if (std::hypot(w[0] - s * e[0], w[1] - s * e[1]) <= tol) return true;
  }
  return false;
}

Vec2 outward_normal(const Outline& o, double tau) {
  Vec2 t;
  if (o.conic) {
    const double ct = std::cos(tau), st = std::sin(tau);
    t = {-o.m[0][0] * st + o.m[0][1] * ct, -o.m[1][0] * st + o.m[1][1] * ct};
  } else {
    const int n = static_cast<int>(o.v.size());
    const int e = std::clamp(static_cast<int>(std::floor(tau)), 0, n - 1);
    t = {o.v[(e + 1) % n][0] - o.v[e][0], o.v[(e + 1) % n][1] - o.v[e][1]};
  }
  // Counterclockwise: the shape on the left, the outside on the right.
  const double len = std::hypot(t[0], t[1]);
  return {t[1] / len, -t[0] / len};
}

std::vector<SegmentCrossing> segment_crossings(Vec2 p, Vec2 d, const Outline& o, Vec2 shift) {
  std::vector<SegmentCrossing> out;
  if (o.conic) {
    const Vec2 pu = to_unit(o, {p[0] - o.c[0] - shift[0], p[1] - o.c[1] - shift[1]});
    const Vec2 du = to_unit(o, d);
    // |pu + s du|^2 = 1, a quadratic in s; its roots in the form that loses no digits.
    const double qa = du[0] * du[0] + du[1] * du[1];
    const double qb = pu[0] * du[0] + pu[1] * du[1];
    const double qc = pu[0] * pu[0] + pu[1] * pu[1] - 1.0;
    const double disc = qb * qb - qa * qc;
    // A tangent line touches without crossing: nothing to split. Within
    // rounding of a tangent the two roots are a lens of no area apart.
    if (qa == 0.0 || disc <= tangent * std::max(qb * qb, std::fabs(qa * qc))) return out;
    const double q = -(qb + std::copysign(std::sqrt(disc), qb));
    for (double s : {q / qa, qc / q}) {
      if (s < -end_slack || s > 1.0 + end_slack) continue;
      const double t = wrap_angle(std::atan2(pu[1] + s * du[1], pu[0] + s * du[0]));
      out.push_back({std::clamp(s, 0.0, 1.0), t});
    }
    return out;
  }
  const std::size_t n = o.v.size();
  const double dn = std::hypot(d[0], d[1]);
  for (std::size_t j = 0; j < n; ++j) {
    const Vec2 a{o.v[j][0] + shift[0], o.v[j][1] + shift[1]};
    const Vec2 e{o.v[(j + 1) % n][0] - o.v[j][0], o.v[(j + 1) % n][1] - o.v[j][1]};
    const double den = cross(d, e);
    // Parallel edges do not cross; edges on one line are the degenerate case
    // of shapes sharing a side, which the cell leaves to its author.
    if (std::fabs(den) <= 1e-14 * dn * std::hypot(e[0], e[1])) continue;
    const Vec2 w{a[0] - p[0], a[1] - p[1]};
    const double s = cross(w, e) / den, u = cross(w, d) / den;
    if (s < -end_slack || s > 1.0 + end_slack || u < -end_slack || u > 1.0 + end_slack) continue;
    out.push_back({std::clamp(s, 0.0, 1.0), static_cast<double>(j) + std::clamp(u, 0.0, 1.0)});
  }
  return out;
}

std::vector<double> conic_crossings(const Outline& o, const Outline& other, Vec2 shift) {
  // f(t) = |M'^-1 (r(t) - c')|^2 - 1 is a trigonometric polynomial of degree
  // two in t: at most four roots and four extrema. Samples much finer than
  // their spacing bracket every sign change; an extremum between samples that
  // comes near zero is searched for a pair of close roots.
  const Vec2 oc{o.c[0] - other.c[0] - shift[0], o.c[1] - other.c[1] - shift[1]};
  const auto f = [&](double t) {
    const double ct = std::cos(t), st = std::sin(t);
    const Vec2 u = to_unit(other, {oc[0] + o.m[0][0] * ct + o.m[0][1] * st, oc[1] + o.m[1][0] * ct + o.m[1][1] * st});
    return u[0] * u[0] + u[1] * u[1] - 1.0;
  };
  const auto bisect = [&](double lo, double hi, double flo) {
    for (int it = 0; it < 200; ++it) {
      const double mid = 0.5 * (lo + hi);
      if (mid <= lo || mid >= hi) break;
      const double fm = f(mid);
      if ((fm < 0.0) == (flo < 0.0)) lo = mid, flo = fm;
      else hi = mid;
    }
    return 0.5 * (lo + hi);
  };
  constexpr int samples = 512;
  std::array<double, samples + 2> fs;
  const double h = twopi / samples;
  for (int i = 0; i <= samples + 1; ++i) fs[i] = f(i * h);
  std::vector<double> roots;
  for (int i = 0; i < samples; ++i) {
    const double t0 = i * h, t1 = (i + 1) * h;
    if ((fs[i] < 0.0) != (fs[i + 1] < 0.0)) {
      roots.push_back(wrap_angle(bisect(t0, t1, fs[i])));
      continue;
    }
    // Sample i + 1 an extremum of f of one sign with its neighbours: golden
    // search for the extremum over its two intervals.
    const double fm = fs[i + 1];
    const bool low = fm > 0.0 && fm <= fs[i] && fm <= fs[i + 2];
    const bool high = fm < 0.0 && fm >= fs[i] && fm >= fs[i + 2];
    if (!low && !high) continue;
    const double sign = low ? 1.0 : -1.0;
    double a = t0, b = t0 + 2.0 * h;
    const double g = 0.6180339887498949;
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = sign * f(x1), f2 = sign * f(x2);
    for (int it = 0; it < 100 && b - a > 1e-15; ++it) {
      if (f1 < f2) b = x2, x2 = x1, f2 = f1, x1 = b - g * (b - a), f1 = sign * f(x1);
      else a = x1, x1 = x2, f1 = f2, x2 = a + g * (b - a), f2 = sign * f(x2);
    }
    const double te = 0.5 * (a + b), fe = f(te);
    // An extremum at zero within rounding is a touch: no crossing.
    if ((fe < 0.0) == (fm < 0.0) || std::fabs(fe) <= tangent) continue;
    roots.push_back(wrap_angle(bisect(t0, te, fs[i])));
    roots.push_back(wrap_angle(bisect(te, t0 + 2.0 * h, fe)));
  }
  // Two roots about a touch that fell on a sample: f between them is zero
  // within rounding. They cut no area off; drop both.
  std::sort(roots.begin(), roots.end());
  std::vector<double> kept;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (i + 1 < roots.size() && roots[i + 1] - roots[i] < 1e-6 &&
        std::fabs(f(0.5 * (roots[i] + roots[i + 1]))) <= tangent) {
      ++i;
      continue;
    }
    kept.push_back(roots[i]);
  }
  return kept;
}

std::complex<double> segment_flux(Vec2 p, Vec2 q, double gx, double gy) {
  const double dx = q[0] - p[0], dy = q[1] - p[1];
  const double g2 = gx * gx + gy * gy;
  const double w = gx * dy - gy * dx;
  const double phase = gx * (0.5 * (p[0] + q[0])) + gy * (0.5 * (p[1] + q[1]));
  // integral over s in [0, 1] of exp(-i G.(p + s d)) = exp(-i G.m) sinc(G.d/2), m the midpoint.
  const double amp = w / g2 * spher0(0.5 * (gx * dx + gy * dy));
  return {amp * std::sin(phase), amp * std::cos(phase)};  // i exp(-i phase) amp
}

std::complex<double> arc_flux(const Outline& o, double t0, double t1, double gx, double gy) {
  // G.r(t) = G.c + k1 cos t + k2 sin t with k = M^T G: the integrand turns
  // at most 1 + |k| radians per unit of t.
  const double k1 = o.m[0][0] * gx + o.m[1][0] * gy, k2 = o.m[0][1] * gx + o.m[1][1] * gy;
  const double phase = (t1 - t0) * (1.0 + std::hypot(k1, k2));
  std::complex<double> sum;
  if (phase <= short_arc && t1 - t0 <= short_len) {
    sum = arc_sum(o, gauss_legendre<16>(), t0, t1 - t0, 1, k1, k2, gx, gy) * (0.5 * (t1 - t0));
  } else {
    const int panels = static_cast<int>(std::ceil(std::max(phase / panel_phase, (t1 - t0) / panel_len)));
    const double h = (t1 - t0) / panels;
    sum = arc_sum(o, gauss_legendre<32>(), t0, h, panels, k1, k2, gx, gy) * (0.5 * h);
  }
  const double g2 = gx * gx + gy * gy;
  const double pc = gx * o.c[0] + gy * o.c[1];
  return std::complex<double>(0.0, 1.0) * std::complex<double>(std::cos(pc), -std::sin(pc)) * (sum / g2);
}

std::complex<double> conic_term(const Outline& o, double scale, double gx, double gy) {
  double v;
  if (o.circle) {
    const double g = std::sqrt(gx * gx + gy * gy);
    const double r = o.a;
    v = scale * 2.0 * pi * r / g * bessj1(r * g);
  } else {
    const double k1 = o.m[0][0] * gx + o.m[1][0] * gy, k2 = o.m[0][1] * gx + o.m[1][1] * gy;
    const double k = std::sqrt(k1 * k1 + k2 * k2);
    v = scale * 2.0 * pi * o.a * o.b / k * bessj1(k);
  }
  const double pc = gx * o.c[0] + gy * o.c[1];
  return {v * std::cos(pc), -(v * std::sin(pc))};
}

}  // namespace lumband
