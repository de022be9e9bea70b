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

// The time of a values-only point of order n on one core, in microseconds
// (the band loop's fit: the reduction's 4/3 n^3 flops and the n^2 work).
double point_us(int n) {
  const double x = n;
  return 5.2e-5 * x * x * x + 0.025 * x * x;
}
// A batch of about this much work on one core: short enough that a signal
// is seen soon, long enough that waking the threads costs nothing.
constexpr double batch_us = 2e5;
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
  rows_ = static_cast<int>(std::clamp(batch_us / (per_point * n), 1.0, static_cast<double>(n)));
  chunk_ = static_cast<int>(std::clamp(block_us / per_point, 1.0, static_cast<double>(rows_) * n));
  // As many sets of scratch as threads can run blocks at once (the caller
  // among them), made here on the calling thread.
  const int threads = pool && pool->max_threads() > 1 ? std::min(pool->max_threads(), usable_cores()) : 1;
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
  freq_.resize(static_cast<std::size_t>(rows_) * n * std::max(nb_, 1));
  ierr_.resize(static_cast<std::size_t>(rows_) * n);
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
  const int per_row = n_ * nb_;
  for (int i0 = 0; i0 < n_; i0 += rows_) {
    check_interrupt();
    const int rows = std::min(rows_, n_ - i0);
    const int points = rows * n_;
    const int nblocks = (points + chunk_ - 1) / chunk_;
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
        const int end = std::min(points, (blk + 1) * chunk_);
        for (int p = blk * chunk_; p < end; ++p)
          solve_point(i0 + p / n_, p % n_, kz, wk, &freq_[static_cast<std::size_t>(p) * nb_],
                      ierr_[static_cast<std::size_t>(p)]);
      } catch (...) {
        failed[static_cast<std::size_t>(blk)] = std::current_exception();
      }
      if (shelved) give_back(shelved);
    });
    for (const std::exception_ptr& e : failed)
      if (e) std::rethrow_exception(e);
    for (int r = 0; r < rows; ++r)
      take(i0 + r, &freq_[static_cast<std::size_t>(r) * per_row], &ierr_[static_cast<std::size_t>(r) * n_]);
  }
}

}  // namespace lumband
