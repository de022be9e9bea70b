#include "eigenproblem/grid_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "eigenproblem/band_loop.hpp"
#include "eigenproblem/defham.hpp"
#include "linalg/blas_room.hpp"
#include "linalg/eigen.hpp"
#include "model/interrupt.hpp"
#include "model/threads.hpp"

namespace lumband {

namespace {

// A batch of about this much work on one core: short enough that a signal
// is seen soon, long enough that waking the threads costs nothing.
constexpr double batch_us = 2e5;
// The fewest points of a batch: some for each thread of a large machine
// even when one point takes a second. A number of the problem's alone, not
// of the threads, so that every MPI rank passes the same safe points.
constexpr double batch_points = 64;
// A block of about this much: claiming a block is one atomic operation,
// cheap next to it.
constexpr double block_us = 100.0;

// Every component below this magnitude is moved off zero by it, as on the
// path: at Gamma the coupled problem divides by the in-plane length of k + G.
constexpr double tiny = 1e-12;

}  // namespace

struct GridSweep::Worker {
  Worker(int order, int npw)
      : h(static_cast<std::size_t>(order) * static_cast<std::size_t>(order)), d(order), e(order), fv2(order),
        waves(static_cast<std::size_t>(npw) + 1) {}
  Capacity<double> h;  // the matrix, leading dimension the order
  std::vector<double> d, e, fv2;
  std::vector<WaveTerms> waves;
};

GridSweep::GridSweep(const ModelState& st, int n, RunPool* pool)
    : st_(st), n_(n), order_(st.deck.nhamfull), pool_(pool) {
  nb_ = std::min(order_ / st.pair_factor, maxbands);
  const double per_point = point_us(order_);
  const long all = static_cast<long>(n) * n;
  chunk_ = static_cast<int>(std::clamp(block_us / per_point, 1.0, static_cast<double>(all)));
  // As many sets of scratch as threads can run blocks at once, made here on
  // the calling thread: every thread the pool has started (no more than the
  // cores) takes blocks of a batch, and the caller as well.
  const int threads = pool && pool->max_threads() > 1 ? std::min(pool->max_threads(), usable_cores()) + 1 : 1;
  // A batch: about batch_us of one core's work, and at least batch_points,
  // so that large points still fill the pool between two safe points. Where
  // the batches end changes no point's frequencies.
  batch_ = static_cast<long>(std::clamp(std::max(batch_us / per_point, batch_points), 1.0, static_cast<double>(all)));
  for (int t = 0; t < threads; ++t) {
    workers_.push_back(std::make_unique<Worker>(order_, st.deck.npw));
    shelf_.push_back(workers_.back().get());
  }
  // The optimised BLAS's buffers for each of those threads, before the
  // first point: a refusal stops the run here, through the funnel.
  if (order_ >= rs_blas_from) {
    if (pool)
      pool->blas_room().make_for(threads);
    else
      make_room_for_blas();
  }
  // The rows a batch touches, and the row the batch before left unfinished.
  ring_ = static_cast<int>(std::min<long>((batch_ + n - 1) / n + 1, n));
  freq_.resize(static_cast<std::size_t>(ring_) * n * std::max(nb_, 1));
  ierr_.resize(static_cast<std::size_t>(ring_) * n);
}

GridSweep::~GridSweep() = default;

GridSweep::Worker* GridSweep::take_worker() {
  std::lock_guard<std::mutex> g(shelf_lock_);
  if (shelf_.empty()) return nullptr;
  Worker* w = shelf_.back();
  shelf_.pop_back();
  return w;
}

void GridSweep::give_back(Worker* w) {
  std::lock_guard<std::mutex> g(shelf_lock_);
  shelf_.push_back(w);
}

void GridSweep::solve_point(int i, int j, double kz, Worker& wk, double* out, int& ierr) const {
  const Deck& d = st_.deck;
  const RecLattice& r = st_.reclattice;
  double kx = (i * r.b1x + j * r.b2x) / n_, ky = (i * r.b1y + j * r.b2y) / n_;
  if (std::fabs(kx) < tiny) kx = kx + tiny;
  if (std::fabs(ky) < tiny) ky = ky + tiny;
  const MatView h{wk.h.data(), order_};
  if (st_.normal_rule)
    defham_normal(kx, ky, kz, d.jparxy, h, d.npw, st_.ftinv_view(), st_.eta_view(), st_.gx.data(), st_.gy.data(),
                  wk.waves);
  else
    defham(kx, ky, kz, d.jparxy, h, d.npw, st_.ftinv_view(), st_.gx.data(), st_.gy.data(), wk.waves);
  tred1(order_, order_, h.p, wk.d.data(), wk.e.data(), wk.fv2.data());
  tql1(order_, wk.d.data(), wk.e.data(), ierr);
  const double zero = zero_mode_bound(wk.d.data(), order_);
  // The real form holds each eigenvalue twice, side by side: one of each pair.
  const int pair = st_.pair_factor;
  for (int b = 0; b < nb_; ++b) out[b] = band_frequency(wk.d[static_cast<std::size_t>(b * pair)], d.factor, zero);
}

void GridSweep::run(double kz, const TakeRow& take) {
  const long all = static_cast<long>(n_) * n_;
  // Point p = i n + j of the grid; its frequencies in row (i mod ring) of the buffer.
  auto row_of = [&](long i) { return static_cast<std::size_t>(i % ring_); };
  int handed = 0;  // rows handed on so far
  for (long p0 = 0; p0 < all; p0 += batch_) {
    check_interrupt();
    const long points = std::min(batch_, all - p0);
    const int nblocks = static_cast<int>((points + chunk_ - 1) / chunk_);
    // A block must not throw: what fails (no memory for the reduction's
    // work) is kept with the block and rethrown here, the first block's first.
    std::vector<std::exception_ptr> failed(static_cast<std::size_t>(nblocks));
    run_blocks(pool_, nblocks, [&](int blk) {
      Worker* shelved = take_worker();
      try {
        // Never more blocks run at once than there are sets; one more is made if ever.
        std::unique_ptr<Worker> extra;
        if (!shelved) extra = std::make_unique<Worker>(order_, st_.deck.npw);
        Worker& wk = shelved ? *shelved : *extra;
        const long end = p0 + std::min(points, static_cast<long>(blk + 1) * chunk_);
        for (long p = p0 + static_cast<long>(blk) * chunk_; p < end; ++p) {
          const long i = p / n_;
          const int j = static_cast<int>(p % n_);
          const std::size_t at = row_of(i) * n_ + static_cast<std::size_t>(j);
          solve_point(static_cast<int>(i), j, kz, wk, &freq_[at * nb_], ierr_[at]);
        }
      } catch (...) {
        failed[static_cast<std::size_t>(blk)] = std::current_exception();
      }
      if (shelved) give_back(shelved);
    });
    for (const std::exception_ptr& e : failed)
      if (e) std::rethrow_exception(e);
    // Every row the batch finished, in order.
    for (const long done = (p0 + points) / n_; handed < done; ++handed)
      take(handed, &freq_[row_of(handed) * n_ * nb_], &ierr_[row_of(handed) * n_]);
  }
}

}  // namespace lumband
