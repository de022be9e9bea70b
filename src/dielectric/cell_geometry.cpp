#include "dielectric/cell_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumband {

namespace {

constexpr double twopi = 2.0 * std::numbers::pi;

// Crossings of one outline closer than this share of its parameter range
// are one: the piece between them would be shorter than the rounding of
// either.
constexpr double merge_share = 1e-14;

// A point this close to an outline lies on it; the sides of a line shared by
// two outlines are painted this far off it.
constexpr double on_line = 1e-11, off_line = 1e-8;

}  // namespace

CellGeometry::CellGeometry(const Cell& cell) : a1_(cell.a1), a2_(cell.a2), background_(cell.background) {
  det_ = a1_[0] * a2_[1] - a1_[1] * a2_[0];
  area_ = std::fabs(det_);
  for (const Shape& s : cell.shapes) outlines_.push_back(outline_of(s));
  find_pieces();
  find_fractions();
}

Vec2 CellGeometry::to_lattice(Vec2 r) const {
  return {(a2_[1] * r[0] - a2_[0] * r[1]) / det_, (a1_[0] * r[1] - a1_[1] * r[0]) / det_};
}

template <class F>
void CellGeometry::near_images(int j, Vec2 p, double rho, F&& f) const {
  const Outline& o = outlines_[j];
  const double reach = rho + o.reach;
  const Vec2 u = to_lattice({p[0] - o.c[0], p[1] - o.c[1]});
  // The lines u1 = const lie area/|a2| apart, the lines u2 = const area/|a1|.
  const double du1 = reach * std::hypot(a2_[0], a2_[1]) / area_;
  const double du2 = reach * std::hypot(a1_[0], a1_[1]) / area_;
  const int n1lo = static_cast<int>(std::floor(u[0] - du1)), n1hi = static_cast<int>(std::ceil(u[0] + du1));
  const int n2lo = static_cast<int>(std::floor(u[1] - du2)), n2hi = static_cast<int>(std::ceil(u[1] + du2));
  for (int n2 = n2lo; n2 <= n2hi; ++n2)
    for (int n1 = n1lo; n1 <= n1hi; ++n1) {
      const Vec2 r{n1 * a1_[0] + n2 * a2_[0], n1 * a1_[1] + n2 * a2_[1]};
      if (std::hypot(p[0] - o.c[0] - r[0], p[1] - o.c[1] - r[1]) <= reach * (1.0 + 1e-12) + 1e-12)
        f(n1, n2, r);
    }
}

bool CellGeometry::held_by(int j, Vec2 p, bool skip_home) const {
  bool held = false;
  near_images(j, p, 0.0, [&](int n1, int n2, Vec2 r) {
    if (held || (skip_home && n1 == 0 && n2 == 0)) return;
    held = inside(outlines_[j], r[0], r[1], p);
  });
  return held;
}

int CellGeometry::painter(Vec2 p) const {
  for (int j = static_cast<int>(outlines_.size()) - 1; j >= 0; --j)
    if (held_by(j, p, false)) return j;
  return -1;
}

