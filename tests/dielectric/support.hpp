#pragma once
// Shared fixtures of the dielectric tests: the lattices as the lattice set-up
// leaves them, a stop catcher, the coefficient functions called the way the
// fill calls them, plane-wave lists ordered by length, and the Fourier
// integral of a real-space dielectric function by quadrature.
#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "dielectric/coef_rods.hpp"
#include "dielectric/coef_waveguide.hpp"
#include "model/records.hpp"
#include "model/stop.hpp"

namespace lumband::test {

using std::numbers::pi;
constexpr double sqrt3 = 1.7320508075688772;

inline DirLattice square_lattice() { return {1.0, 0.0, 0.0, 1.0, 1.0}; }
inline DirLattice triangular_lattice() { return {1.0, 0.0, 0.5, 0.8660254037844386, 0.8660254037844386}; }
// Rectangular supercell of the waveguide: a2 = (0, sqrt(3) (alength3 + alength2)).
inline DirLattice waveguide_lattice(double alength2, double alength3) {
  const double ly = sqrt3 * (alength3 + alength2);
  return {1.0, 0.0, 0.0, ly, ly};
}

// The message of the Stop that f throws, or "" when it returns normally.
template <class F>
std::string stop_message(F&& f) {
  try {
    f();
  } catch (const Stop& s) {
    return s.message;
  }
  return "";
}

// One coefficient as the fill obtains it: the geometry checked and its
// filling fraction stored, then the coefficient at G. Each refusal of the
// geometry therefore shows whatever G is asked for.
using Coefficient = double (*)(double gx, double gy, const Length& length, Eps& eps, const DirLattice& dirlattice);
inline constexpr Coefficient ft11 = [](double gx, double gy, const Length& l, Eps& e, const DirLattice& d) {
  return lumband::ft11(prepare_ft11(l, e, d), gx, gy);
};
inline constexpr Coefficient ft12 = [](double gx, double gy, const Length& l, Eps& e, const DirLattice& d) {
  return lumband::ft12(prepare_ft12(l, e, d), gx, gy);
};
inline constexpr Coefficient ft13 = [](double gx, double gy, const Length& l, Eps& e, const DirLattice& d) {
  return lumband::ft13(prepare_ft13(l, e, d), gx, gy);
};
inline constexpr Coefficient ft22 = [](double gx, double gy, const Length& l, Eps& e, const DirLattice& d) {
  return lumband::ft22(prepare_ft22(l, e, d), gx, gy);
};
inline constexpr Coefficient ft99 = [](double gx, double gy, const Length& l, Eps& e, const DirLattice&) {
  return lumband::ft99(prepare_ft99(l, e), gx, gy);
};
inline constexpr Coefficient ft98 = [](double gx, double gy, const Length& l, Eps& e, const DirLattice&) {
  return lumband::ft98(prepare_ft98(l, e), gx, gy);
};
inline constexpr Coefficient ft40 = [](double gx, double gy, const Length& l, Eps& e, const DirLattice& d) {
  return lumband::ft40(prepare_ft40(l, e, d), gx, gy);
};
inline constexpr Coefficient ft41 = [](double gx, double gy, const Length& l, Eps& e, const DirLattice& d) {
  return lumband::ft41(prepare_ft41(l, e, d), gx, gy);
};

// The first npw vectors c1 b1 + c2 b2 of the reciprocal lattice, ordered by
// length (ties in generation order; the tests do not depend on them).
// oned: only multiples of b1, as for the stripe geometries.
struct PlaneWaves {
  std::vector<double> gx, gy;
};
inline PlaneWaves plane_waves(const DirLattice& d, int npw, bool oned = false) {
  const double t = (pi + pi) / d.ucarea;
  const double b1x = t * d.a2y, b1y = -(t * d.a2x), b2x = -(t * d.a1y), b2y = t * d.a1x;
  const int m1 = 40, m2 = oned ? 0 : 40;
  struct G {
    double x, y, len;
  };
  std::vector<G> all;
  for (int c1 = -m1; c1 <= m1; ++c1)
    for (int c2 = -m2; c2 <= m2; ++c2) {
      const double x = c1 * b1x + c2 * b2x, y = c1 * b1y + c2 * b2y;
      all.push_back({x, y, std::sqrt(x * x + y * y)});
    }
  std::stable_sort(all.begin(), all.end(), [](const G& a, const G& b) { return a.len < b.len; });
  PlaneWaves pw;
  for (int i = 0; i < npw; ++i) {
    pw.gx.push_back(all[i].x);
    pw.gy.push_back(all[i].y);
  }
  return pw;
}

// A dielectric function eps(x, y) sampled at the midpoints of an nu x nv grid
// over the cell spanned by a1 and a2. The Fourier coefficient
// (1/A) integral eps(r) exp(-i G.r) d^2r is the grid mean of eps times the
// phase, which factorises along the two cell directions.
class SampledCell {
 public:
  SampledCell(const DirLattice& d, int nu, int nv, const std::function<double(double, double)>& eps)
      : d_(d), nu_(nu), nv_(nv), e_(static_cast<size_t>(nu) * nv) {
    for (int iv = 0; iv < nv; ++iv)
      for (int iu = 0; iu < nu; ++iu) {
        const double u = (iu + 0.5) / nu, v = (iv + 0.5) / nv;
        e_[static_cast<size_t>(iv) * nu + iu] = eps(u * d.a1x + v * d.a2x, u * d.a1y + v * d.a2y);
      }
  }
  std::complex<double> coefficient(double gx, double gy) const {
    const double ga1 = gx * d_.a1x + gy * d_.a1y, ga2 = gx * d_.a2x + gy * d_.a2y;
    std::vector<std::complex<double>> pu(nu_);
    for (int iu = 0; iu < nu_; ++iu) pu[iu] = std::polar(1.0, -ga1 * (iu + 0.5) / nu_);
    std::complex<double> sum = 0.0;
    for (int iv = 0; iv < nv_; ++iv) {
      std::complex<double> row = 0.0;
      const double* e = &e_[static_cast<size_t>(iv) * nu_];
      for (int iu = 0; iu < nu_; ++iu) row += e[iu] * pu[iu];
      sum += row * std::polar(1.0, -ga2 * (iv + 0.5) / nv_);
    }
    return sum / (static_cast<double>(nu_) * nv_);
  }

 private:
  DirLattice d_;
  int nu_, nv_;
  std::vector<double> e_;
};

// True when (x, y) lies within radius r of a point c + i t1 + j t2 of the
// lattice of discs through c spanned by t1, t2 (any integers i, j).
inline bool in_disc_lattice(double x, double y, double cx, double cy, double t1x, double t1y, double t2x,
                            double t2y, double r) {
  const double dx = x - cx, dy = y - cy;
  const double det = t1x * t2y - t1y * t2x;
  const double u = std::round((dx * t2y - dy * t2x) / det), v = std::round((t1x * dy - t1y * dx) / det);
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j) {
      const double ex = dx - (u + i) * t1x - (v + j) * t2x, ey = dy - (u + i) * t1y - (v + j) * t2y;
      if (ex * ex + ey * ey <= r * r) return true;
    }
  return false;
}

}  // namespace lumband::test
