#pragma once
// The model state of a run: the deck, the shared records and every run-long
// array, sized by the deck once it is read (the capacities of limits.hpp are
// the bounds its checks enforce) and zero-filled lazily by the system, page
// by page as it is first touched. Leading dimensions follow the problem:
// ft_ld = npw for the dielectric matrices, h_ld = the order of the full
// eigenproblem.
#include <array>
#include <cstdlib>
#include <memory>

#include "linalg/view.hpp"
#include "model/deck.hpp"
#include "model/limits.hpp"
#include "model/options.hpp"
#include "model/records.hpp"

namespace lumband {

// Gives an array's storage back: to the heap, or the mapping it has alone.
struct ArrayDeleter {
  std::size_t mapped = 0;  // bytes of its own mapping; 0: from the heap
  void operator()(void* p) const;
};

// A zero-filled array of fixed capacity. Indexing is by element offset from
// the start of the storage; 1-based lists keep index 0 unused. An array of
// a huge page (2 MB) or more has a mapping of its own that starts on a huge
// page, and asks the system for huge pages there.
template <class T>
class Capacity {
 public:
  explicit Capacity(std::size_t n);
  T* data() { return p_.get(); }
  const T* data() const { return p_.get(); }
  T& operator[](std::size_t i) { return p_.get()[i]; }
  const T& operator[](std::size_t i) const { return p_.get()[i]; }
  std::size_t size() const { return n_; }

 private:
  std::unique_ptr<T, ArrayDeleter> p_;
  std::size_t n_;
};

// The orders the arrays of a run are sized by.
struct StateSizes {
  int npw = maxpw;      // order of the dielectric matrices
  int nham = maxham;    // order of the eigenproblem before any splitting
  int nkz = maxnkz;     // kz steps
  bool split = true;    // mirror splitting: T and the back-transformation
  bool vectors = true;  // eigenvectors of the selected point
  bool eta = false;     // the operator of the normal-vector rule and its work arrays
};

// The in-plane inverse permittivity of the normal-vector rule: the blocks
// xx, xy, yy over the plane waves (npw x npw each, symmetric, leading
// dimension ft_ld); E_z keeps ftinv.
struct InPlaneEta {
  ConstMatView xx, xy, yy;
};

// The sizes a deck needs (after its checks) under the rule of the run.
StateSizes sizes_of(const Deck& deck, FourierRule rule = FourierRule::inverse);

struct ModelState {
  // Every array at its capacity (tests), or sized for one deck.
  explicit ModelState(const StateSizes& sizes = StateSizes());

  int ft_ld, h_ld;  // leading dimensions of the dielectric and the eigenproblem matrices

  Deck deck;
  // The lattice and the geometry come from a cell file (--cell), not from
  // deck lines 1 to 3.
  bool cell_run = false;
  // 2 when the cell has no centre of inversion at the origin: its complex
  // Hermitian matrices are solved in their real form, over a plane-wave list
  // that holds every plane wave twice (deck.npw and deck.nhamfull are then
  // twice the deck's), and every eigenvalue appears twice. 1 otherwise.
  int pair_factor = 1;
  // The column of the eigenvectors that holds band `band` (from 1): the
  // first of its pair in the real form.
  int eigenvector_column(int band) const { return (band - 1) * pair_factor + 1; }
  // A cell file's cell is solved moved by -map_origin (its centre of
  // inversion to the origin); the field maps, in the file's coordinates,
  // take their fields from there.
  std::array<double, 2> map_origin{0.0, 0.0};
  Length length;
  Eps eps;
  DirLattice dirlattice;
  RecLattice reclattice;
  double supercellperiod = 1.0;

  // The ftinv record: the inverse dielectric matrix (npw x npw, ld ft_ld),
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

  Capacity<double> ft;  // dielectric matrix of the pass, ld ft_ld

  // The normal-vector rule, when it is in use (else empty): the three blocks
  // of its in-plane operator and the work of their products (2 npw x npw).
  bool normal_rule = false;
  Capacity<double> etaxx, etaxy, etayy;
  Capacity<double> rule_work;
  InPlaneEta eta_view() const {
    return {{etaxx.data(), ft_ld}, {etaxy.data(), ft_ld}, {etayy.data(), ft_ld}};
  }

  // Mirror splitting: positions and the orthogonal transformation (ld h_ld);
  // empty without splitting.
  Capacity<int> iarray;
  Capacity<double> matrix;
  Capacity<double> restore_work;  // scratch of the back-transformation, ld h_ld

  Capacity<double> h;       // eigenproblem matrix, ld h_ld
  Capacity<double> eigenv;  // eigenvectors, ld h_ld; empty without field maps

  Capacity<double> bands;        // bands(ik, ib): ld maxk, maxbands columns
  Capacity<double> bands_store;  // bands_store(ik, ib, ikz), ld store_ld, ikz = 0 ... nkz
  Capacity<double> kzval;        // kz values 0 ... nkz

  // --group-velocity: the in-plane group velocity (units of c) of every
  // band, laid out like bands; empty without the option.
  bool group_velocity = false;
  Capacity<double> vgx{0}, vgy{0};
  void size_group_velocities();

  // Sizes the band store for paths of nktot points (kept while nktot stays).
  void size_band_store(int nktot);

  // Views and elements: mutable through a mutable state only.
  MatView ftinv_view() { return {ftinv.data(), ft_ld}; }
  ConstMatView ftinv_view() const { return {ftinv.data(), ft_ld}; }
  MatView ft_view() { return {ft.data(), ft_ld}; }
  ConstMatView ft_view() const { return {ft.data(), ft_ld}; }
  MatView h_view() { return {h.data(), h_ld}; }
  MatView eigenv_view() { return {eigenv.data(), h_ld}; }
  ConstMatView eigenv_view() const { return {eigenv.data(), h_ld}; }
  MatView matrix_view() { return {matrix.data(), h_ld}; }
  ConstMatView matrix_view() const { return {matrix.data(), h_ld}; }
  MatView restore_work_view() { return {restore_work.data(), h_ld}; }
  double& band(int ik, int ib) { return bands[band_index(ik, ib)]; }
  double band(int ik, int ib) const { return bands[band_index(ik, ib)]; }
  double& vg_x(int ik, int ib) { return vgx[band_index(ik, ib)]; }
  double& vg_y(int ik, int ib) { return vgy[band_index(ik, ib)]; }
  double vg_x(int ik, int ib) const { return vgx[band_index(ik, ib)]; }
  double vg_y(int ik, int ib) const { return vgy[band_index(ik, ib)]; }
  double& band_store(int ik, int ib, int ikz) { return bands_store[store_index(ik, ib, ikz)]; }
  double band_store(int ik, int ib, int ikz) const { return bands_store[store_index(ik, ib, ikz)]; }

 private:
  static std::size_t band_index(int ik, int ib) {
    return static_cast<std::size_t>(ik - 1) + static_cast<std::size_t>(ib - 1) * maxk;
  }
  std::size_t store_index(int ik, int ib, int ikz) const {
    return static_cast<std::size_t>(ik - 1) +
           static_cast<std::size_t>(store_ld) * (static_cast<std::size_t>(ib - 1) + static_cast<std::size_t>(ikz) * maxbands);
  }
  int nkz_ = 0;
  int store_ld = 0;
};

}  // namespace lumband