void CellGeometry::find_pieces() {
  const int ns = static_cast<int>(outlines_.size());
  for (int i = 0; i < ns; ++i) {
    const Outline& oi = outlines_[i];
    const double period = oi.period();
    std::vector<double> split;
    if (!oi.conic)
      for (std::size_t e = 0; e <= oi.v.size(); ++e) split.push_back(static_cast<double>(e));
    // Every other outline, and every image of this one, that can reach it.
    for (int j = 0; j < ns; ++j) {
      const Outline& oj = outlines_[j];
      near_images(j, oi.c, oi.reach, [&](int n1, int n2, Vec2 r) {
        if (j == i && n1 == 0 && n2 == 0) return;
        if (!oi.conic) {
          const std::size_t n = oi.v.size();
          for (std::size_t e = 0; e < n; ++e) {
            const Vec2 p = oi.v[e], q = oi.v[(e + 1) % n];
            for (const SegmentCrossing& x : segment_crossings(p, {q[0] - p[0], q[1] - p[1]}, oj, r))
              split.push_back(static_cast<double>(e) + x.s);
          }
        } else if (!oj.conic) {
          const std::size_t n = oj.v.size();
          for (std::size_t e = 0; e < n; ++e) {
            const Vec2 p{oj.v[e][0] + r[0], oj.v[e][1] + r[1]};
            const Vec2 d{oj.v[(e + 1) % n][0] - oj.v[e][0], oj.v[(e + 1) % n][1] - oj.v[e][1]};
            for (const SegmentCrossing& x : segment_crossings(p, d, oi, {0.0, 0.0})) split.push_back(x.tau);
          }
        } else {
          for (double t : conic_crossings(oi, oj, r)) split.push_back(t);
        }
      });
    }
    std::sort(split.begin(), split.end());
    std::vector<double> cut;
    for (double t : split)
      if (cut.empty() || t - cut.back() > merge_share * period) cut.push_back(t);
    if (oi.conic && !cut.empty() && cut.front() + period - cut.back() <= merge_share * period) cut.pop_back();

    std::vector<BoundaryPiece> mine;
    if (oi.conic && cut.empty()) {
      BoundaryPiece piece;
      piece.whole = true;
      piece.t0 = 0.0;
      piece.t1 = twopi;
      mine.push_back(piece);
    } else {
      // A conic closes over 2 pi past its first crossing; a polygon's cuts
      // hold its vertices 0 ... n.
      if (oi.conic) cut.push_back(cut.front() + twopi);
      for (std::size_t k = 0; k + 1 < cut.size(); ++k) {
        BoundaryPiece piece;
        piece.t0 = cut[k];
        piece.t1 = cut[k + 1];
        mine.push_back(piece);
      }
    }
    for (BoundaryPiece& piece : mine) {
      piece.shape = i;
      piece.p = point_at(oi, piece.t0);
      piece.q = piece.whole ? piece.p : point_at(oi, piece.t1);
      // The piece is judged at an inner point that lies on no other outline
      // (the midpoint, unless another outline touches it there: rods that
      // touch, a vertex on a side). When every such point lies on another
      // outline, the piece runs along it: shapes sharing a side, or a side
      // on an image of its own shape (a stripe as wide as the cell). One
      // piece carries the jump of such a line: that of the last shape on it,
      // and of two images of one shape the one whose partner lies at a
      // positive lattice vector.
      double tm = 0.0;
      Vec2 mid{};
      bool shared = true, owner = true;
      for (double share : {0.5, 0.381966, 0.618034, 0.25, 0.75}) {
        tm = piece.t0 + share * (piece.t1 - piece.t0);
        mid = point_at(oi, tm);
        bool on = false;
        for (int j = 0; j < ns && !on; ++j)
          near_images(j, mid, 0.0, [&](int n1, int n2, Vec2 r) {
            if (!(j == i && n1 == 0 && n2 == 0) && on_outline(outlines_[j], r[0], r[1], mid, on_line)) on = true;
          });
        if (!on) {
          shared = false;
          break;
        }
      }
      if (shared) {
        tm = 0.5 * (piece.t0 + piece.t1);
        mid = point_at(oi, tm);
        for (int j = 0; j < ns; ++j)
          near_images(j, mid, 0.0, [&](int n1, int n2, Vec2 r) {
            if ((j == i && n1 == 0 && n2 == 0) || !on_outline(outlines_[j], r[0], r[1], mid, on_line)) return;
            if (j > i || (j == i && !(n1 > 0 || (n1 == 0 && n2 > 0)))) owner = false;
          });
      }
      if (shared) {
        // Both sides painted a little off the line, inside the piece's length.
        const Vec2 nrm = outward_normal(oi, tm);
        const double len = std::hypot(piece.q[0] - piece.p[0], piece.q[1] - piece.p[1]);
        const double off = piece.whole ? off_line : std::min(off_line, 1e-3 * len);
        piece.inside = painter({mid[0] - off * nrm[0], mid[1] - off * nrm[1]});
        piece.outside = owner ? painter({mid[0] + off * nrm[0], mid[1] + off * nrm[1]}) : piece.inside;
      } else {
        // Both sides by the painting rule, from the midpoint: a later shape
        // that holds it paints both; else its own shape paints the inside,
        // and the outside is painted by another image of its own shape or
        // else by the last earlier shape that holds it.
        int top = -1;
        for (int j = ns - 1; j > i && top < 0; --j)
          if (held_by(j, mid, false)) top = j;
        if (top >= 0) {
          piece.inside = piece.outside = top;
        } else {
          piece.inside = i;
          piece.outside = -1;
          if (held_by(i, mid, true)) piece.outside = i;
          for (int j = i - 1; j >= 0 && piece.outside < 0; --j)
            if (held_by(j, mid, false)) piece.outside = j;
        }
      }
      const double ein = piece.inside < 0 ? background_ : outlines_[piece.inside].eps;
      const double eout = piece.outside < 0 ? background_ : outlines_[piece.outside].eps;
      piece.jump = ein - eout;
      pieces_.push_back(piece);
    }
  }
}

