#include "eigenproblem/band_loop.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "eigenproblem/defham.hpp"
#include "linalg/eigen.hpp"
#include "output/derived.hpp"

namespace lumband {

namespace {
constexpr double pi = 3.141592653589793;
}

BandScratch::Worker::Worker() : w(maxham), fv1(maxham), fv2(maxham) {}

BandScratch::BandScratch(int threads) : kmod(maxk + 1), klight(maxk + 1), points_(maxk + 1), selected_freq_(maxham) {
  if (threads < 1) threads = 1;
  for (int t = 0; t < threads; ++t) workers_.push_back(std::make_unique<Worker>());
  if (threads > 1) pool_ = std::make_unique<PointPool>(threads);
}

BandScratch::~BandScratch() = default;

double band_frequency(double w, double factor) {
  // An eigenvalue is (omega a / c)^2, lengths in units of the lattice
  // constant a, so sqrt(w)/(2 pi) is the normalised frequency omega a/(2 pi c).
  // A slightly negative eigenvalue is the rounding of a zero frequency; a
  // clearly negative one (or a NaN) is flagged with -99.
  if (w >= 0) return std::sqrt(w) / 2.0 / pi * factor;
  if (w > -1e-8) return 0.0;
  return -99.0;
}

void band_loop_kz(ModelState& st, const Path& path, double kz, BandScratch& s, Files& files,
                  const SelectedPointHook& at_selected_point) {
  static const Format progress("(1x,i3,2x,f12.6,2x,f12.6,2x,i4)");
  Deck& d = st.deck;
  const double factor = d.factor;
  const bool split = (d.jparxy == 0 || d.jparxy == 1) && (d.jparkz == 0 || d.jparkz == 1);
  const int nktot = path.nktot;  // taken once at the start of the kz step
  if (nktot < 1) return;

  // The partners, T and the positions of the splitting depend on the path
  // only; a label or a plane-wave set it refuses stops the run at the first
  // point, before anything of that point is written.
  if (split && !s.basis_ready_) {
    mirror_basis(d.npw, d.jlattice, d.jparxy, d.jparkz, path.DIR.data(), st.gx.data(), st.gy.data(),
                 s.basis_, st.matrix_view(), st.iarray.data());
    s.basis_ready_ = true;
  }

  // One point, on any thread: everything it computes goes to its own slot,
  // its worker's scratch, and (at iksel only) the eigenvectors of the state.
  auto solve = [&](int ik, int worker) {
    BandScratch::Point& pt = s.points_[ik];
    BandScratch::Worker& wk = *s.workers_[worker];
    pt.error = nullptr;
    pt.report.clear();
    pt.ierr = 0;
    pt.nkeep = 0;
    try {
      if (!wk.h) {
        if (worker == 0) {
          wk.h = st.h.data();
        } else {
          wk.own_h = std::make_unique<Capacity<double>>(static_cast<std::size_t>(ldh) * maxham);
          wk.h = wk.own_h->data();
        }
      }
      const MatView h{wk.h, ldh};
      const double qx = path.kx[ik], qy = path.ky[ik];
      s.kmod[ik] = std::sqrt(qx * qx + qy * qy);
      s.klight[ik] = s.kmod[ik] / 2.0 / pi * factor;

      defham(qx, qy, kz, d.jparxy, h, d.npw, st.ftinv_view(), st.gx.data(), st.gy.data());
      int nham = d.nhamfull;
      if (split) {
        if (!wk.split_work) wk.split_work = std::make_unique<Capacity<double>>(static_cast<std::size_t>(ldft) * maxpw);
        decouple_apply(s.basis_, h, nham, st.matrix_view(), st.iarray.data(), {wk.split_work->data(), ldft});
      }
      pt.nham = nham;
      if (nham == 0) return;  // an empty mirror block: nothing to solve here

      checksym(h, ldh, nham, pt.report);
      // Eigenvectors serve only the field maps of the selected point.
      const bool vectors = d.jeigenv == 1 && ik == d.iksel;
      rs(ldh, nham, h.p, wk.w.data(), vectors ? 1 : 0, st.eigenv.data(), wk.fv1.data(), wk.fv2.data(),
         pt.ierr);
      if (vectors && split)
        restore(st.eigenv_view(), nham, d.nhamfull, st.iarray.data(), st.matrix_view(), st.restore_work_view());

      pt.nkeep = nham < maxbands ? nham : maxbands;
      pt.bands.resize(maxbands);
      for (int j = 1; j <= pt.nkeep; ++j) pt.bands[j - 1] = band_frequency(wk.w[j - 1], factor);
      if (vectors)
        for (int j = 1; j <= nham; ++j) s.selected_freq_[j - 1] = band_frequency(wk.w[j - 1], factor);
    } catch (...) {
      pt.error = std::current_exception();
    }
  };

  // The records of one point, in path order on the calling thread.
  auto emit = [&](int ik) {
    BandScratch::Point& pt = s.points_[ik];
    if (pt.error) std::rethrow_exception(pt.error);
    d.nham = pt.nham;
    files.record(console, progress, {ik, path.kx[ik], path.ky[ik], d.nham});
    if (d.nham == 0) return;  // the row keeps its previous contents, no light line
    if (!pt.report.empty()) files.write(console, pt.report);
    if (pt.ierr != 0) {
      // The eigenvalues from index ierr on are not valid; the run goes on,
      // but the band table of this point must not pass silently.
      files.flush_all();
      std::fprintf(stderr, " warning: eigensolver did not converge at path point %d, kz= %.17g (ierr= %d)\n",
                   ik, kz, pt.ierr);
    }
    for (int j = 1; j <= pt.nkeep; ++j) st.band(ik, j) = pt.bands[j - 1];
    for (int j = pt.nkeep + 1; j <= maxbands; ++j) st.band(ik, j) = 0.0;
    write_light_line(files, path.kpath[ik], s.klight[ik]);
    if (d.jeigenv == 1 && ik == d.iksel && at_selected_point) at_selected_point(ik, kz, s.selected_freq_.data());
  };

  if (!s.pool_) {
    for (int ik = 1; ik <= nktot; ++ik) {
      solve(ik, 0);
      emit(ik);
    }
    return;
  }
  const PointPool::Task task = solve;
  s.pool_->start(task, nktot);
  try {
    for (int ik = 1; ik <= nktot; ++ik) {
      s.pool_->wait_for(ik);
      emit(ik);
    }
  } catch (...) {
    // No thread may still be working on this kz value when the stop leaves.
    s.pool_->cancel_and_wait();
    throw;
  }
  s.pool_->wait_all();
}

}  // namespace lumband
