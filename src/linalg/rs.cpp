// rs: the eigenvalues, and on request the eigenvectors, of a real symmetric
// matrix by reduction to tridiagonal form and the QL iteration.
#include "linalg/eigen.hpp"

namespace lumband {

void rs(int nm, int n, double* a, double* w, int matz, double* z, double* fv1, double* fv2,
        int& ierr, const BlockExecutor* ex) {
  if (n > nm) {
    ierr = 10 * n;
    return;
  }
  if (matz == 0) {
    tred1(nm, n, a, w, fv1, fv2, ex);
    tql1(n, w, fv1, ierr);
  } else {
    tred2(nm, n, a, w, fv1, z, ex);
    tql2(nm, n, w, fv1, z, ierr);
  }
}

}  // namespace lumband
