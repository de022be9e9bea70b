#pragma once
// The in-plane inverse permittivity of the normal-vector rule. The inverse
// rule uses Ki = [[eps]]^-1 for every component of E; that is right for a
// component tangential to the interfaces (E_t continuous, D_t = eps E_t) and
// wrong for the normal one, for which D_n is continuous and
// E_n = [[1/eps]] D_n. With L = [[1/eps]], Delta = L - Ki and the projectors
// P_ab = [[w N_a N_b]] of the normal field (normal_field.hpp), the operator
// is the 2 x 2 block matrix
//   eta_ab = Ki delta_ab + (Delta P_ab + P_ab Delta)/2,   a, b in {x, y},
// each block symmetric, and Ki itself wherever w = 0.
//
// Matrices are column-major npw x npw with leading dimension ld, element
// (i, j) at [(i-1) + (j-1)*ld].
#include "model/run_pool.hpp"
#include "dielectric/geometry.hpp"
#include "dielectric/normal_field.hpp"
#include "model/records.hpp"

namespace lumband {

// Fills l (npw x npw) with the coefficients of 1/eps(r) at G_i - G_j: the
// geometry's own coefficient function with the constants 1/eps1 and 1/eps2,
// since 1/eps(r) is the same pattern with those two values; once per
// distinct difference vector, from the integer coordinates n1, n2 of the
// plane waves (1-based lists, element 0 unused).
void fill_inverse_eps_matrix(int jlattice, int jbasis, int npw, const Length& length, const Eps& eps,
                             const DirLattice& dirlattice, const RecLattice& reclattice, const int* n1,
                             const int* n2, double* l, int ld);

// The same from any geometry, through its coefficients of 1/eps.
void fill_inverse_eps_matrix(const Geometry& geometry, int npw, const int* n1, const int* n2,
                             const RecLattice& reclattice, double* l, int ld);

// What one pass needs: the geometry and the plane-wave set.
struct RuleGeometry {
  int jlattice = 0, jbasis = 0, npw = 0, jhomog = 0;
  Length length;
  Eps eps;
  DirLattice dirlattice;
  RecLattice reclattice;
  const double* gx = nullptr;  // plane-wave components and coordinates,
  const double* gy = nullptr;  // 1-based: element 1 is the first plane wave
  const int* n1 = nullptr;
  const int* n2 = nullptr;
  RunPool* pool = nullptr;  // the run's threads for the fixed blocks, or none
  // The geometry of the pass; when set, it gives 1/eps in place of
  // (jlattice, jbasis, length, eps).
  const Geometry* geometry = nullptr;
  // npw is the order of the real form of a cell without a centre of
  // inversion, twice its plane waves (the geometry's complex coefficients).
  bool real_form = false;
};

// The three blocks exx, exy, eyy of the operator from the inverse dielectric
// matrix ftinv (both triangles) and the normal field of the geometry. work
// holds 2 npw ld doubles. The products Delta P are formed with dgemm in
// fixed blocks of columns, shared among the threads of the run. The
// homogeneous medium (jhomog 1) has no interfaces: its operator is Ki. The
// layers (N = x, w = 1) give exactly exx = L, exy = 0, eyy = Ki.
// Stops the run when a dielectric constant is not positive (1/eps then has
// no meaning as the inverse of a permittivity).
void form_eta_hat(const RuleGeometry& geo, const NormalField& field, const double* ftinv, int ld, double* work,
                  double* exx, double* exy, double* eyy);

// The rule's one demand on the deck, checked with the deck before any file
// and again by form_eta_hat: both dielectric constants positive, unless the
// medium is homogeneous (jhomog 1), which has no interface.
void check_normal_rule_eps(const Eps& eps, int jhomog);

// C = (A B + B A)/2 = (A B + (A B)^T)/2 for symmetric A and B (n x n):
// A B with dgemm in fixed blocks of columns, then symmetrised in place, so
// that C is exactly symmetric. C is neither A nor B. Room for the BLAS's
// buffers comes first (the pool's record, or in full without a pool): short
// of memory, std::bad_alloc is thrown before any product.
void symmetric_product(int n, const double* a, const double* b, double* c, int ld, RunPool* pool = nullptr);

}  // namespace lumband
