// Which processors the program names BLIS's kernels for: only AMD families
// newer than the build's BLIS knows, and only sets they can run.
#include <gtest/gtest.h>

#include <string>

#include "linalg/blas_kernels.hpp"

namespace lumband {
namespace {

TEST(BlasKernels, OnlyAnAmdFamilyBlisDoesNotKnowGetsASetNamed) {
  struct Case {
    Processor p;
    const char* set;  // nullptr: BLIS chooses
  } cases[] = {
      {{true, 0x1a, true, true}, "skx"},       // Zen 5: AVX-512
      {{true, 0x1a, false, true}, "zen3"},     // a newer family without AVX-512
      {{true, 0x1a, false, false}, nullptr},   // nothing beyond the generic kernels can run
      {{true, 0x19, true, true}, nullptr},     // Zen 3, Zen 4: BLIS knows them
      {{true, 0x17, false, true}, nullptr},
      {{false, 0x1a, true, true}, nullptr},    // Intel: BLIS goes by the features
      {{false, 6, true, true}, nullptr},
  };
  for (const Case& c : cases) {
    const char* got = blas_kernels_for(c.p);
    EXPECT_EQ(std::string(got ? got : "BLIS"), std::string(c.set ? c.set : "BLIS"))
        << "amd " << c.p.amd << " family " << c.p.family;
  }
}

TEST(BlasKernels, TheProcessorIsRead) {
  // Every x86-64 processor has a family; the vector features imply each other.
  const Processor p = this_processor();
  EXPECT_GT(p.family, 0u);
  if (p.avx512) {
    EXPECT_TRUE(p.avx2_fma);
  }
}

}  // namespace
}  // namespace lumband
