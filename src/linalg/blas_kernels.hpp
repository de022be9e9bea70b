#pragma once
// BLIS picks its kernels for the processor at its first call, by vendor and
// family; an AMD processor of a family newer than the BLIS release knows
// (19h, Zen 3 and Zen 4, for Debian 12's BLIS 0.9) gets its generic C
// kernels, which on our products run at two thirds of the speed of the AVX2
// kernels of Zen 3 and three fifths of the AVX-512 kernels of Skylake-X
// (bench/run/README.md). On such a processor the program names the set
// itself, unless the user did (BLIS_ARCH_TYPE).

namespace lumband {

struct Processor {
  bool amd = false;
  unsigned family = 0;  // base family plus extended family
  bool avx512 = false;  // AVX-512 F, DQ, BW and VL: what the Skylake-X kernels use
  bool avx2_fma = false;
};

// The kernel set for a processor BLIS does not know, or nullptr to leave
// the choice to BLIS: "skx", "zen3".
const char* blas_kernels_for(const Processor& p);

// The processor this program runs on.
Processor this_processor();

// Sets BLIS_ARCH_TYPE for the build's BLIS where blas_kernels_for names a
// set and the environment names none. Called first thing in main, before
// any thread exists and before the BLAS's first call, when BLIS reads it.
// Returns the set named, or nullptr.
const char* choose_blas_kernels();

}  // namespace lumband
