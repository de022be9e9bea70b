// Q = P(n) ... P(2) built from the identity outwards: after reflection i the
// leading block of order i - 1 of z holds P(i) ... P(2), since the later
// reflections act on leading blocks that contain it. One reflection at a time
// that is a matrix-vector product and a rank-1 update per step; taken nb at
// a time, the product of the reflections i1 .. i2 is written
//   P(i2) ... P(i1) = I - V S V^T,
// V = [u(i1) ... u(i2)] and S lower triangular of order nb, and applied to
// the leading block Z as Z - V (S (V^T Z)): two matrix products of the system
// BLAS in place of 2 nb passes over Z. S follows from multiplying on the left
// one reflection at a time, with tau = 1/h:
//   (I - tau u u^T)(I - V S V^T) = I - [V u] [S 0; x tau] [V u]^T,
//   x = -tau (u^T V) S.
#include "linalg/reflector_accumulation.hpp"

#include <algorithm>
#include <cstddef>

#include "linalg/blas.hpp"
#include "linalg/householder_kernels.hpp"
#include "linalg/vec.hpp"
#include "linalg/view.hpp"

namespace lumband::detail {

namespace {

constexpr double one = 1.0, minus_one = -1.0, zero = 0.0;

// Reflection i alone on the leading block of order l = i - 1, into which
// row and column l enter as those of the identity.
// d(1 .. l) serves as scratch: those h are spent.
void accumulate_one(MatView z, int n, Vec d, int i) {
  const int l = i - 1;
  z(n, l) = z(l, l);  // park the diagonal of T in the last row
  z(l, l) = 1.0;
  const double h = d(i);
  double* zi = z.col(i);
  if (h != 0.0) {
    for (int k = 1; k <= l; ++k) d(k) = zi[k - 1] / h;
    // For each column j: g = u . z(., j), then z(., j) -= g u / h.
    apply_reflection(z.p, z.ld, l, zi, d.p);
  }
  for (int k = 0; k < l; ++k) zi[k] = 0.0;
}

}  // namespace

long accumulation_workspace(int n, int nb) { return 2L * n * nb + 2L * nb * nb + nb; }

void accumulate_reflections(double* z_, int ld, int n, double* d_, int nb, int from,
                            double* work) {
  MatView z{z_, ld};
  Vec d{d_};
  MatView V{work, n};                                             // n x nb
  double* w = work + static_cast<std::ptrdiff_t>(n) * nb;         // nb x n: S V^T Z
  MatView G{w + static_cast<std::ptrdiff_t>(n) * nb, nb};         // V^T V
  MatView S{G.p + nb * nb, nb};                                   // lower triangular
  Vec tau{S.p + nb * nb};

  int i = 2;
  for (; i <= n && i - 1 < from; ++i) accumulate_one(z, n, d, i);

  for (int i1 = i; i1 <= n; i1 += nb) {
    const int i2 = std::min(n, i1 + nb - 1);
    const int b = i2 - i1 + 1;
    const int L = i2 - 1;  // order of the block the reflections act on

    // V: the vectors of the block, zero below their length; the block's new
    // rows and columns become those of the identity (the vectors they held
    // are in V now) and the diagonal of T goes to the last row.
    for (int c = 1; c <= b; ++c) {
      const int ic = i1 + c - 1;
      for (int k = 1; k < ic; ++k) V(k, c) = z(k, ic);
      for (int k = ic; k <= L; ++k) V(k, c) = 0.0;
      tau(c) = d(ic) != 0.0 ? 1.0 / d(ic) : 0.0;
    }
    for (int l = i1 - 1; l <= L; ++l) {
      z(n, l) = z(l, l);
      z(l, l) = 1.0;
    }
    for (int c = i1; c <= i2; ++c)
      for (int k = 1; k < c; ++k) z(k, c) = 0.0;

    // S from tau and G = V^T V, row by row.
    dgemm_("T", "N", &b, &b, &L, &one, V.p, &n, V.p, &n, &zero, G.p, &nb, 1, 1);
    for (int c = 1; c <= b; ++c) {
      for (int j = 1; j < c; ++j) {
        double x = 0.0;
        for (int k = j; k < c; ++k) x = x + G(c, k) * S(k, j);
        S(c, j) = -tau(c) * x;
      }
      S(c, c) = tau(c);
      for (int j = c + 1; j <= b; ++j) S(c, j) = 0.0;
    }

    // Z <- Z - V (S (V^T Z)) on the leading block of order L.
    dgemm_("T", "N", &b, &L, &L, &one, V.p, &n, z_, &ld, &zero, w, &b, 1, 1);
    dtrmm_("L", "L", "N", "N", &b, &L, &one, S.p, &nb, w, &b, 1, 1, 1, 1);
    dgemm_("N", "N", &L, &L, &b, &minus_one, V.p, &n, w, &b, &one, z_, &ld, 1, 1);
  }
}

}  // namespace lumband::detail
