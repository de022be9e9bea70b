#pragma once
// Four doubles in one vector value: one 256-bit register where the processor
// has AVX, two 128-bit ones otherwise. Lane-wise + and * are the same IEEE
// operations as on scalars, so a vector statement computes exactly what four
// scalar statements would.
//
// The kernels built on these helpers are compiled once per instruction set
// (clones.hpp). A helper left out of line would be compiled for the baseline
// only and run its narrow code inside the wider variant, so every helper, and
// every template a kernel entry point calls, is forced inline.

// Passing these vectors by value has another calling convention without AVX;
// they are never passed across a real call (everything is inlined), so the
// note about it does not concern us.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <cstdint>

#define LUMBAND_ALWAYS_INLINE inline __attribute__((always_inline))

namespace lumband::detail {

using v4 = double __attribute__((vector_size(32)));

LUMBAND_ALWAYS_INLINE v4 load4(const double* p) {
  v4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
LUMBAND_ALWAYS_INLINE void store4(double* p, const v4& v) { __builtin_memcpy(p, &v, sizeof v); }
LUMBAND_ALWAYS_INLINE v4 splat(double x) { return v4{x, x, x, x}; }

// The vector loops start where a column is 32-byte aligned, so that no load
// of four straddles a cache line.
LUMBAND_ALWAYS_INLINE bool aligned32(const double* p) {
  return (reinterpret_cast<std::uintptr_t>(p) & 31) == 0;
}

// Transposes the 4 x 4 block whose rows are a, b, c, d (row r, lane t):
// interleave the pairs of rows, then the pairs of halves.
LUMBAND_ALWAYS_INLINE void transpose4(v4& a, v4& b, v4& c, v4& d) {
  const v4 t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6);
  const v4 t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
  const v4 t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6);
  const v4 t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
  a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  b = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  c = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

}  // namespace lumband::detail
