#pragma once
// Splitting of the plane-wave problem by the parity under the vertical mirror
// that contains a path along a mirror line, and the symmetry test applied to
// every matrix before it is solved.
#include <string>
#include <vector>

#include "dielectric/geometry.hpp"
#include "linalg/view.hpp"
#include "model/limits.hpp"
#include "model/records.hpp"
#include "path/mirror_line.hpp"

namespace lumband {

// Rewrites the leading npw x npw block of h in the basis of
// mirror-symmetric and antisymmetric plane-wave pairs and moves the block of
// parity jparkz (0 even, 1 odd) to the top left; nham becomes its order.
// mirror: the mirror line of the path (none for paths of several segments).
// gx, gy: 1-based plane-wave list. T is left in matrix and the
// positions in iarray (1-based); work is the routine's own scratch matrix
// (npw rows at least). kx, ky are accepted and not used: on the lines through the
// origin the partner of G is its mirror image, and on the triangular zone
// edge K-M (ky = 2 pi/sqrt 3 throughout) it is (gx, -gy - 4 pi/sqrt 3), the
// image under y -> -y brought back by b2. Stops the run for a lattice without
// mirror rules, for a mirror line the lattice does not have (none among
// them) and for a plane-wave set that is not closed under the mirror (so on
// the zone edge with the run's list ordered by |G|, at every npw).
void decouple(double kx, double ky, int npw, MatView h, int jlattice, int jparxy, int jparkz,
              MirrorLine mirror, int& nham, const double* gx, const double* gy, int* iarray,
              MatView matrix, MatView work);

// What the splitting needs of the plane-wave list, the lattice, the mirror
// line and the parities alone: the same at every point of a path, so a band
// loop computes it once per path. T goes to matrix, the positions
// to iarray (1-based). Stops as decouple does, in this order: the lattice and
// its mirror line (only when npw >= 1), a plane wave without its image, a
// polarisation that puts a plane wave in neither class.
struct MirrorBasis {
  // 1-based like the plane-wave list, npw + 1 entries: the partner of each
  // plane wave, and the two weights of its row of T, T(i, i) and T(i, p(i)).
  std::vector<int> p;
  std::vector<double> tii, tip;
  int npw = 0, jparkz = 0, neven = 0, nodd = 0;
};
void mirror_basis(int npw, int jlattice, int jparxy, int jparkz, MirrorLine mirror,
                  const double* gx, const double* gy, MirrorBasis& basis, MatView matrix,
                  int* iarray);

// Whether the mirror of the basis is a symmetry of the crystal: the
// dielectric matrix ft (leading npw block) must be invariant under the
// pairing, ft(p(i), p(j)) = ft(i, j), which is eps(sigma G) = eps(G) for
// every difference of two plane waves. Beyond rounding it is not when the
// line is a mirror of the lattice but not of the cell (two rods per
// triangular cell split along Gamma-K): then the even and odd blocks stay
// coupled and a split run would give wrong bands.
bool mirror_is_symmetry(const MirrorBasis& basis, ConstMatView ft);

// The lattice code of a cell file's lattice for the splitting: any lattice,
// every mirror line through Gamma the splitting knows.
constexpr int any_lattice = -1;

// The same question asked of a geometry before its matrix exists: eps(sigma G)
// = eps(G) to 1e-9 times scale (the largest dielectric constant) at every
// difference of the plane-wave set (integer coordinates n1, n2, 1-based), for
// a mirror line through Gamma.
bool geometry_has_mirror(const Geometry& geometry, MirrorLine mirror, int npw, const int* n1, const int* n2,
                         const RecLattice& reclattice, double scale);

// The transformation, the clearing of rounding residue and the reordering of
// one matrix with a basis from mirror_basis; nham becomes the block order.
// work: scratch matrix of the caller, npw rows at least.
void decouple_apply(const MirrorBasis& basis, MatView h, int& nham, ConstMatView matrix,
                    const int* iarray, MatView work);

// Turns the block eigenvectors in columns 1..n of z back into
// vectors over all nfull plane waves, using T and the positions of the last
// decouple; work is the routine's scratch matrix (nfull rows at least). Column r of the
// result is summed over the non-zeros of column r of T only, which gives the
// bits of the full sum for finite vectors.
void restore(MatView z, int n, int nfull, const int* iarray, ConstMatView matrix, MatView work);
// The same for the first ncols of the n block eigenvectors only (ncols <= n),
// work holding ncols columns.
void restore_columns(MatView z, int n, int ncols, int nfull, const int* iarray, ConstMatView matrix, MatView work);

// Tests the leading n x n block of a (ld nm) for symmetry; every pair that
// differs by more than 1e-12 appends its two report lines to report. Stops
// the run only for n > nm.
void checksym(ConstMatView a, int nm, int n, std::string& report);

// Sets every entry of the leading n x n block below 1e-12 in magnitude to 0.
void repulisti(MatView a, int nm, int n);

}  // namespace lumband
