#include "path/path.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "path/kline.hpp"
#include "run/stop.hpp"

namespace lumband {

namespace {

// A single segment of the path.
void segment(Path& path, Point from, Point to, int nk, int jstart) {
  kline(from, to, path.kx.data(), path.ky.data(), path.kpath.data(), maxk, nk, jstart);
}

void set_label(Path& path, const char* label) {
  path.DIR = {};
  for (int c = 0; c < 4 && label[c] != '\0'; ++c) path.DIR[c] = label[c];
}

// Single-segment runs are placed on the axis of the two-segment path
// X-Gamma-M (square) or M-Gamma-K (triangular) scaled to length 1, so the band
// tables of codes 21 and 13 join into one plot:
// |X Gamma| / (|X Gamma| + |Gamma M|) = 1 / (1 + sqrt 2) on the square lattice,
// |M Gamma| / (|M Gamma| + |Gamma K|) = 2 sqrt 3 - 3 on the triangular one.
constexpr double square_split = 0.4142135623730951;
constexpr double square_rest = 0.5857864376269051;
constexpr double triang_split = 0.4641016151377546;
constexpr double triang_rest = 0.5358983848622455;

// Every wavevector component below this magnitude is moved off zero by it:
// the Hamiltonian and the field maps divide by in-plane lengths of k + G.
constexpr double tiny = 1e-12;

// The point count of a path, formed without overflow for any nk: a count
// beyond the capacity stops the run at its first segment anyway.
int count(long long n) { return n > maxk + 1 ? maxk + 1 : static_cast<int>(n); }

void square_path(Path& path, int jbasis, int jpath, int nk) {
  Point gam, x, m;
  square_points(gam, x, m);
  if (jbasis == 99) {  // stripes: the one direction across them
    path.nktot = count(nk + 1LL);
    segment(path, gam, x, nk, 1);
    set_label(path, "xgam");
    return;
  }
  switch (jpath) {
    case 21:
      path.nktot = count(nk + 1LL);
      segment(path, x, gam, nk, 1);
      set_label(path, "xgam");
      path.pathspan = square_split;
      return;
    case 13:
      path.nktot = count(nk + 1LL);
      segment(path, gam, m, nk, 1);
      set_label(path, "gamm");
      path.pathspan = square_rest;
      path.pathstart = square_split;
      return;
    case 2132:
      path.nktot = count(2LL * nk + nk / 2 + 1);
      segment(path, x, gam, nk, 1);
      segment(path, gam, m, nk, nk + 1);
      segment(path, m, x, nk / 2, 2 * nk + 1);
      return;
    case 1231:
      path.nktot = count(3LL * nk + 1);
      segment(path, gam, x, nk, 1);
      segment(path, x, m, nk, nk + 1);
      segment(path, m, gam, nk, 2 * nk + 1);
      return;
    default:
      stop(" jpath must be 21, 13, 2132 or 1231 when jlattice=1");
  }
}

void triang_path(Path& path, int jpath, int nk) {
  Point gam, m, k;
  triang_points(gam, m, k);
  switch (jpath) {
    case 21:
      path.nktot = count(nk + 1LL);
      segment(path, m, gam, nk, 1);
      set_label(path, "mgam");
      path.pathspan = triang_split;
      return;
    case 13:
      path.nktot = count(nk + 1LL);
      segment(path, gam, k, nk, 1);
      set_label(path, "gamk");
      path.pathspan = triang_rest;
      path.pathstart = triang_split;
      return;
    case 32:
      path.nktot = count(nk + 1LL);
      segment(path, k, m, nk, 1);
      set_label(path, "kapm");
      return;
    case 213:
      path.nktot = count(2LL * nk + 1);
      segment(path, m, gam, nk, 1);
      segment(path, gam, k, nk, nk + 1);
      return;
    case 2132:
      path.nktot = count(2LL * nk + nk / 2 + 1);
      segment(path, m, gam, nk, 1);
      segment(path, gam, k, nk, nk + 1);
      segment(path, k, m, nk / 2, 2 * nk + 1);
      return;
    case 1231:
      path.nktot = count(3LL * nk + 1);
      segment(path, gam, m, nk, 1);
      segment(path, m, k, nk, nk + 1);
      segment(path, k, gam, nk, 2 * nk + 1);
      return;
    default:
      stop(" jpath must be 21, 13, 32, 213, 2132 or 1231 when jlattice=2");
  }
}

void waveguide_path(Path& path, int nk, const Length& length) {
  Point p1, p2, p3, p4;
  w1_points(p1, p2, p3, p4, length);
  path.nktot = count(nk + 1LL);
  segment(path, p1, p2, nk, 1);  // along the guide, a mirror line of the supercell
  set_label(path, "xgam");
}

}  // namespace

void setup_path(Path& path, int jlattice, int jbasis, int jpath, int nk, const Length& length) {
  path.pathspan = 1.0;
  path.pathstart = 0.0;
  path.kpath[1] = 0.0;  // the path coordinate starts at zero at the first point
  path.DIR = {};        // empty unless a single segment along a mirror line sets it
  // A negative step count would sample a segment backwards from its first
  // index, in front of the path arrays.
  if (nk < 0) stop(" nk must not be negative");

  switch (jlattice) {
    case 1: square_path(path, jbasis, jpath, nk); break;
    case 2: triang_path(path, jpath, nk); break;
    case 4: waveguide_path(path, nk, length); break;
    default:
      throw std::logic_error("setup_path: no path for jlattice " + std::to_string(jlattice));
  }

  const int nktot = path.nktot;
  if (nktot > maxk) stop(" nktot>maxk");

  for (int i = 1; i <= nktot; ++i) {
    if (std::fabs(path.kx[i]) < tiny) path.kx[i] = path.kx[i] + tiny;
    if (std::fabs(path.ky[i]) < tiny) path.ky[i] = path.ky[i] + tiny;
    // Rescale by the unscaled total length; kpath[nktot] itself is rescaled
    // last, when i reaches it. With nk = 0 every coordinate stays 0.
    if (nk != 0) path.kpath[i] = path.kpath[i] / path.kpath[nktot] * path.pathspan + path.pathstart;
  }
}

}  // namespace lumband