double CellGeometry::weight_of(const BoundaryPiece& piece) const {
  const Outline& o = outlines_[piece.shape];
  double w = 0.0;
  if (!o.conic) {
    // u is linear along the segment: split it where u1 is a whole number,
    // then (1 - u1 + k) at the midpoint of each part is exact.
    Vec2 up = to_lattice(piece.p), uq = to_lattice(piece.q);
    up[0] -= cut_;
    uq[0] -= cut_;
    std::vector<double> s{0.0, 1.0};
    const double lo = std::min(up[0], uq[0]), hi = std::max(up[0], uq[0]);
    for (double k = std::ceil(lo); k <= hi; k += 1.0)
      if (k > lo && k < hi) s.push_back((k - up[0]) / (uq[0] - up[0]));
    std::sort(s.begin(), s.end());
    for (std::size_t m = 0; m + 1 < s.size(); ++m) {
      const double sm = 0.5 * (s[m] + s[m + 1]);
      const double u1 = up[0] + sm * (uq[0] - up[0]);
      const double k = std::floor(u1);
      w += (1.0 - (u1 - k)) * (s[m + 1] - s[m]) * (uq[1] - up[1]);
    }
    return w;
  }
  // On a conic u1 = al0 + al1 cos t + be1 sin t, u2 = ga0 + ga1 cos t + de1 sin t:
  // (1 - u1 + k) du2 is a trigonometric polynomial with a closed-form integral.
  const Vec2 uc = to_lattice(o.c);
  const Vec2 col0 = to_lattice({o.m[0][0], o.m[1][0]}), col1 = to_lattice({o.m[0][1], o.m[1][1]});
  const double al0 = uc[0] - cut_, al1 = col0[0], be1 = col1[0];
  const double ga1 = col0[1], de1 = col1[1];
  std::vector<double> t{piece.t0, piece.t1};
  const double rho = std::hypot(al1, be1), phi = std::atan2(be1, al1);
  for (double k = std::floor(al0 - rho); k <= std::ceil(al0 + rho); k += 1.0) {
    const double c = (k - al0) / rho;
    if (!(c > -1.0 && c < 1.0)) continue;
    const double d = std::acos(c);
    for (double base : {phi + d, phi - d})
      for (int turn = -2; turn <= 2; ++turn) {
        const double tt = base + turn * twopi;
        if (tt > piece.t0 && tt < piece.t1) t.push_back(tt);
      }
  }
  std::sort(t.begin(), t.end());
  for (std::size_t m = 0; m + 1 < t.size(); ++m) {
    const double tm = 0.5 * (t[m] + t[m + 1]);
    const double k = std::floor(al0 + al1 * std::cos(tm) + be1 * std::sin(tm));
    const double c = 1.0 + k - al0;
    const auto F = [&](double x) {
      const double cx = std::cos(x), sx = std::sin(x), c2 = std::cos(2.0 * x), s2 = std::sin(2.0 * x);
      return c * (ga1 * cx + de1 * sx) - (al1 * ga1 - be1 * de1) * c2 / 4.0 - al1 * de1 * (x / 2.0 + s2 / 4.0) +
             be1 * ga1 * (x / 2.0 - s2 / 4.0);
    };
    w += F(t[m + 1]) - F(t[m]);
  }
  return w;
}

