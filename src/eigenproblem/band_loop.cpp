#include "eigenproblem/band_loop.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "eigenproblem/defham.hpp"
#include "linalg/blas_room.hpp"
#include "linalg/eigen.hpp"
#include "model/interrupt.hpp"
#include "results/point_records.hpp"

namespace lumband {

namespace {

// The optimised BLAS takes its packing buffers (17 MB a thread with BLIS) from the
// heap at a thread's first large product, and ends the process when it
// cannot get them. So each worker holds that much and more of its own from
// its start, and hands it back just before its first product: a run short of
// memory stops through the funnel when the worker starts, and the BLAS then
// finds the room the worker has just freed.

}  // namespace

BandScratch::Worker::Worker(int nham)
    : w(nham), fv1(nham), fv2(nham), blas_reserve(nham >= rs_blas_from ? new char[blas_buffer_bytes] : nullptr) {}

BandScratch::BandScratch(int threads)
    : kmod(maxk + 1), klight(maxk + 1), points_(maxk + 1), threads_(threads < 1 ? 1 : threads) {
  // Each worker gets its scratch when it first solves a point.
  workers_.resize(threads_);
}

BandScratch::~BandScratch() = default;

double band_frequency(double w, double factor) {
  // An eigenvalue is (omega a / c)^2, lengths in units of the lattice
  // constant a, so sqrt(w)/(2 pi) is the normalised frequency omega a/(2 pi c).
  // A slightly negative eigenvalue is the rounding of a zero frequency; a
  // clearly negative one (or a NaN) is flagged with -99.
  if (w >= 0) return std::sqrt(w) / 2.0 / std::numbers::pi * factor;
  if (w > -1e-8) return 0.0;
  return -99.0;
}

int band_loop_kz(ModelState& st, const Path& path, double kz, BandScratch& s, Files& files) {
  const Deck& d = st.deck;
  const double factor = d.factor;
  const bool split = (d.jparxy == 0 || d.jparxy == 1) && (d.jparkz == 0 || d.jparkz == 1);
  const int nktot = path.nktot;  // taken once at the start of the kz step
  if (nktot < 1) return 0;
  if (d.jeigenv == 1 && !s.maps_) s.maps_ = std::make_unique<FieldMapScratch>(d.npw);

  // The partners, T and the positions of the splitting depend on the path
  // only; a mirror line or a plane-wave set it refuses stops the run at the first
  // point, before anything of that point is written.
  if (split && !s.basis_ready_) {
    mirror_basis(d.npw, d.jlattice, d.jparxy, d.jparkz, path.mirror, st.gx.data(), st.gy.data(),
                 s.basis_, st.matrix_view(), st.iarray.data());
    if (!mirror_is_symmetry(s.basis_, st.ft_view()))
      stop(" from DECOUPLE: the mirror line of the path is not a symmetry of the cell");
    s.basis_ready_ = true;
  }

  // One point, on any thread: everything it computes goes to its own slot,
  // its worker's scratch, and (at iksel only) the eigenvectors of the state.
  auto solve = [&](int ik, int worker) {
    BandScratch::Point& pt = s.points_[ik];
    pt.error = nullptr;
    pt.report.clear();
    pt.ierr = 0;
    pt.nkeep = 0;
    try {
      if (!s.workers_[worker]) s.workers_[worker] = std::make_unique<BandScratch::Worker>(d.nhamfull);
      BandScratch::Worker& wk = *s.workers_[worker];
      if (!wk.h) {
        if (worker == 0) {
          wk.h = st.h.data();
        } else {
          // The order of the problem and no more: scratch grows with the deck, not with the capacities.
          wk.own_h = std::make_unique<Capacity<double>>(static_cast<std::size_t>(st.h_ld) * d.nhamfull);
          wk.h = wk.own_h->data();
        }
      }
      const MatView h{wk.h, st.h_ld};
      const double qx = path.kx[ik], qy = path.ky[ik];
      s.kmod[ik] = std::sqrt(qx * qx + qy * qy);
      s.klight[ik] = s.kmod[ik] / 2.0 / std::numbers::pi * factor;

      if (st.normal_rule)
        defham_normal(qx, qy, kz, d.jparxy, h, d.npw, st.ftinv_view(), st.eta_view(), st.gx.data(), st.gy.data());
      else
        defham(qx, qy, kz, d.jparxy, h, d.npw, st.ftinv_view(), st.gx.data(), st.gy.data());
      int nham = d.nhamfull;
      if (split) {
        if (!wk.split_work)
          wk.split_work = std::make_unique<Capacity<double>>(static_cast<std::size_t>(st.ft_ld) * d.npw);
        decouple_apply(s.basis_, h, nham, st.matrix_view(), st.iarray.data(), {wk.split_work->data(), st.ft_ld});
      }
      pt.nham = nham;
      if (nham == 0) return;  // an empty mirror block: nothing to solve here

      checksym(h, st.h_ld, nham, pt.report);
      // Eigenvectors serve only the field maps of the selected point.
      const bool vectors = d.jeigenv == 1 && ik == d.iksel;
      wk.blas_reserve.reset();  // the room of the BLAS's buffers, from here on its own
      rs(st.h_ld, nham, h.p, wk.w.data(), vectors ? 1 : 0, st.eigenv.data(), wk.fv1.data(), wk.fv2.data(),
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
  int nham_last = 0;
  auto emit = [&](int ik) {
    check_interrupt();
    BandScratch::Point& pt = s.points_[ik];
    if (pt.error) std::rethrow_exception(pt.error);
    nham_last = pt.nham;
    // An empty mirror block leaves the row as it was.
    if (pt.nham != 0) {
      for (int j = 1; j <= pt.nkeep; ++j) st.band(ik, j) = pt.bands[j - 1];
      for (int j = pt.nkeep + 1; j <= maxbands; ++j) st.band(ik, j) = 0.0;
    }
    PointRecord rec;
    rec.ik = ik;
    rec.kx = path.kx[ik];
    rec.ky = path.ky[ik];
    rec.kz = kz;
    rec.kpath = path.kpath[ik];
    rec.klight = s.klight[ik];
    rec.nham = pt.nham;
    rec.ierr = pt.ierr;
    rec.report = &pt.report;
    if (d.jeigenv == 1 && ik == d.iksel) rec.selected_freq = s.selected_freq_.data();
    write_point_records(files, st, rec, s.maps_.get());
  };

  if (d.jeigenv == 1 && s.selected_freq_.size() < static_cast<std::size_t>(d.nhamfull))
    s.selected_freq_.resize(d.nhamfull);
  // One point, or one thread: every point on the calling thread, no pool.
  if (s.threads_ == 1 || nktot == 1) {
    for (int ik = 1; ik <= nktot; ++ik) {
      solve(ik, 0);
      emit(ik);
    }
    return nham_last;
  }
  if (!s.pool_) s.pool_ = std::make_unique<PointPool>(s.threads_);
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
  return nham_last;
}

}  // namespace lumband
