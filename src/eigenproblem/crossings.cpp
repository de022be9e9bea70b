#include "eigenproblem/crossings.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "eigenproblem/band_loop.hpp"
#include "eigenproblem/decouple.hpp"
#include "linalg/eigen.hpp"
#include "model/interrupt.hpp"

namespace lumband {

namespace {

// The accuracy asked of a crossing's k, radians per a, and the most steps
// a crossing takes: bisection alone halves a bracket of the length of a
// path step (at most the zone's width, ~2 pi) to 1e-10 in 36 steps.
constexpr double k_accuracy = 1e-10;
constexpr int max_steps = 100;

}  // namespace

PointSolver::PointSolver(ModelState& st, MirrorLine mirror)
    : st_(st),
      h_(static_cast<std::size_t>(st.h_ld) * static_cast<std::size_t>(st.deck.nhamfull)),
      z_(static_cast<std::size_t>(st.h_ld) * static_cast<std::size_t>(st.deck.nhamfull)),
      split_work_(1),
      w_(static_cast<std::size_t>(st.deck.nhamfull)),
      fv1_(w_.size()),
      fv2_(w_.size()),
      waves_(static_cast<std::size_t>(st.deck.npw) + 1) {
  const Deck& d = st.deck;
  split_ = (d.jparxy == 0 || d.jparxy == 1) && (d.jparkz == 0 || d.jparkz == 1);
  if (split_) {
    // The same basis the band loop made for this path.
    mirror_basis(d.npw, st.cell_run ? any_lattice : d.jlattice, d.jparxy, d.jparkz, mirror, st.gx.data(),
                 st.gy.data(), basis_, st.matrix_view(), st.iarray.data());
    split_work_ = Capacity<double>(static_cast<std::size_t>(st.ft_ld) * static_cast<std::size_t>(d.npw));
  }
}

int PointSolver::solve(double qx, double qy, double kz, Direction t) {
  const Deck& d = st_.deck;
  const MatView h{h_.data(), st_.h_ld};
  if (st_.normal_rule)
    defham_normal(qx, qy, kz, d.jparxy, h, d.npw, st_.ftinv_view(), st_.eta_view(), st_.gx.data(), st_.gy.data(),
                  waves_);
  else
    defham(qx, qy, kz, d.jparxy, h, d.npw, st_.ftinv_view(), st_.gx.data(), st_.gy.data(), waves_);
  int n = d.nhamfull;
  if (split_) decouple_apply(basis_, h, n, st_.matrix_view(), st_.iarray.data(), {split_work_.data(), st_.ft_ld});
  if (n == 0) return 0;
  int ierr = 0;
  rs(st_.h_ld, n, h.p, w_.data(), 1, z_.data(), fv1_.data(), fv2_.data(), ierr);
  const int pair = st_.pair_factor;
  const int nkeep = std::min(n / pair, maxbands);
  const MatView z{z_.data(), st_.h_ld};
  if (split_) {
    const int m = velocity_columns(w_.data(), n, pair, nkeep);
    const std::size_t size = static_cast<std::size_t>(st_.h_ld) * static_cast<std::size_t>(m > 0 ? m : 1);
    if (restore_work_.size() < size) restore_work_.resize(size);
    restore_columns(z, n, m, d.nhamfull, st_.iarray.data(), st_.matrix_view(), {restore_work_.data(), st_.h_ld});
  }
  f_.assign(static_cast<std::size_t>(nkeep), 0.0);
  vx_.assign(f_.size(), 0.0);
  vy_.assign(f_.size(), 0.0);
  const InPlaneEta eta = st_.eta_view();
  const VelocityProblem pb{d.jparxy, d.npw, st_.ftinv_view(), st_.normal_rule ? &eta : nullptr, waves_};
  group_velocities(pb, w_.data(), z, n, pair, nkeep, t, vx_.data(), vy_.data(), velocity_);
  const double zero = zero_mode_bound(w_.data(), n);
  for (int j = 0; j < nkeep; ++j) f_[j] = band_frequency(w_[static_cast<std::size_t>(j * pair)], d.factor, zero);
  return nkeep;
}

std::vector<Crossing> crossings_at(ModelState& st, const Path& path, int ikz, double F, PointSolver& solver) {
  std::vector<Crossing> out;
  const int n = path.nktot;
  if (n < 2) return out;
  const double kz = st.kzval[ikz];
  // The segment's direction, and its length for the accuracy in k.
  const double ex = path.kx[n] - path.kx[1], ey = path.ky[n] - path.ky[1];
  const double len = std::hypot(ex, ey);
  if (len == 0.0) return out;
  const Direction t{ex / len, ey / len};
  const double factor = st.deck.factor;
  const int nbands = std::min(st.deck.nhamfull / st.pair_factor, maxbands);
  for (int j = 1; j <= nbands; ++j) {
    for (int ik = 1; ik <= n; ++ik) {
      const double g0 = st.band_store(ik, j, ikz) - F;
      // A point on F itself is the crossing; the interval after it starts
      // beyond it.
      if (g0 == 0.0) {
        solver.solve(path.kx[ik], path.ky[ik], kz, t);
        out.push_back({j, path.kx[ik], path.ky[ik], F, solver.vx()[j - 1], solver.vy()[j - 1]});
        continue;
      }
      if (ik == n) break;
      const double g1 = st.band_store(ik + 1, j, ikz) - F;
      if (g1 == 0.0 || (g0 < 0.0) == (g1 < 0.0)) continue;
      check_interrupt();
      // k(s) = k_ik + s (k_ik+1 - k_ik), s in [lo, hi] with g(lo), g(hi) of
      // the signs of g0, g1.
      const double dx = path.kx[ik + 1] - path.kx[ik], dy = path.ky[ik + 1] - path.ky[ik];
      const double step = std::hypot(dx, dy);
      double lo = 0.0, hi = 1.0, s = g0 / (g0 - g1);  // the secant through the two points
      Crossing c{j, 0.0, 0.0, 0.0, 0.0, 0.0};
      auto at = [&](double u) {
        const double qx = path.kx[ik] + u * dx, qy = path.ky[ik] + u * dy;
        const bool has = solver.solve(qx, qy, kz, t) >= j;
        if (has) c = {j, qx, qy, solver.f()[j - 1], solver.vx()[j - 1], solver.vy()[j - 1]};
        return has;
      };
      for (int it = 0; it < max_steps && at(s); ++it) {
        const double g = c.f - F;
        if (g == 0.0) break;
        ((g < 0.0) == (g0 < 0.0) ? lo : hi) = s;
        // dg/ds = grad f . dk/ds, with grad f = factor v / (2 pi).
        const double slope = factor * (c.vx * dx + c.vy * dy) / (2.0 * std::numbers::pi);
        double next = slope != 0.0 ? s - g / slope : 0.5 * (lo + hi);
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);  // Newton left the bracket
        const bool done = std::fabs(next - s) * step < k_accuracy || (hi - lo) * step < k_accuracy;
        s = next;
        if (done) {
          at(s);
          break;
        }
      }
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace lumband
