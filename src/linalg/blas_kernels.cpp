/*
 * Chooses the BLIS kernels through the environment: CPUID gives vendor and family, compiler
 * builtins the vector extensions, a rule without side effects maps them to a set name, and that
 * set's number goes into BLIS_ARCH_TYPE.
 */
#include "linalg/blas_kernels.hpp"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>

namespace lumband {

namespace {

// The last AMD family whose kernels the build's BLIS picks itself.
constexpr unsigned last_known_amd_family = 0x19;

}  // namespace

const char* blas_kernels_for(const Processor& p) {
  if (!p.amd || p.family <= last_known_amd_family) return nullptr;
  // Tested before AVX2, since a processor with both would otherwise get the zen3 set.
  if (p.avx512) return "skx";
  if (p.avx2_fma) return "zen3";
  return nullptr;
}

Processor this_processor() {
  Processor p;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) == 0) return p;
  char vendor[13] = {};
  // CPUID leaf 0 spells the vendor in the order EBX, EDX, ECX; the thirteenth byte stays zero and
  // ends the string for strcmp.
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  p.amd = std::strcmp(vendor, "AuthenticAMD") == 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return p;
  const unsigned base = (a >> 8) & 0xf;
  // The extended family counts only when the base is 0xf: 0xf + 0xb gives 0x1a, above the limit of
  // 0x19.
  p.family = base == 0xf ? base + ((a >> 20) & 0xff) : base;
  __builtin_cpu_init();
  p.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  p.avx2_fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return p;
}

const char* choose_blas_kernels() {
#if defined(LUMBAND_BLIS_SKX_ID) && defined(LUMBAND_BLIS_ZEN3_ID)
  if (std::getenv("BLIS_ARCH_TYPE")) return nullptr;  // the user's choice
  const char* set = blas_kernels_for(this_processor());
  if (!set) return nullptr;
  // BLIS takes the number of the set, which the build asked this BLIS for.
  const char* id = std::strcmp(set, "skx") == 0 ? LUMBAND_BLIS_SKX_ID : LUMBAND_BLIS_ZEN3_ID;
  // On failure nullptr is returned, so a set is reported only once the variable holds its number.
  if (setenv("BLIS_ARCH_TYPE", id, 0) != 0) return nullptr;
  return set;
#else
  return nullptr;
#endif
}

}  // namespace lumband