void CellGeometry::find_fractions() {
  const int ns = static_cast<int>(outlines_.size());
  fraction_.assign(ns, 0.0);
  // The cell is cut along a line u1 = cut_ as far as can be from every
  // vertex, so that no side of a polygon lies on it (its points would be
  // painted either way).
  std::vector<double> at;
  for (const Outline& o : outlines_)
    for (const Vec2& v : o.v) {
      const double u1 = to_lattice(v)[0];
      at.push_back(u1 - std::floor(u1));
    }
  cut_ = 0.0;
  if (!at.empty()) {
    std::sort(at.begin(), at.end());
    double gap = at.front() + 1.0 - at.back();
    cut_ = 0.5 * (at.back() + at.front() + 1.0);
    for (std::size_t m = 0; m + 1 < at.size(); ++m)
      if (at[m + 1] - at[m] > gap) gap = at[m + 1] - at[m], cut_ = 0.5 * (at[m] + at[m + 1]);
    cut_ -= std::floor(cut_);
  }
  // Along that line, from cut_ a1 to cut_ a1 + a2: the painted share of each
  // shape between the crossings of every outline.
  const Vec2 start{cut_ * a1_[0], cut_ * a1_[1]};
  const Vec2 half{start[0] + 0.5 * a2_[0], start[1] + 0.5 * a2_[1]};
  const double half_len = 0.5 * std::hypot(a2_[0], a2_[1]);
  std::vector<double> s{0.0, 1.0};
  for (int j = 0; j < ns; ++j)
    near_images(j, half, half_len, [&](int, int, Vec2 r) {
      for (const SegmentCrossing& x : segment_crossings(start, a2_, outlines_[j], r)) s.push_back(x.s);
    });
  std::sort(s.begin(), s.end());
  for (std::size_t m = 0; m + 1 < s.size(); ++m) {
    if (s[m + 1] <= s[m]) continue;
    const double sm = 0.5 * (s[m] + s[m + 1]);
    const int top = painter({start[0] + sm * a2_[0], start[1] + sm * a2_[1]});
    if (top >= 0) fraction_[top] += s[m + 1] - s[m];
  }
  // The pieces: -(1 - u1) times the jump of each shape's indicator across
  // them, counterclockwise in u when the lattice is right-handed.
  const double orient = det_ > 0.0 ? 1.0 : -1.0;
  for (BoundaryPiece& piece : pieces_) {
    if (piece.inside == piece.outside) continue;
    piece.weight = weight_of(piece);
    if (piece.inside >= 0) fraction_[piece.inside] -= orient * piece.weight;
    if (piece.outside >= 0) fraction_[piece.outside] += orient * piece.weight;
  }
  covered_ = 0.0;
  average_ = background_;
  for (int k = 0; k < ns; ++k) {
    covered_ += fraction_[k];
    average_ += (outlines_[k].eps - background_) * fraction_[k];
  }
}

std::complex<double> CellGeometry::coefficient(double gx, double gy) const {
  if (gx == 0.0 && gy == 0.0) return average_;
  std::complex<double> sum = 0.0;
  for (const BoundaryPiece& piece : pieces_) {
    if (piece.jump == 0.0) continue;
    const Outline& o = outlines_[piece.shape];
    const double scale = piece.jump / area_;
    if (piece.whole) sum += conic_term(o, scale, gx, gy);
    else if (o.conic) sum += scale * arc_flux(o, piece.t0, piece.t1, gx, gy);
    else sum += scale * segment_flux(piece.p, piece.q, gx, gy);
  }
  return sum;
}

}  // namespace lumband
