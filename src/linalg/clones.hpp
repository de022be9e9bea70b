#pragma once
// The solver's O(n^3) kernels are compiled twice, for the x86-64 baseline and
// for AVX2, and the loader binds each to the variant the processor supports
// when the program starts: a packaged program runs on any x86-64 and still
// gets the 256-bit vectors where they exist. AVX2 widens the vectors only;
// it brings no fused multiply-add (and the build forbids contraction), and no
// sum is reordered, so both variants give the same bits.
//
// A function with variants has internal linkage and is called through a
// plain function of its file; no header declares it. Clang 14 drops the
// variants of a function declared earlier in another block of its namespace,
// and names the dispatcher of an external function otherwise than g++. The
// variant itself calls only forced-inline functions that take no vector
// arguments: clang checks the calling convention of every call in the AVX2
// variant before inlining, and refuses a vector passed to a baseline helper.
//
// LUMBAND_NO_CLONES (set for a LUMBAND_NATIVE build, whose baseline already
// is the build machine, or by LUMBAND_CLONES=OFF to time the baseline alone)
// compiles the one variant the compiler flags select. So does a build with
// ThreadSanitizer: the loader runs the variant selectors before the
// sanitizer's runtime is ready, and the program crashes at load.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMBAND_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define LUMBAND_THREAD_SANITIZER 1
#endif
#if defined(LUMBAND_NO_CLONES) || !defined(__x86_64__) || defined(LUMBAND_THREAD_SANITIZER)
#define LUMBAND_KERNEL_CLONES
#else
#define LUMBAND_KERNEL_CLONES __attribute__((target_clones("avx2", "default")))
#endif
