#include "lattice/planewave.hpp"

#include <cmath>

#include "model/stop.hpp"

namespace lumband {

void indexx(int n, const double* arrin, int* indx) {
  for (int j = 1; j <= n; ++j) indx[j] = j;
  int l = n / 2 + 1;
  int ir = n;
  for (;;) {
    int t;
    double q;
    if (l > 1) {
      // Building the heap.
      l = l - 1;
      t = indx[l];
      q = arrin[t];
    } else {
      // Taking the largest off the heap to the end of the list.
      t = indx[ir];
      q = arrin[t];
      indx[ir] = indx[1];
      ir = ir - 1;
      if (ir == 1) {
        indx[1] = t;
        return;
      }
    }
    // Sift t down from position l.
    int i = l;
    int j = l + l;
    while (j <= ir) {
      if (j < ir && arrin[indx[j]] < arrin[indx[j + 1]]) j = j + 1;
      if (q < arrin[indx[j]]) {
        indx[i] = indx[j];
        i = j;
        j = j + j;
      } else {
        j = ir + 1;
      }
    }
    indx[i] = t;
  }
}

namespace {

template <class T>
void permute(int n, T* a, T* work, const int* iwksp) {
  for (int j = 1; j <= n; ++j) work[j] = a[j];
  for (int j = 1; j <= n; ++j) a[j] = work[iwksp[j]];
}

}  // namespace

void sort5(int n, double* ra, double* rb, double* rc, int* id, int* ie, double* wksp, int* iwksp,
           int* nwksp) {
  indexx(n, ra, iwksp);
  permute(n, ra, wksp, iwksp);
  permute(n, rb, wksp, iwksp);
  permute(n, rc, wksp, iwksp);
  permute(n, id, nwksp, iwksp);
  permute(n, ie, nwksp, iwksp);
}

int generate_planewaves(const RecLattice& r, int jlattice, int jbasis, const PlaneWaveList& list) {
  const double b1 = std::sqrt(r.b1x * r.b1x + r.b1y * r.b1y);
  const double b2 = std::sqrt(r.b2x * r.b2x + r.b2y * r.b2y);
  // The shorter basis vector gets the larger range, so the box reaches at
  // least 50 times the longer one in both directions.
  // A ratio beyond the capacity (or not a number, from a degenerate cell)
  // is held at the capacity: the box then overflows the list and the run
  // stops with " j>maxg" instead of converting an out-of-range double.
  const int cap = list.capacity;
  auto range = [cap](double ratio) { return ratio < cap ? static_cast<int>(ratio) : cap; };
  int m1, m2;
  if (b2 >= b1) {
    m2 = 50;
    m1 = range((50 * b2) / b1);
  } else {
    m1 = 50;
    m2 = range((50 * b1) / b2);
  }
  // Stripe geometries are one-dimensional: only multiples of b1.
  if ((jlattice == 1 && jbasis == 98) || jbasis == 99) m2 = 0;

  int j = 0;
  for (int c1 = -m1; c1 <= m1; ++c1) {
    for (int c2 = -m2; c2 <= m2; ++c2) {
      j = j + 1;
      if (j > list.capacity) stop(" j>maxg");
      const double gx = c1 * r.b1x + c2 * r.b2x;
      const double gy = c1 * r.b1y + c2 * r.b2y;
      list.gmod[j] = std::sqrt(gx * gx + gy * gy);
      list.n1vec[j] = c1;
      list.n2vec[j] = c2;
      list.gx[j] = gx;
      list.gy[j] = gy;
    }
  }
  const int ng = j;
  sort5(ng, list.gmod, list.gx, list.gy, list.n1vec, list.n2vec, list.wksp, list.iwksp, list.nwksp);
  return ng;
}

void write_listing(Files& files, int npw, const PlaneWaveList& list) {
  static const Format f("(1x,i4,4x,i3,2x,i3,4x,f10.4,2x,f10.4,4x,f14.4)");
  const int nlines = 10 * npw;
  for (int i = 1; i <= nlines && i <= list.capacity; ++i)
    files.record(3, f, {i, list.n1vec[i], list.n2vec[i], list.gx[i], list.gy[i], list.gmod[i]});
}

}  // namespace lumband
