#pragma once
// The band loop of one kz value: at every path point the plane-wave matrix,
// its mirror block where asked, the symmetric eigenproblem, and the band
// frequencies sqrt(eigenvalue)/(2 pi) * factor in row ik of bands.
//
// The points are independent: each is solved on a pool thread into scratch
// of its own, and the records of the points (progress line, symmetry report,
// light line, field maps: one writer of the results side) are written by the
// calling thread in path order, as is the band row of the state, so every
// file and console line is the same whatever the number of threads.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "eigenproblem/decouple.hpp"
#include "eigenproblem/point_pool.hpp"
#include "model/state.hpp"
#include "path/path.hpp"
#include "records/files.hpp"
#include "results/field_maps.hpp"

namespace lumband {

// Scratch of the loop, obtained once for the run.
class BandScratch {
 public:
  // threads: the most threads the loop may use; 1 solves every point on the
  // caller. The pool starts its threads when a path first needs them.
  explicit BandScratch(int threads);
  ~BandScratch();

  // The mirror basis depends on the path: compute it again for a new one.
  void path_changed() { basis_ready_ = false; }

  std::vector<double> kmod, klight;  // 1-based over the path

 private:
  friend int band_loop_kz(ModelState&, const Path&, double, BandScratch&, Files&);
  struct Worker {
    explicit Worker(int nham);  // scratch for problems up to order nham
    double* h = nullptr;  // eigenproblem matrix, ld 2000 (the model state's for worker 0)
    std::unique_ptr<Capacity<double>> own_h;
    std::unique_ptr<Capacity<double>> split_work;  // scratch of the mirror splitting, ld 1000
    std::vector<double> w, fv1, fv2;
    std::unique_ptr<char[]> blas_reserve;  // held until the worker's first product
  };
  struct Point {
    int nham = 0;
    int ierr = 0;
    int nkeep = 0;
    std::vector<double> bands;  // the first min(nham, 100) frequencies
    std::string report;         // symmetry report of the matrix
    std::exception_ptr error;   // a stop met while solving the point
  };
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Point> points_;          // 1-based over the path
  std::vector<double> selected_freq_;  // every frequency of the point iksel
  std::unique_ptr<FieldMapScratch> maps_;  // amplitudes of the selected mode, when mapped
  MirrorBasis basis_;
  bool basis_ready_ = false;
  int threads_;
  std::unique_ptr<PointPool> pool_;
};

// Runs every point of the path at the off-plane component kz and writes
// their records. Returns the order of the problem at the last point (the
// order of its mirror block when the path is split).
int band_loop_kz(ModelState& st, const Path& path, double kz, BandScratch& scratch, Files& files);

// The band frequency of one eigenvalue w of the plane-wave problem.
double band_frequency(double w, double factor);

}  // namespace lumband
