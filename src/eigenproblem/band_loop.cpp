#include "eigenproblem/band_loop.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "eigenproblem/defham.hpp"
#include "linalg/blas_room.hpp"
#include "linalg/eigen.hpp"
#include "model/interrupt.hpp"
#include "model/progress.hpp"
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

BandScratch::BandScratch(RunPool* pool) : pool_(pool) {
  // Each worker gets its scratch when it first solves a point.
  workers_.resize(static_cast<std::size_t>(pool && pool->max_threads() > 1 ? pool->max_threads() : 1));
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

BandSweep::BandSweep(ModelState& st, const Path& path, BandScratch& s)
    : st_(st), path_(path), s_(s), nktot_(path.nktot) {
  const Deck& d = st.deck;
  split_ = (d.jparxy == 0 || d.jparxy == 1) && (d.jparkz == 0 || d.jparkz == 1);
  count_ = nktot_ < 1 ? 0 : nktot_ * (d.nkz + 1);
  if (count_ == 0) return;
  if (d.jeigenv == 1 && !s.maps_) s.maps_ = std::make_unique<FieldMapScratch>(d.npw);
  if (d.jeigenv == 1 && s.selected_freq_.size() < static_cast<std::size_t>(d.nhamfull))
    s.selected_freq_.resize(static_cast<std::size_t>(d.nhamfull));

  // The partners, T and the positions of the splitting depend on the path
  // only; a mirror line or a plane-wave set it refuses stops the run at the first
  // point, before anything of that point is written.
  if (split_ && !s.basis_ready_) {
    mirror_basis(d.npw, d.jlattice, d.jparxy, d.jparkz, path.mirror, st.gx.data(), st.gy.data(), s.basis_,
                 st.matrix_view(), st.iarray.data());
    if (!mirror_is_symmetry(s.basis_, st.ft_view()))
      stop(" from DECOUPLE: the mirror line of the path is not a symmetry of the cell");
    s.basis_ready_ = true;
  }
  // |k| and the light line of each path point, the same for every kz value.
  s.kmod_.assign(static_cast<std::size_t>(nktot_) + 1, 0.0);
  s.klight_.assign(static_cast<std::size_t>(nktot_) + 1, 0.0);
  for (int ik = 1; ik <= nktot_; ++ik) {
    const double qx = path.kx[ik], qy = path.ky[ik];
    s.kmod_[ik] = std::sqrt(qx * qx + qy * qy);
    s.klight_[ik] = s.kmod_[ik] / 2.0 / std::numbers::pi * d.factor;
  }

  // One thread, or one point: every point on the calling thread, in turn.
  RunPool* pool = s.pool_;
  pooled_ = pool && pool->max_threads() > 1 && count_ > 1;
  // A few points in hand per thread keep every thread busy while the caller
  // writes; the ring of slots holds just those.
  window_ = pooled_ ? std::min(count_, 4 * pool->max_threads() + 16) : 1;
  if (s.slots_.size() < static_cast<std::size_t>(window_)) s.slots_.resize(static_cast<std::size_t>(window_));
  if (pooled_) {
    task_ = [this](int g, int worker) { solve(g, worker); };
    pool->start(task_, count_, window_);
  }
}

BandSweep::~BandSweep() {
  // No thread may still be working on this pass when a stop leaves.
  if (pooled_) s_.pool_->cancel_and_wait();
}

void BandSweep::solve(int g, int worker) {
  const Deck& d = st_.deck;
  const int ik = ik_of(g);
  const double kz = st_.kzval[ikz_of(g)];
  BandScratch::Point& pt = slot(g);
  pt.error = nullptr;
  pt.report.clear();
  pt.ierr = 0;
  pt.nkeep = 0;
  pt.nham = 0;
  try {
    // Eigenvectors serve only the field maps of the selected point.
    const bool vectors = d.jeigenv == 1 && ik == d.iksel;
    // The selected point of every kz value writes the same eigenvector
    // storage of the state: it waits until the one of the kz value before
    // has been written out.
    if (vectors && pooled_ && g > nktot_ && !s_.pool_->wait_released(g - nktot_)) return;
    auto& wp = s_.workers_[static_cast<std::size_t>(worker)];
    if (!wp) wp = std::make_unique<BandScratch::Worker>(d.nhamfull);
    BandScratch::Worker& wk = *wp;
    if (!wk.h) {
      if (worker == 0) {
        wk.h = st_.h.data();
      } else {
        // The order of the problem and no more: scratch grows with the deck, not with the capacities.
        wk.own_h = std::make_unique<Capacity<double>>(static_cast<std::size_t>(st_.h_ld) * d.nhamfull);
        wk.h = wk.own_h->data();
      }
    }
    const MatView h{wk.h, st_.h_ld};
    const double qx = path_.kx[ik], qy = path_.ky[ik];
    if (st_.normal_rule)
      defham_normal(qx, qy, kz, d.jparxy, h, d.npw, st_.ftinv_view(), st_.eta_view(), st_.gx.data(), st_.gy.data());
    else
      defham(qx, qy, kz, d.jparxy, h, d.npw, st_.ftinv_view(), st_.gx.data(), st_.gy.data());
    int nham = d.nhamfull;
    if (split_) {
      if (!wk.split_work)
        wk.split_work = std::make_unique<Capacity<double>>(static_cast<std::size_t>(st_.ft_ld) * d.npw);
      decouple_apply(s_.basis_, h, nham, st_.matrix_view(), st_.iarray.data(), {wk.split_work->data(), st_.ft_ld});
    }
    pt.nham = nham;
    if (nham == 0) return;  // an empty mirror block: nothing to solve here

    checksym(h, st_.h_ld, nham, pt.report);
    wk.blas_reserve.reset();  // the room of the BLAS's buffers, from here on its own
    rs(st_.h_ld, nham, h.p, wk.w.data(), vectors ? 1 : 0, st_.eigenv.data(), wk.fv1.data(), wk.fv2.data(), pt.ierr);
    if (vectors && split_)
      restore(st_.eigenv_view(), nham, d.nhamfull, st_.iarray.data(), st_.matrix_view(), st_.restore_work_view());

    pt.nkeep = nham < maxbands ? nham : maxbands;
    pt.bands.resize(maxbands);
    for (int j = 1; j <= pt.nkeep; ++j) pt.bands[j - 1] = band_frequency(wk.w[j - 1], d.factor);
    if (vectors)
      for (int j = 1; j <= nham; ++j) s_.selected_freq_[j - 1] = band_frequency(wk.w[j - 1], d.factor);
  } catch (...) {
    pt.error = std::current_exception();
  }
}

void BandSweep::emit(int g, Files& files) {
  check_interrupt();
  const Deck& d = st_.deck;
  const int ik = ik_of(g);
  BandScratch::Point& pt = slot(g);
  if (pt.error) std::rethrow_exception(pt.error);
  nham_last_ = pt.nham;
  // An empty mirror block leaves the row as it was.
  if (pt.nham != 0) {
    for (int j = 1; j <= pt.nkeep; ++j) st_.band(ik, j) = pt.bands[j - 1];
    for (int j = pt.nkeep + 1; j <= maxbands; ++j) st_.band(ik, j) = 0.0;
  }
  PointRecord rec;
  rec.ik = ik;
  rec.kx = path_.kx[ik];
  rec.ky = path_.ky[ik];
  rec.kz = st_.kzval[ikz_of(g)];
  rec.kpath = path_.kpath[ik];
  rec.klight = s_.klight_[ik];
  rec.nham = pt.nham;
  rec.ierr = pt.ierr;
  rec.report = &pt.report;
  if (d.jeigenv == 1 && ik == d.iksel) rec.selected_freq = s_.selected_freq_.data();
  write_point_records(files, st_, rec, s_.maps_.get());
}

int BandSweep::emit_kz(int ikz, Files& files) {
  nham_last_ = 0;
  if (count_ == 0) return 0;
  for (int ik = 1; ik <= nktot_; ++ik) {
    const int g = ikz * nktot_ + ik;
    if (pooled_) {
      s_.pool_->wait_for(g);
    } else {
      solve(g, 0);
    }
    emit(g, files);
    progress_point(ikz, st_.deck.nkz, ik, nktot_);
    emitted_ = g;
    if (pooled_) s_.pool_->release(g);
  }
  if (pooled_ && emitted_ == count_) s_.pool_->wait_all();
  return nham_last_;
}

}  // namespace lumband
