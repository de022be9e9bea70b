// Whole runs at the deck's door: a number left on a deck line is warned about
// and the run goes on with the values as read; a deck that is not a regular
// file is refused at once instead of holding the run in its open; the deck
// loader runs on a small stack.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "deck_text.hpp"
#include "fuzz/child_run.hpp"

namespace lumband::fuzz {
namespace {

namespace fs = std::filesystem;
using testing::DeckText;

// A run of the small deck takes milliseconds; the limit only tells a run
// that hangs from a slow (sanitizer) build.
constexpr double limit = 60;

// Every file a run left besides its deck, with its console.
std::map<std::string, std::string> outputs(const TempDir& dir, const ChildResult& r) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename() != "lumband.dat") files[e.path().filename().string()] = slurp(e.path());
  files["<stdout>"] = r.out;
  return files;
}

ChildResult run_deck(const TempDir& dir, const std::string& deck) {
  dir.write("lumband.dat", deck);
  return run_child(LUMBAND_EXE, dir.path(), limit, "", {"OMP_NUM_THREADS=2"});
}

TEST(DeckRuns, ANumberLeftOnALineIsWarnedAndTheRunGoesOnAsRead) {
  struct Case {
    const char* name;
    DeckText deck;
    DeckText as_read;  // the same values, as the reader took them
    std::string warning;
  } cases[] = {
      {"eps1 written 8,9", DeckText().set(3, "8,9 1.0   eps1 eps2"), DeckText().set(3, "8 9"),
       " warning: lumband.dat line 3: \"1.0\" after the values is ignored (a decimal comma? \"8,9\" reads as two "
       "values)"},
      // The radius 0,2 reads as 0: a homogeneous medium, and a success.
      {"radius written 0,2", DeckText().set(2, "1 0,2 0.0 0.0 0.0 jbasis alength1..4"), DeckText().set(2, "1 0 2 0 0"),
       " warning: lumband.dat line 2: \"0.0\" after the values is ignored (a decimal comma? \"0,2\" reads as two "
       "values)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir warned, plain;
    const ChildResult r = run_deck(warned, c.deck.str());
    const ChildResult p = run_deck(plain, c.as_read.str());
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_EQ(r.err, c.warning + "\n");
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(outputs(warned, r), outputs(plain, p));
  }
  // A run that stops later has its one line after the warning.
  TempDir dir;
  const ChildResult r = run_deck(dir, DeckText().set(3, "8,9 1.0").set(7, "2000").str());
  EXPECT_TRUE(r.exited && r.status == 1);
  EXPECT_EQ(r.err, cases[0].warning + "\n npw>maxpw: line 7 asks for 2000 plane waves, at most 1000\n");
}

TEST(DeckRuns, ADeckThatIsNotARegularFileIsRefusedAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& deck)> make;
    const char* err;
  } cases[] = {
      // Opening a named pipe for reading waits for a writer: the run would
      // hang there, through SIGINT, SIGTERM and SIGHUP alike.
      {"named pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       " cannot read lumband.dat: not a regular file but a named pipe\n"},
      {"link to a named pipe",
       [](const fs::path& p) {
         ASSERT_EQ(mkfifo((p.parent_path() / "pipe").c_str(), 0644), 0);
         fs::create_symlink("pipe", p);
       },
       " cannot read lumband.dat: not a regular file but a named pipe\n"},
      // An endless device is refused before a byte is read.
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       " cannot read lumband.dat: not a regular file but a character device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir.path() / "lumband.dat");
    const auto before = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    const ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit);
    ASSERT_FALSE(r.timed_out) << "the run hangs on its deck";
    EXPECT_TRUE(r.exited && r.status == 1) << r.signal;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), before);
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers' own start needs more than this stack.
TEST(DeckRuns, TheDeckLoaderRunsOnASmallStack) {
  // A stack of 64 kB (ulimit -s 64): the deck is loaded, and the thread count
  // read right after it is refused with its line, not a crash in the loader.
  TempDir dir;
  dir.write("lumband.dat", DeckText().str());
  const ChildResult r =
      run_child(LUMBAND_EXE, dir.path(), limit, "", {"OMP_NUM_THREADS=x"}, {{{RLIMIT_STACK, 64u << 10}}, {}, {}});
  EXPECT_TRUE(r.exited && r.status == 1) << "signal " << r.signal;
  EXPECT_EQ(r.err.rfind(" OMP_NUM_THREADS must be a positive integer, not \"x\"", 0), 0u) << r.err;
}
#endif

}  // namespace
}  // namespace lumband::fuzz
