#pragma once
// The bands of one pass at one kz value on the uniform N x N grid of the
// whole Brillouin zone, k = (i/N) b1 + (j/N) b2 with i, j = 0 ... N-1: the
// frequencies the density of states is counted from. No symmetry of the
// lattice reduces the grid, so any lattice and any cell take it as it is.
//
// Each point is one values-only eigenproblem of the full order (the mirror
// split of a path holds on its mirror line only): the plane-wave matrix
// (defham, or defham_normal under the normal-vector rule), its reduction to
// tridiagonal form and the QL iteration, the steps of the band loop's value
// path. The points are solved in batches, the points of a batch in fixed
// blocks on the run's pool; a point's frequencies depend on the point alone,
// so they are the same whatever the number of threads. Between the batches
// the calling thread hands the finished rows on in order and passes a safe
// point, so that a signal stops a long grid too.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "model/run_pool.hpp"
#include "model/state.hpp"

namespace lumband {

class GridSweep {
 public:
  // The scratch of a grid of n x n points for the problems of st (order
  // nhamfull), one set for each thread the pool may run the blocks on.
  GridSweep(const ModelState& st, int n, RunPool* pool);
  ~GridSweep();
  GridSweep(const GridSweep&) = delete;
  GridSweep& operator=(const GridSweep&) = delete;

  int n() const { return n_; }
  // Bands kept at each point: the lowest min(order, maxbands), one of each
  // pair of the real form.
  int nbands() const { return nb_; }
  // Points of the grid solved between two safe points.
  long points_per_batch() const { return batch_; }

  // take(i, row, ierr) for i = 0 ... n-1 in turn: the frequency of band b
  // at point (i, j) in row[j * nbands() + b] (sqrt(w)/2 pi times factor,
  // zero modes exactly 0, a clearly negative eigenvalue -99), and ierr[j]
  // the QL iteration's status at that point (0: converged).
  using TakeRow = std::function<void(int i, const double* row, const int* ierr)>;
  void run(double kz, const TakeRow& take);

 private:
  struct Worker;
  void solve_point(int i, int j, double kz, Worker& wk, double* out, int& ierr) const;
  Worker* take_worker();
  void give_back(Worker* w);

  const ModelState& st_;
  int n_, nb_, order_, chunk_, ring_;
  long batch_;
  RunPool* pool_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> shelf_;  // the workers no block holds now
  std::mutex shelf_lock_;
  std::vector<double> freq_;    // a ring of rows: those of the batch in hand
  std::vector<int> ierr_;
};

}  // namespace lumband
