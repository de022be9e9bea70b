// One run a folder: a second lumband run in a folder where a first one is
// writing is refused by the first run's own lock, and touches none of its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>

#include "deck_text.hpp"
#include "fuzz/child_run.hpp"

namespace lumband::fuzz {
namespace {

namespace fs = std::filesystem;
using testing::DeckText;

TEST(Lock, ASecondRunInTheFolderOfARunningOneIsRefused) {
  TempDir dir;
  // Some seconds on one thread: 301 points of a TE problem of order 300.
  dir.write("lumband.dat", DeckText().set(4, "0 -1").set(6, "100").set(7, "300").str());
  const fs::path listing = dir.path() / "lumband_gvec.out";
  bool second_ran = false;
  ChildResult second;
  ChildControl c;
  c.watch = [&](pid_t pid, double) {
    // The first run holds the lock before it creates its first file.
    if (second_ran || !fs::exists(listing)) return;
    second = run_child(LUMBAND_EXE, dir.path(), 60, "", {"OMP_NUM_THREADS=1"});
    second_ran = true;
    kill(pid, SIGTERM);
  };
  const ChildResult first = run_child(LUMBAND_EXE, dir.path(), 120, "", {"OMP_NUM_THREADS=1"}, c);
  ASSERT_TRUE(second_ran) << "the first run ended before the second started";
  EXPECT_TRUE(second.exited && second.status == 1) << second.err;
  EXPECT_EQ(second.err, " the folder " + fs::canonical(dir.path()).string() +
                            " is busy: another lumband run is writing there\n");
  EXPECT_EQ(second.out, "");
  // The first run went on until its signal, which flushed its files: the
  // listing of its 300 plane waves is whole, neither emptied nor cut by the
  // refused run.
  EXPECT_EQ(first.signal, SIGTERM) << first.err;
  const std::string text = slurp(listing);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10 * 300);
}

}  // namespace
}  // namespace lumband::fuzz
