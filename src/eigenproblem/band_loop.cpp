#include "eigenproblem/band_loop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <stdexcept>
#include <string>

#include "eigenproblem/defham.hpp"
#include "linalg/blas_room.hpp"
#include "linalg/eigen.hpp"
#include "model/interrupt.hpp"
#include "model/job_plan.hpp"
#include "model/point_wire.hpp"
#include "model/progress.hpp"
#include "model/threads.hpp"
#include "results/point_records.hpp"

namespace lumband {

double point_us(int n) {
  const double x = n;
  return 5.2e-5 * x * x * x + 0.025 * x * x;
}

namespace {

// The caller's part of each point (its records, the progress line) takes
// some 4 us.
constexpr double emit_us = 4.0;

// The plan of a pass, or the one LUMBAND_JOB_PLAN="THREADS,CHUNK" asks for:
// tests compare the records of small decks on many threads, which the cost
// alone would solve on one.
JobPlan band_loop_plan(int n, int count, int max_threads, int cores, bool& forced) {
  forced = false;
  if (const char* s = std::getenv("LUMBAND_JOB_PLAN")) {
    int t = 0, c = 0;
    if (std::sscanf(s, "%d,%d", &t, &c) == 2 && t >= 1 && c >= 1) {
      JobPlan p;
      p.threads = std::min({t, max_threads, count});
      p.chunk = c;
      p.window = std::min(count, 4 * p.threads * c + 16);
      forced = true;
      if (p.threads > 1) return p;
      return JobPlan{};
    }
  }
  return plan_job(point_us(n), emit_us, count, max_threads, cores);
}

}  // namespace

BandScratch::Worker::Worker(int nham, int npw)
    : w(nham), fv1(nham), fv2(nham), waves(static_cast<std::size_t>(npw) + 1) {}

BandScratch::Worker& BandSweep::worker_scratch(int worker) {
  const Deck& d = st_.deck;
  auto& wp = s_.workers_[static_cast<std::size_t>(worker)];
  if (!wp) wp = std::make_unique<BandScratch::Worker>(d.nhamfull, d.npw);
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
  // --group-velocity: the eigenvectors of every point, of the order of the problem.
  if (st_.group_velocity && !wk.z)
    wk.z = std::make_unique<Capacity<double>>(static_cast<std::size_t>(st_.h_ld) * d.nhamfull);
  return wk;
}

BandScratch::BandScratch(RunPool* pool) : pool_(pool) {
  // Each worker gets its scratch when a pass first needs it (worker_scratch).
  workers_.resize(static_cast<std::size_t>(pool && pool->max_threads() > 1 ? pool->max_threads() : 1));
}

BandScratch::~BandScratch() = default;

double zero_mode_bound(const double* w, int n) {
  double norm = 0.0;
  for (int j = 0; j < n; ++j) norm = std::max(norm, std::fabs(w[j]));
  return zero_mode_rounding * n * std::numeric_limits<double>::epsilon() * norm;
}

double band_frequency(double w, double factor, double zero_bound) {
  // An eigenvalue is (omega a / c)^2, lengths in units of the lattice
  // constant a, so sqrt(w)/(2 pi) is the normalised frequency omega a/(2 pi c).
  // One within the rounding of zero is a zero mode (k + G = 0); a slightly
  // negative one is too, and a clearly negative one (or a NaN) is flagged
  // with -99.
  if (std::fabs(w) <= zero_bound) return 0.0;
  if (w >= 0) return std::sqrt(w) / 2.0 / std::numbers::pi * factor;
  if (w > -1e-8) return 0.0;
  return -99.0;
}

BandSweep::BandSweep(ModelState& st, const Path& path, BandScratch& s, Ranks& ranks)
    : st_(st),
      path_(path),
      s_(s),
      nktot_(path.nktot),
      ranks_(ranks),
      rank_(ranks.rank()),
      nranks_(ranks.size()),
      executor_(s.pool_) {
  const Deck& d = st.deck;
  split_ = (d.jparxy == 0 || d.jparxy == 1) && (d.jparkz == 0 || d.jparkz == 1);
  count_ = nktot_ < 1 ? 0 : nktot_ * (d.nkz + 1);
  if (count_ == 0) return;
  count_own_ = count_ > rank_ ? (count_ - 1 - rank_) / nranks_ + 1 : 0;
  if (d.jeigenv == 1 && !s.maps_) {
    s.maps_ = std::make_unique<FieldMapScratch>(d.npw);
    s.maps_->keep = s.keep_maps_;
  }
  if (d.jeigenv == 1 && s.selected_freq_.size() < static_cast<std::size_t>(d.nhamfull))
    s.selected_freq_.resize(static_cast<std::size_t>(d.nhamfull));

  // The partners, T and the positions of the splitting depend on the path
  // only; a mirror line or a plane-wave set it refuses stops the run at the first
  // point, before anything of that point is written.
  if (split_ && !s.basis_ready_) {
    mirror_basis(d.npw, st.cell_run ? any_lattice : d.jlattice, d.jparxy, d.jparkz, path.mirror, st.gx.data(),
                 st.gy.data(), s.basis_,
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
  if (st.group_velocity) {
    s.direction_.assign(static_cast<std::size_t>(nktot_) + 1, Direction{});
    for (int ik = 1; ik <= nktot_; ++ik) s.direction_[ik] = path_direction(path, ik);
  }

  // The threads of the pass, and the points a thread claims at once, from
  // what a point costs: a pass of cheap points on every core would spend its
  // time waking threads for the caller's ordered writing. One thread, or one
  // own point: every own point on the calling thread, in turn.
  // More threads than the cores the run may use only take turns on them.
  RunPool* pool = s.pool_;
  const int cores = usable_cores();
  const int max_threads = pool ? std::min(pool->max_threads(), cores) : 1;
  // (a split path solves a mirror block of about half the order)
  const int order = split_ ? (d.nhamfull + 1) / 2 : d.nhamfull;
  bool forced = false;
  JobPlan plan = band_loop_plan(order, count_own_, max_threads, cores, forced);
  // The points of a supercell: each worker holds a matrix of its own (512
  // MB at order 8000), so no more workers than half the memory holds; and a
  // pass of fewer points than the cores is faster one point at a time, its
  // reduction on every thread (bench/eigenproblem/README.md).
  if (!forced && order >= rs_cut_from && max_threads > 1) {
    const std::size_t matrix_bytes = sizeof(double) * static_cast<std::size_t>(st_.h_ld) * d.nhamfull;
    const LargePlan large = plan_large_job(plan, count_own_, max_threads, memory_for_scratch(), matrix_bytes);
    plan = large.job;
    if (large.one_at_a_time) inside_ = executor_.get();
  }
  pooled_ = plan.threads > 1;
  // One point at a time: the QL iteration of a point (a chain of rotations,
  // a second at order 8000) on a pool thread while the caller reduces the
  // next point on the others. The reductions share the state's matrix, the
  // iterations only their slots, two of them. Without eigenvectors only:
  // the selected points of two kz values would share eigenv.
  ahead_ = !pooled_ && inside_ && count_own_ > 1 && d.jeigenv == 0;
  window_ = pooled_ ? plan.window : ahead_ ? 2 : 1;
  if (s.slots_.size() < static_cast<std::size_t>(window_)) s.slots_.resize(static_cast<std::size_t>(window_));
  // The scratch of every worker the pass will use, made here on the calling
  // thread, and then the room of the BLAS's buffers: the optimised BLAS takes
  // its packing buffers (17 MB a thread with BLIS) from the heap at a
  // thread's first large product and ends the process when it cannot get
  // them, so a run short of memory stops here, through the funnel, before
  // any point of the pass. Made here rather than by the workers as they
  // start, where the threads' page faults would queue behind each other and
  // hold the first round of points up.
  const int workers = pooled_ ? plan.threads : 1;
  if (count_own_ > 0) {
    for (int w = 0; w < workers; ++w) worker_scratch(w);
    // (the blocks of a cut reduction call the BLAS on every thread of the pool,
    // the group velocities' products at every order)
    if (d.nhamfull >= rs_blas_from || st.group_velocity) {
      if (pool)
        pool->blas_room().make_for(inside_ ? max_threads : workers);
      else
        make_room_for_blas(static_cast<std::size_t>(workers));
    }
  }
  if (pooled_) {
    job_.first = [this](int j, int worker) { reduce(g_of(j), worker); };
    job_.second = [this](int j, int) { iterate(g_of(j)); };
    if (d.jeigenv == 1) job_.gate = [this](int j) { return gate_of(j); };
    pool->start(job_, count_own_, window_, plan.threads, plan.chunk);
  }
}

BandSweep::~BandSweep() {
  // No thread may still be working on this pass when a stop leaves.
  if (pooled_ || ahead_started_) s_.pool_->cancel_and_wait();
}

int BandSweep::gate_of(int j) const {
  const int g = g_of(j);
  if (ik_of(g) != st_.deck.iksel) return 0;
  for (int gp = g - nktot_; gp >= 1; gp -= nktot_)
    if (own(gp)) return j_of(gp);
  return 0;
}

void BandSweep::reduce(int g, int worker) {
  const Deck& d = st_.deck;
  const int ik = ik_of(g);
  const double kz = st_.kzval[ikz_of(g)];
  BandScratch::Point& pt = slot(g);
  pt.error = nullptr;
  pt.report.clear();
  pt.ierr = 0;
  pt.nkeep = 0;
  pt.nham = 0;
  pt.pending = false;
  try {
    // The point's record at its full length, here, so that the second phase allocates nothing.
    pt.bands.resize(maxbands);
    // Eigenvectors serve the field maps of the selected point, and the
    // group velocities of every point when they are asked for.
    const bool vectors = d.jeigenv == 1 && ik == d.iksel;
    const bool velocities = st_.group_velocity;
    if (velocities) {
      pt.vx.resize(maxbands);
      pt.vy.resize(maxbands);
    }
    BandScratch::Worker& wk = worker_scratch(worker);
    const MatView h{wk.h, st_.h_ld};
    const double qx = path_.kx[ik], qy = path_.ky[ik];
    if (st_.normal_rule)
      defham_normal(qx, qy, kz, d.jparxy, h, d.npw, st_.ftinv_view(), st_.eta_view(), st_.gx.data(), st_.gy.data(),
                    wk.waves);
    else
      defham(qx, qy, kz, d.jparxy, h, d.npw, st_.ftinv_view(), st_.gx.data(), st_.gy.data(), wk.waves);
    int nham = d.nhamfull;
    if (split_) {
      if (!wk.split_work)
        wk.split_work = std::make_unique<Capacity<double>>(static_cast<std::size_t>(st_.ft_ld) * d.npw);
      decouple_apply(s_.basis_, h, nham, st_.matrix_view(), st_.iarray.data(), {wk.split_work->data(), st_.ft_ld});
    }
    pt.nham = nham;
    if (nham == 0) return;  // an empty mirror block: nothing to solve here

    checksym(h, st_.h_ld, nham, pt.report);
    if (!vectors && velocities) {
      rs(st_.h_ld, nham, h.p, wk.w.data(), 1, wk.z->data(), wk.fv1.data(), wk.fv2.data(), pt.ierr);
      keep_velocities(pt, wk, g, wk.w.data(), {wk.z->data(), st_.h_ld}, false);
      keep_frequencies(pt, wk.w.data());
      return;
    }
    if (!vectors) {
      // rs without eigenvectors, in its two steps: the reduction here, the
      // QL iteration on (d, e) in the second phase. The order never exceeds
      // the leading dimension, so rs's check of it has nothing to refuse.
      pt.d.resize(static_cast<std::size_t>(nham));
      pt.e.resize(static_cast<std::size_t>(nham));
      tred1(st_.h_ld, nham, h.p, pt.d.data(), pt.e.data(), wk.fv2.data(), inside_);
      pt.pending = true;
      return;
    }
    rs(st_.h_ld, nham, h.p, wk.w.data(), 1, st_.eigenv.data(), wk.fv1.data(), wk.fv2.data(), pt.ierr, inside_);
    if (split_)
      restore(st_.eigenv_view(), nham, d.nhamfull, st_.iarray.data(), st_.matrix_view(), st_.restore_work_view());
    if (velocities) keep_velocities(pt, wk, g, wk.w.data(), st_.eigenv_view(), true);
    keep_frequencies(pt, wk.w.data());
    const double zero = zero_mode_bound(wk.w.data(), nham);
    for (int j = 1; j <= pt.nham; ++j)
      s_.selected_freq_[j - 1] = band_frequency(wk.w[(j - 1) * st_.pair_factor], d.factor, zero);
  } catch (...) {
    pt.error = std::current_exception();
  }
}

void BandSweep::reduce_ahead(int j) {
  // Own point j is reduced already, unless it is the first; its iteration
  // may start once j - 1 is released (a window of one), which the caller
  // does only after it has reduced j. So reduce j + 1 before waiting for j.
  if (reduced_ < j) {
    reduce(g_of(j), 0);
    reduced_ = j;
  }
  if (!ahead_started_) {
    job_.first = [this](int i, int) { iterate(g_of(i)); };
    s_.pool_->start(job_, count_own_, 1, 1, 1);
    ahead_started_ = true;
  }
  if (j + 1 <= count_own_ && reduced_ < j + 1) {
    // A stop met there is kept in the point's slot for its emit step.
    reduce(g_of(j + 1), 0);
    reduced_ = j + 1;
  }
  s_.pool_->wait_for(j);
}

void BandSweep::iterate(int g) {
  BandScratch::Point& pt = slot(g);
  if (!pt.pending) return;
  pt.pending = false;
  // A task of the pool must not throw: what fails here (nothing allocates
  // now, the first phase sized the record) is kept for the ordered emit.
  try {
    tql1(pt.nham, pt.d.data(), pt.e.data(), pt.ierr);
    keep_frequencies(pt, pt.d.data());
  } catch (...) {
    pt.error = std::current_exception();
  }
}

void BandSweep::keep_frequencies(BandScratch::Point& pt, const double* w) const {
  const double zero = zero_mode_bound(w, pt.nham);
  // The real form of a complex matrix has each eigenvalue twice, next to
  // each other in the ascending list: one of each pair is a band.
  const int pair = st_.pair_factor;
  pt.nham /= pair;
  pt.nkeep = pt.nham < maxbands ? pt.nham : maxbands;
  for (int j = 1; j <= pt.nkeep; ++j) pt.bands[j - 1] = band_frequency(w[(j - 1) * pair], st_.deck.factor, zero);
}

void BandSweep::keep_velocities(BandScratch::Point& pt, BandScratch::Worker& wk, int g, const double* w, MatView z,
                                bool restored) {
  const Deck& d = st_.deck;
  const int pair = st_.pair_factor;
  const int n = pt.nham;
  const int nkeep = std::min(n / pair, maxbands);
  // The derivative acts on the whole basis: a block's vectors go back to it
  // first, those that the velocities read only.
  if (split_ && !restored) {
    const int m = velocity_columns(w, n, pair, nkeep);
    const std::size_t size = static_cast<std::size_t>(st_.h_ld) * (m > 0 ? m : 1);
    if (wk.restore_work.size() < size) wk.restore_work.resize(size);
    restore_columns(z, n, m, d.nhamfull, st_.iarray.data(), st_.matrix_view(), {wk.restore_work.data(), st_.h_ld});
  }
  const InPlaneEta eta = st_.eta_view();
  const VelocityProblem pb{d.jparxy, d.npw, st_.ftinv_view(), st_.normal_rule ? &eta : nullptr, wk.waves};
  group_velocities(pb, w, z, n, pair, nkeep, s_.direction_[static_cast<std::size_t>(ik_of(g))], pt.vx.data(),
                   pt.vy.data(), wk.velocity);
}

void BandSweep::emit(int g, BandScratch::Point& pt, const BandScratch::Remote* remote, Files& files) {
  check_interrupt();
  const Deck& d = st_.deck;
  const int ik = ik_of(g);
  if (pt.error) std::rethrow_exception(pt.error);
  nham_last_ = pt.nham;
  // An empty mirror block leaves the row as it was.
  if (pt.nham != 0) {
    for (int j = 1; j <= pt.nkeep; ++j) st_.band(ik, j) = pt.bands[j - 1];
    for (int j = pt.nkeep + 1; j <= maxbands; ++j) st_.band(ik, j) = 0.0;
    if (st_.group_velocity)
      for (int j = 1; j <= maxbands; ++j) {
        st_.vg_x(ik, j) = j <= pt.nkeep ? pt.vx[j - 1] : 0.0;
        st_.vg_y(ik, j) = j <= pt.nkeep ? pt.vy[j - 1] : 0.0;
      }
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
  if (d.jeigenv == 1 && ik == d.iksel) {
    rec.selected_freq = remote ? remote->freq.data() : s_.selected_freq_.data();
    if (remote && !remote->mode.empty()) rec.selected_mode = remote->mode.data();
  }
  write_point_records(files, st_, rec, s_.maps_.get());
}

PointWire BandSweep::wire_of(int g, const BandScratch::Point& pt) const {
  const Deck& d = st_.deck;
  PointWire w;
  w.nham = pt.nham;
  w.ierr = pt.ierr;
  w.nkeep = pt.nkeep;
  if (!pt.error) w.bands.assign(pt.bands.begin(), pt.bands.begin() + pt.nkeep);
  if (!pt.error && st_.group_velocity && pt.nkeep > 0) {
    w.velocity.assign(pt.vx.begin(), pt.vx.begin() + pt.nkeep);
    w.velocity.insert(w.velocity.end(), pt.vy.begin(), pt.vy.begin() + pt.nkeep);
  }
  w.report = pt.report;
  if (pt.error) {
    try {
      std::rethrow_exception(pt.error);
    } catch (const Stop& e) {
      w.failure = PointWire::Failure::stop;
      w.failure_text = e.message;
    } catch (const std::bad_alloc&) {
      w.failure = PointWire::Failure::memory;
    } catch (const std::exception& e) {
      w.failure = PointWire::Failure::other;
      w.failure_text = e.what();
    } catch (...) {
      w.failure = PointWire::Failure::other;
      w.failure_text = "an unknown failure";
    }
  }
  // The field maps need every frequency and the one mode mapped, at their full length.
  const bool selected = d.jeigenv == 1 && ik_of(g) == d.iksel && !pt.error && pt.nham > 0;
  if (selected) w.freq.assign(s_.selected_freq_.begin(), s_.selected_freq_.begin() + pt.nham);
  if (selected && d.ibsel >= 1 && d.ibsel <= pt.nham) {
    const double* m = st_.eigenv_view().col(st_.eigenvector_column(d.ibsel));
    w.mode.assign(m, m + d.nhamfull);
  }
  return w;
}

void BandSweep::take_wire(PointWire w, BandScratch::Remote& r) const {
  BandScratch::Point& pt = r.pt;
  pt.nham = w.nham;
  pt.ierr = w.ierr;
  pt.nkeep = w.nkeep;
  pt.bands = std::move(w.bands);
  pt.bands.resize(maxbands);
  if (st_.group_velocity) {
    // v_x of the kept bands, then v_y; none from a point that failed.
    const std::size_t keep = w.velocity.size() / 2;
    pt.vx.assign(w.velocity.begin(), w.velocity.begin() + static_cast<std::ptrdiff_t>(keep));
    pt.vy.assign(w.velocity.begin() + static_cast<std::ptrdiff_t>(keep), w.velocity.end());
    pt.vx.resize(maxbands);
    pt.vy.resize(maxbands);
  }
  pt.report = std::move(w.report);
  switch (w.failure) {
    case PointWire::Failure::none: pt.error = nullptr; break;
    case PointWire::Failure::stop: pt.error = std::make_exception_ptr(Stop(w.failure_text)); break;
    case PointWire::Failure::memory: pt.error = std::make_exception_ptr(std::bad_alloc()); break;
    case PointWire::Failure::other: pt.error = std::make_exception_ptr(std::runtime_error(w.failure_text)); break;
  }
  r.freq = std::move(w.freq);
  r.mode = std::move(w.mode);
  // The field maps are due whenever the frequencies are there: never empty.
  if (r.freq.empty()) r.freq.resize(1);
}

int BandSweep::emit_kz(int ikz, Files& files) {
  nham_last_ = 0;
  if (count_ == 0) return 0;
  for (int ik = 1; ik <= nktot_; ++ik) {
    const int g = ikz * nktot_ + ik;
    if (!own(g)) {
      if (ranks_.root()) {
        // Rank 0 writes every point: this one as its rank sends it.
        take_wire(point_from_bytes(ranks_.receive_point((g - 1) % nranks_, g)), s_.remote_);
        emit(g, s_.remote_.pt, &s_.remote_, files);
        progress_point(ikz, st_.deck.nkz, ik, nktot_);
      } else {
        // The safe point rank 0 passes here: every rank passes the same ones.
        check_interrupt();
      }
      continue;
    }
    const int j = j_of(g);
    if (pooled_) {
      s_.pool_->wait_for(j);
    } else if (ahead_) {
      reduce_ahead(j);
    } else {
      solve(g, 0);
    }
    BandScratch::Point& pt = slot(g);
    if (ranks_.root()) {
      emit(g, pt, nullptr, files);
      progress_point(ikz, st_.deck.nkz, ik, nktot_);
    } else {
      check_interrupt();
      ranks_.send_point(g, point_to_bytes(wire_of(g, pt)));
      // The stop of the point is rank 0's to write; this rank ends here.
      if (pt.error) std::rethrow_exception(pt.error);
      nham_last_ = pt.nham;
    }
    emitted_ = j;
    if (pooled_ || ahead_) s_.pool_->release(j);
  }
  if ((pooled_ || ahead_) && emitted_ == count_own_) s_.pool_->wait_all();
  return nham_last_;
}

}  // namespace lumband
