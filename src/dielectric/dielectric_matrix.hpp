#pragma once
// The dielectric matrix eps(G_i - G_j) over the plane-wave set, its inverse
// by Cholesky factorisation, and the check that the two multiply to the
// identity. Matrices are column-major with leading dimension ld (npw in a
// run), element (i, j) at [(i-1) + (j-1)*ld], i, j from 1.
#include <stdexcept>
#include <string>

#include "dielectric/coef_rods.hpp"
#include "dielectric/coef_waveguide.hpp"
#include "dielectric/geometry.hpp"
#include "model/records.hpp"
#include "model/run_pool.hpp"
#include "model/stop.hpp"
#include "records/message_values.hpp"

namespace lumband {

// Stops the run when the lattice has no geometry jbasis.
inline void check_basis(int jlattice, int jbasis) {
  const std::string asked = ": line 2 asks for jbasis " + value_text(jbasis);
  switch (jlattice) {
    case 1:
      if (jbasis == 1 || jbasis == 2 || jbasis == 3 || jbasis == 98 || jbasis == 99) return;
      stop(" when jlattice=1 jbasis must be 1,2,3, 98 or 99" + asked);
    case 2:
      if (jbasis == 1 || jbasis == 2) return;
      stop(" when jlattice=2 jbasis must be 1 or 2" + asked);
    case 4:
      if (jbasis == 0 || jbasis == 1) return;
      stop(" when jlattice=4 jbasis must be 0 or 1" + asked);
  }
  // The lattice set-up refuses every other lattice long before this stage.
  throw std::logic_error("dielectric_matrix: jlattice not set up");
}

// Calls f(coef, geometry) with the coefficient function of the geometry
// (jlattice, jbasis) and what its prepare_ftXX returned: an invalid basis for
// the lattice stops the run first, then the lengths are checked once and the
// filling fraction stored in eps.ffrac (the plain stripes leave it as it was).
template <class F>
void with_geometry(int jlattice, int jbasis, const Length& length, Eps& eps, const DirLattice& dirlattice, F&& f) {
  check_basis(jlattice, jbasis);
  if (jlattice == 1) {
    switch (jbasis) {
      case 1: return f(ft11, prepare_ft11(length, eps, dirlattice));
      case 2: return f(ft12, prepare_ft12(length, eps, dirlattice));
      case 3: return f(ft13, prepare_ft13(length, eps, dirlattice));
      case 98: return f(ft98, prepare_ft98(length, eps));
      default: return f(ft99, prepare_ft99(length, eps));
    }
  }
  if (jlattice == 2) {
    if (jbasis == 1) return f(ft11, prepare_ft11(length, eps, dirlattice));
    return f(ft22, prepare_ft22(length, eps, dirlattice));
  }
  if (jbasis == 0) return f(ft40, prepare_ft40(length, eps, dirlattice));
  return f(ft41, prepare_ft41(length, eps, dirlattice));
}

// The refusals of a geometry that hold for every alength1 of a scan: the
// basis of the lattice and the waveguide's rows. A scan makes them with the
// deck; each pass checks its own alength1 when it builds its matrix.
inline void check_cell(int jlattice, int jbasis, const DirLattice& dirlattice, const Length& length) {
  check_basis(jlattice, jbasis);
  if (jlattice == 4) check_waveguide_rows(jbasis, length, dirlattice);
}

// The checks of a geometry's lengths, as the matrix of a pass with these
// lengths makes them, without the matrix: a run refuses its deck's geometry
// before it creates a file. eps is not changed.
inline void check_geometry(int jlattice, int jbasis, const Length& length, const Eps& eps,
                           const DirLattice& dirlattice) {
  Eps scratch = eps;
  with_geometry(jlattice, jbasis, length, scratch, dirlattice, [](auto&&, auto&&) {});
}

// The matrix of one pass: checks the lengths of the geometry (jlattice,
// jbasis) once and leaves its filling fraction in eps.ffrac (the plain
// stripes leave eps.ffrac as it was), then fills ft (npw x npw) column by
// column with its coefficients, or with their average times the identity when
// jhomog = 1. gx, gy point at element 1 of the plane-wave components. An
// invalid basis, then invalid lengths, stop the run before any element is
// written; a G the geometry refuses stops it during the fill.
void fill_dielectric_matrix(int jlattice, int jbasis, int npw, int jhomog, const Length& length, Eps& eps,
                            const DirLattice& dirlattice, const double* gx, const double* gy, double* ft,
                            int ld, RunPool* pool = nullptr);

// The same matrix from any geometry (deck or cell file), whose checks and
// filling fraction its construction made. n1, n2 are the plane waves' integer
// coordinates (1-based lists, element 0 unused), for a geometry whose
// coefficients are computed once per distinct difference G_i - G_j.
void fill_dielectric_matrix(const Geometry& geometry, int npw, int jhomog, const double* gx, const double* gy,
                            const int* n1, const int* n2, const RecLattice& reclattice, double* ft, int ld,
                            RunPool* pool = nullptr);

// The real form of the complex Hermitian matrix eps(G_i - G_j) = R + i I of
// a cell without a centre of inversion, of order 2 npw:
//   [[R, -I], [I, R]],
// symmetric, positive definite when eps(G_i - G_j) is, and such that sums,
// products and the inverse of such forms are the forms of the complex ones.
// A plane-wave list whose entries npw + 1 ... 2 npw repeat 1 ... npw then
// gives every matrix of the run (the inverse, the Hamiltonian) in its real
// form, whose eigenvalues are those of the complex matrix, each twice.
// n1, n2: the integer coordinates of the npw plane waves (1-based lists).
void fill_dielectric_matrix_real_form(const Geometry& geometry, int npw, int jhomog, const int* n1, const int* n2,
                                      const RecLattice& reclattice, double* ft, int ld, RunPool* pool = nullptr);

// Inverts ft into ftinv (both triangles) and verifies the inverse; work holds
// at least npw doubles. Stops the run on a matrix that is not positive
// definite, an ill-conditioned one, or an inverse that fails the check.
void invert_dielectric_matrix(int npw, const double* ft, double* ftinv, int ld, double* work,
                              RunPool* pool = nullptr);

// b(i, j) = a(i, j) for the leading n x n block.
void savemt(const double* a, double* b, int lda, int n);

// 1.0 when i = j, else 0.0.
double delta_kronecker(int i, int j);

// Stops the run with " from checkinv: error" unless every element of a * b
// (n x n) lies within 1e-12 of the identity.
void checkinv(const double* a, const double* b, int lda, int n, RunPool* pool = nullptr);

}  // namespace lumband
