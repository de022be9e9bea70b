// One run a folder: a second lumband run in a folder where a first one is
// writing is refused by the first run's own lock, and touches none of its files.
#include <gtest/gtest.h>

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
  std::string listing_before, listing_after;
  ChildControl c;
  c.watch = [&](pid_t pid, double) {
    // The first run holds the lock before it creates its first file.
    if (second_ran || !fs::exists(listing)) return;
    listing_before = slurp(listing);
    second = run_child(LUMBAND_EXE, dir.path(), 60, "", {"OMP_NUM_THREADS=1"});
    listing_after = slurp(listing);
    second_ran = true;
    kill(pid, SIGTERM);
  };
  const ChildResult first = run_child(LUMBAND_EXE, dir.path(), 120, "", {"OMP_NUM_THREADS=1"}, c);
  ASSERT_TRUE(second_ran) << "the first run ended before the second started";
  EXPECT_TRUE(second.exited && second.status == 1) << second.err;
  EXPECT_EQ(second.err, " the folder " + fs::canonical(dir.path()).string() +
                            " is busy: another lumband run is writing there\n");
  EXPECT_EQ(second.out, "");
  // The listing is written whole at the start and only closed at the end:
  // the refused run neither emptied nor rewrote it.
  EXPECT_FALSE(listing_after.empty());
  EXPECT_EQ(listing_after.substr(0, listing_before.size()), listing_before);
  // The first run went on until its signal.
  EXPECT_EQ(first.signal, SIGTERM) << first.err;
}

}  // namespace
}  // namespace lumband::fuzz
