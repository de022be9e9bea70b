#pragma once
// The Toeplitz structure of the matrices of the plane-wave set: element
// (i, j) depends only on G_i - G_j = d1 b1 + d2 b2, with (d1, d2) the
// differences of the integer coordinates of the two plane waves. A table over
// the box of those differences holds each coefficient once (about 4 npw
// distinct vectors instead of npw^2 elements), computed at one end of each
// pair (d, -d) and copied to the other, so that the matrix spread from it is
// exactly symmetric.
#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "model/records.hpp"

namespace lumband {

template <class T>
struct DifferenceTable {
  int d1max = 0, d2max = 0;  // half-widths of the box
  int width = 1;
  std::vector<char> used;  // the differences that occur
  std::vector<T> value;
  std::size_t index(int d1, int d2) const {
    return static_cast<std::size_t>(d1 + d1max) + static_cast<std::size_t>(width) * static_cast<std::size_t>(d2 + d2max);
  }
  // The pair (d, -d) is computed at d when this holds.
  static bool canonical(int d1, int d2) { return d1 > 0 || (d1 == 0 && d2 >= 0); }
  // The canonical differences whose pair occurs: the entries to compute.
  bool wanted(int d1, int d2) const { return canonical(d1, d2) && (used[index(d1, d2)] || used[index(-d1, -d2)]); }

  // The box of the plane waves with coordinates n1, n2 (1-based, element 0
  // unused) and the differences they use.
  DifferenceTable(int npw, const int* n1, const int* n2) {
    int m1 = 0, m2 = 0;
    for (int i = 1; i <= npw; ++i) {
      m1 = std::max(m1, std::abs(n1[i]));
      m2 = std::max(m2, std::abs(n2[i]));
    }
    d1max = 2 * m1;
    d2max = 2 * m2;
    width = 2 * d1max + 1;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(2 * d2max + 1);
    used.assign(size, 0);
    value.assign(size, T{});
    for (int j = 1; j <= npw; ++j)
      for (int i = 1; i <= npw; ++i) used[index(n1[i] - n1[j], n2[i] - n2[j])] = 1;
  }

  // Copies every computed entry to its negative.
  void mirror() {
    for (int d2 = -d2max; d2 <= d2max; ++d2)
      for (int d1 = -d1max; d1 <= d1max; ++d1)
        if (!canonical(d1, d2)) value[index(d1, d2)] = value[index(-d1, -d2)];
  }

  // put(i, j, value) for every element of the npw x npw matrix, down the columns.
  template <class Put>
  void spread(int npw, const int* n1, const int* n2, const Put& put) const {
    for (int j = 1; j <= npw; ++j)
      for (int i = 1; i <= npw; ++i) put(i, j, value[index(n1[i] - n1[j], n2[i] - n2[j])]);
  }
};

// The real form [[R, -I], [I, R]] (order 2 npw) of the Hermitian matrix
// c(G_i - G_j) = R + i I of a table whose canonical entries are set; the
// others are taken as their conjugates, c(-G) = conj c(G), as for the
// coefficients of a real function. put(i, j, v) for every element, i, j
// from 1 to 2 npw.
template <class Put>
void spread_real_form(DifferenceTable<std::complex<double>>& t, int npw, const int* n1, const int* n2,
                      const Put& put) {
  for (int d2 = -t.d2max; d2 <= t.d2max; ++d2)
    for (int d1 = -t.d1max; d1 <= t.d1max; ++d1)
      if (!t.canonical(d1, d2)) t.value[t.index(d1, d2)] = std::conj(t.value[t.index(-d1, -d2)]);
  t.spread(npw, n1, n2, [&](int i, int j, std::complex<double> v) {
    put(i, j, v.real());
    put(i + npw, j + npw, v.real());
    put(i, j + npw, -v.imag());
    put(i + npw, j, v.imag());
  });
}

// The lattice vector d1 b1 + d2 b2; the negative difference gives exactly the
// negative vector.
inline void lattice_vector(const RecLattice& r, int d1, int d2, double& gx, double& gy) {
  gx = d1 * r.b1x + d2 * r.b2x;
  gy = d1 * r.b1y + d2 * r.b2y;
}

}  // namespace lumband
