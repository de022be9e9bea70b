#pragma once
// The band loop of one pass: at every path point and kz value the plane-wave matrix,
// its mirror block where asked, the symmetric eigenproblem, and the band
// frequencies sqrt(eigenvalue)/(2 pi) * factor in row ik of bands.
//
// The points are independent: each is solved on a pool thread into scratch
// of its own, in two phases (the matrix and its reduction to tridiagonal
// form; then the QL iteration on the tridiagonal matrix, which needs only
// its slot), so that the last points' reductions start as early as they can
// and the pool ends a pass with a short QL and not a whole point. A pass
// takes the threads its points are worth (model/job_plan.hpp): cheap points
// go a few at a time to a thread, both phases in turn, on few threads, and a
// pass of a few small points stays on the caller. The records of the points (progress line, symmetry report,
// light line, field maps: one writer of the results side) are written by the
// calling thread in path order, as is the band row of the state, so every
// file and console line is the same whatever the number of threads.
//
// Under MPI the points of a pass are shared out over the ranks: point g
// belongs to rank (g - 1) mod R, each rank's pool solves only its own, a
// rank other than 0 sends each of its points to rank 0 as it is done, and
// rank 0 writes every point in turn, its own from its slots and the others
// as they arrive; so the records are the same whatever the number of ranks.
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "eigenproblem/decouple.hpp"
#include "eigenproblem/defham.hpp"
#include "eigenproblem/group_velocity.hpp"
#include "model/point_wire.hpp"
#include "model/ranks.hpp"
#include "model/run_pool.hpp"
#include "model/state.hpp"
#include "path/path.hpp"
#include "records/files.hpp"
#include "results/field_maps.hpp"

namespace lumband {

// The time of a values-only point of order n on one core, in microseconds:
// the reduction to tridiagonal form (4/3 n^3 flops) and the n^2 work of the
// matrix, its symmetry check and the QL iteration, fitted to points of order
// 10 to 200. The band loop and the grid of --dos plan their work by it.
double point_us(int n);

// Scratch of the loop, obtained once for the run.
class BandScratch {
 public:
  // pool: the run's threads; null (or a pool of one thread) solves every
  // point on the caller. The pool starts its threads when a pass first needs them.
  explicit BandScratch(RunPool* pool);
  ~BandScratch();

  // The mirror basis depends on the path: compute it again for a new one.
  void path_changed() { basis_ready_ = false; }

  // Field maps keep their values for a writer that reads them after the
  // points of a kz value are written (set before the first sweep).
  void keep_field_maps() { keep_maps_ = true; }
  // The values of the field maps written since the last call, taken out
  // (empty x: none).
  FieldMapValues take_field_maps() {
    FieldMapValues v;
    if (maps_) std::swap(v, maps_->kept);
    return v;
  }

 private:
  friend class BandSweep;
  struct Worker {
    Worker(int nham, int npw);  // scratch for problems up to order nham over npw plane waves
    double* h = nullptr;  // eigenproblem matrix (the model state's for worker 0)
    std::unique_ptr<Capacity<double>> own_h;
    std::unique_ptr<Capacity<double>> split_work;  // scratch of the mirror splitting
    std::vector<double> w, fv1, fv2;
    std::vector<WaveTerms> waves;  // defham's terms of each plane wave
    // --group-velocity: the eigenvectors of every point, the back-transformation's
    // scratch of a split path, and the velocities' own.
    std::unique_ptr<Capacity<double>> z;
    std::vector<double> restore_work;
    VelocityScratch velocity;
  };
  struct Point {
    int nham = 0;
    int ierr = 0;
    int nkeep = 0;
    bool pending = false;       // reduced, the QL iteration still to come
    std::vector<double> d, e;   // the tridiagonal matrix between the phases
    std::vector<double> bands;  // the first min(nham, 100) frequencies
    std::vector<double> vx, vy; // --group-velocity: their group velocities
    std::string report;         // symmetry report of the matrix
    std::exception_ptr error;   // a stop met while solving the point
  };
  // A point solved on another rank, as rank 0 receives it: the point, and at
  // the selected point every frequency and the mode of the field maps.
  struct Remote {
    Point pt;
    std::vector<double> freq, mode;
  };
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Point> slots_;           // a ring over the points in flight
  std::vector<double> kmod_, klight_;  // 1-based over the path
  std::vector<Direction> direction_;   // of the path at each point (--group-velocity)
  std::vector<double> selected_freq_;  // every frequency of the point iksel
  Remote remote_;                      // rank 0: the point of another rank being written
  std::unique_ptr<FieldMapScratch> maps_;  // amplitudes of the selected mode, when mapped
  MirrorBasis basis_;
  bool basis_ready_ = false;
  bool keep_maps_ = false;
  RunPool* pool_;
};

// The points of every kz value of one pass (kz = st.kzval[0 ... nkz]) in
// one queue, g = ikz nktot + ik: solving starts at construction, and
// emit_kz(ikz) writes the records of kz value ikz in path order once its
// points are solved, so the pool runs on into the next kz value while the
// driver writes the tables of this one. On a rank other than 0, emit_kz sends
// the rank's own points of kz value ikz to rank 0 instead and writes nothing.
// The destructor lets no further point start and waits for the running
// ones, so a stop leaves no thread working on the state.
class BandSweep {
 public:
  BandSweep(ModelState& st, const Path& path, BandScratch& scratch, Ranks& ranks);
  ~BandSweep();
  BandSweep(const BandSweep&) = delete;
  BandSweep& operator=(const BandSweep&) = delete;

