#pragma once
// The model state of a run: the deck, the shared records and every run-long
// array at its fixed capacity and leading dimension. The storage is obtained
// once at start from calloc, so pages are zero-filled lazily and a small run
// touches only what it uses.
#include <cstdlib>
#include <memory>

#include "linalg/view.hpp"
#include "run/deck.hpp"
#include "run/limits.hpp"
#include "run/records.hpp"

namespace lumband {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// A zero-filled array of fixed capacity. Indexing is by element offset from
// the start of the storage; 1-based lists keep index 0 unused.
template <class T>
class Capacity {
 public:
  explicit Capacity(std::size_t n);
  T* data() const { return p_.get(); }
  T& operator[](std::size_t i) const { return p_.get()[i]; }
  std::size_t size() const { return n_; }

 private:
  std::unique_ptr<T, FreeDeleter> p_;
  std::size_t n_;
};

struct ModelState {
  ModelState();

  Deck deck;
  Length length;
  Eps eps;
  DirLattice dirlattice;
  RecLattice reclattice;
  double supercellperiod = 1.0;

  // The ftinv record: the inverse dielectric matrix (1000 x 1000, ld 1000),
  // then the Cartesian components of the listed reciprocal lattice vectors
  // (1-based, index 0 unused, capacity maxg).
  Capacity<double> ftinv;
  Capacity<double> gx, gy;
  int ng = 0;  // number of generated vectors

  // The plane-wave list and the work arrays of its sort (1-based).
  Capacity<double> gmod;
  Capacity<int> n1vec, n2vec;
  Capacity<double> wksp;
  Capacity<int> iwksp, nwksp;

  Capacity<double> ft;  // dielectric matrix of the pass, ld 1000

  // Mirror splitting: positions and the orthogonal transformation (ld 2000).
  Capacity<int> iarray;
  Capacity<double> matrix;

  Capacity<double> decouple_work;  // scratch of the splitting, ld 1000
  Capacity<double> restore_work;   // scratch of the back-transformation, ld 2000

  Capacity<double> h;       // eigenproblem matrix, ld 2000
  Capacity<double> eigenv;  // eigenvectors, ld 2000

  Capacity<double> bands;        // bands(ik, ib): ld maxk, maxbands columns
  Capacity<double> bands_store;  // bands_store(ik, ib, ikz), ikz = 0 ... maxnkz
  Capacity<double> kzval;        // kz values 0 ... maxnkz

  MatView ftinv_view() const { return {ftinv.data(), ldft}; }
  MatView ft_view() const { return {ft.data(), ldft}; }
  MatView h_view() const { return {h.data(), ldh}; }
  MatView eigenv_view() const { return {eigenv.data(), ldh}; }
  MatView matrix_view() const { return {matrix.data(), ldh}; }
  MatView decouple_work_view() const { return {decouple_work.data(), ldft}; }
  MatView restore_work_view() const { return {restore_work.data(), ldh}; }
  double& band(int ik, int ib) const {
    return bands[static_cast<std::size_t>(ik - 1) + static_cast<std::size_t>(ib - 1) * maxk];
  }
  double& band_store(int ik, int ib, int ikz) const {
    return bands_store[static_cast<std::size_t>(ik - 1) + static_cast<std::size_t>(ib - 1) * maxk +
                       static_cast<std::size_t>(ikz) * maxk * maxbands];
  }
};

}  // namespace lumband
