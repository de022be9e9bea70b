// The start of a run with almost no memory: with the address space so small
// that the heap can give nothing, the C++ runtime has no room for the
// exception of a refused allocation either. The run must still end with the
// memory line and status 1, never abort. Below some limit not even the
// program's libraries fit, and the dynamic loader refuses (status 127) or
// crashes itself; a limit counts where `lumband --version` gets through.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "deck_text.hpp"
#include "fuzz/child_run.hpp"

namespace lumband::fuzz {
namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// From where the libraries stop fitting to where the run's arrays are
// refused, 32 kB apart: the limits at which a refused allocation aborted
// spanned about 100 kB.
TEST(StartMemory, EveryLimitNearTheStartEndsWithTheMemoryLine) {
  TempDir dir;
  dir.write("lumband.dat", testing::DeckText().str());
  int memory_lines = 0;
  for (rlim_t kb = 14 << 10; kb <= 24 << 10; kb += 32) {
    ChildControl c;
    c.limits = {{RLIMIT_AS, kb << 10}};
    ChildControl version = c;
    version.args = {"--version"};
    const ChildResult v = run_child(LUMBAND_EXE, dir.path(), 60, "", {}, version);
    if (!v.exited || v.status != 0) continue;
    const ChildResult r = run_child(LUMBAND_EXE, dir.path(), 60, "", {}, c);
    ASSERT_TRUE(r.exited) << kb << " kB: signal " << r.signal << ": " << r.err;
    // A lean build (the reference BLAS) runs the small deck to its end near
    // the top of the range: the run, or the memory line, never an abort.
    if (r.status == 0 && r.err.empty()) continue;
    EXPECT_EQ(r.status, 1) << kb << " kB";
    EXPECT_EQ(r.err, " not enough memory for the run: the system or a limit (ulimit -v) refused it\n") << kb << " kB";
    ++memory_lines;
  }
  EXPECT_GT(memory_lines, 0) << "no limit of the range got past the loader and short of the run";
}
#endif

}  // namespace
}  // namespace lumband::fuzz