  // Writes the records of the points of kz value ikz (0 ... nkz, in turn)
  // and fills the band rows of the state. Returns the order of the problem
  // at the last point (the order of its mirror block when the path is split).
  int emit_kz(int ikz, Files& files);

 private:
  // The scratch of a worker, made at its first use (the sweep makes that of
  // every worker it will use before its first point).
  BandScratch::Worker& worker_scratch(int worker);
  // The two phases of an own point; solve runs both.
  void reduce(int g, int worker);
  void iterate(int g);
  void solve(int g, int worker) {
    reduce(g, worker);
    iterate(g);
  }
  // One point at a time with the iterations on the pool: own point j
  // reduced (and j + 1 after it), its iteration waited for.
  void reduce_ahead(int j);
  // The own point whose release the selected point of g waits for (they
  // share the eigenvector storage of the state), or 0.
  int gate_of(int j) const;
  // The first min(nham, 100) band frequencies of the eigenvalues w into pt.
  void keep_frequencies(BandScratch::Point& pt, const double* w) const;
  // Their group velocities from the eigenvectors z of the point (over the
  // whole basis where restored, else of the mirror block).
  void keep_velocities(BandScratch::Point& pt, BandScratch::Worker& wk, int g, const double* w, MatView z,
                       bool restored);
  // The records of point g from pt (the slot of an own point, or the point
  // another rank sent, with its selected frequencies and mode).
  void emit(int g, BandScratch::Point& pt, const BandScratch::Remote* remote, Files& files);
  // An own point as it travels to rank 0, and the point rank 0 takes from it.
  PointWire wire_of(int g, const BandScratch::Point& pt) const;
  void take_wire(PointWire w, BandScratch::Remote& r) const;
  // Own points are numbered j = 1 ... count_own_ in increasing g; the slots
  // are a ring over them.
  bool own(int g) const { return (g - 1) % nranks_ == rank_; }
  int j_of(int g) const { return (g - 1 - rank_) / nranks_ + 1; }
  int g_of(int j) const { return rank_ + 1 + (j - 1) * nranks_; }
  BandScratch::Point& slot(int g) { return s_.slots_[static_cast<std::size_t>((j_of(g) - 1) % window_)]; }
  int ik_of(int g) const { return (g - 1) % nktot_ + 1; }
  int ikz_of(int g) const { return (g - 1) / nktot_; }

  ModelState& st_;
  const Path& path_;
  BandScratch& s_;
  int nktot_;     // taken once at the start of the pass
  int count_;     // points of the pass, every kz value
  Ranks& ranks_;
  int rank_, nranks_;
  int count_own_ = 0;  // the points of this rank
  int window_;    // slots in the ring
  bool split_;
  bool pooled_ = false;
  int emitted_ = 0;
  int nham_last_ = 0;
  RunPool::Job job_;
  PoolExecutor executor_;                 // the pool, lent to the reduction of one point
  const BlockExecutor* inside_ = nullptr;  // set when a point's reduction runs on every thread
  bool ahead_ = false;                     // ... and its iteration beside the next reduction
  bool ahead_started_ = false;
  int reduced_ = 0;                        // own points reduced so far
};

// How far from zero a computed eigenvalue of the problem with eigenvalues
// w[0 ... n-1] may lie when its exact value is zero. The reduction to
// tridiagonal form and the QL iteration are backward stable: the computed
// eigenvalues are exact for H + E with ||E|| <= c n eps ||H||, and for a
// symmetric H ||H|| = max |w_j|. Below that bound the eigenvalue's value is
// the rounding of the kernels the BLAS picked on the CPU at hand, not a
// property of the crystal.
double zero_mode_bound(const double* w, int n);
// c of that bound: the ratios |w| / (n eps ||H||) of the zero modes of every
// example and benchmark deck, under both rules and five kernel sets of the
// BLAS, stay below 0.1 (orders 9 to 1000); c = 1 keeps ten times that room,
// and an eigenvalue below n eps ||H|| is not known to better than some 10 %
// anyway, so nothing a computation can tell from zero is lost.
constexpr double zero_mode_rounding = 1.0;

// The band frequency of one eigenvalue w of the plane-wave problem; |w| at or
// below zero_bound (zero_mode_bound) is a zero frequency, written as exactly 0.
double band_frequency(double w, double factor, double zero_bound = 0.0);

}  // namespace lumband
