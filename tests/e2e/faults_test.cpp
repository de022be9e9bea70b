// Whole runs against faults of their surroundings and of their input: values
// that are not finite numbers, a deck that cannot be read, result files that
// cannot be created or written, a console that takes nothing, and a stop in
// the middle of a scan. Every fault ends the run with status 1 and one line
// naming what failed; nothing ends with status 0 after a lost record.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "deck_text.hpp"
#include "fuzz/child_run.hpp"

namespace lumband::fuzz {
namespace {

namespace fs = std::filesystem;
using testing::DeckText;

// Runs are milliseconds; the limit only catches a hang.
constexpr double limit = 60;

ChildResult run_in(const TempDir& dir, const std::string& deck, const std::string& stdout_to = "") {
  dir.write("lumband.dat", deck);
  return run_child(LUMBAND_EXE, dir.path(), limit, stdout_to);
}

// Every file of the folder but the deck, with its contents.
std::map<std::string, std::string> results(const TempDir& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name != "lumband.dat" && e.is_regular_file()) out[name] = slurp(e.path());
  }
  return out;
}

TEST(Faults, ValuesThatAreNotFiniteNumbersStopAtInput) {
  struct Case {
    DeckText deck;
    const char* err;
  } cases[] = {
      {DeckText().set(2, "1 nan 0 0 0"), " error reading lumband.dat line 2: \"nan\" is not a real number"},
      {DeckText().set(3, "inf 1.0"), " error reading lumband.dat line 3: \"inf\" is not a real number"},
      {DeckText().set(3, "8.9 -Infinity"), " error reading lumband.dat line 3: \"-Infinity\" is not a real number"},
      {DeckText().set(3, "8.9 1e999"), " error reading lumband.dat line 3: \"1e999\" is not a finite number"},
      {DeckText().set(5, "0 -1e400 0"), " error reading lumband.dat line 5: \"-1e400\" is not a finite number"},
      {DeckText().set(9, "1.0D999"), " error reading lumband.dat line 9: \"1.0D999\" is not a finite number"},
      {DeckText().set(12, "1 0.1 NaN 2"), " error reading lumband.dat line 12: \"NaN\" is not a real number"},
      // Malformed numbers are refused the same way, not read in part.
      {DeckText().set(7, "+-9"), " error reading lumband.dat line 7: \"+-9\" is not an integer"},
      {DeckText().set(7, "--9"), " error reading lumband.dat line 7: \"--9\" is not an integer"},
      {DeckText().set(2, "1 0.2.3 0 0 0"), " error reading lumband.dat line 2: \"0.2.3\" is not a real number"},
      // A short line 2 shifts the deck: the fault is named where it stands.
      {DeckText().set(2, "1 0.2 0.0 0.0").set(3, "nan 1.0"),
       " error reading lumband.dat line 3: \"nan\" is not a real number"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ChildResult r = run_in(dir, c.deck.str());
    EXPECT_TRUE(r.exited && r.status == 1) << c.err;
    EXPECT_EQ(r.err, std::string(c.err) + "\n");
    EXPECT_EQ(r.out, "") << c.err;  // stopped before any stage wrote a line
    EXPECT_TRUE(results(dir).empty()) << c.err;  // refused before any file
  }
}

TEST(Faults, ADeckThatCannotBeReadStopsBeforeAnyFileIsCreated) {
  TempDir dir;
  fs::create_directory(dir.path() / "lumband.dat");
  const ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " cannot read lumband.dat: Is a directory\n");
  EXPECT_TRUE(results(dir).empty());
}

// Decks whose runs between them create every kind of result file: the plain
// run, a scan with its per-pass band files, a kz sweep with the off-plane
// table, a run with field maps, and a long path.
struct NamedDeck {
  const char* name;
  std::string text;
};

std::vector<NamedDeck> schedule_decks() {
  return {
      {"plain", DeckText().str()},
      {"scan", DeckText().set(12, "1 0.15 0.2 1").str()},
      {"kz sweep", DeckText().set(4, "-1 -1").set(5, "0 0.5 2").set(7, "5").str()},
      {"field maps", DeckText().set(8, "1 2 1").set(10, "0 1 0 1 3").str()},
      // More console than one buffer holds: the console write itself fails
      // while the run goes on, not only the flush at its end.
      {"long path", DeckText().set(6, "60").str()},
  };
}

TEST(Faults, AResultFileThatCannotBeCreatedStopsTheRunNamingIt) {
  int cases = 0;
  for (const NamedDeck& d : schedule_decks()) {
    TempDir dir;
    const ChildResult base = run_in(dir, d.text);
    ASSERT_EQ(base.status, 0) << d.name << ": " << base.err;
    for (const auto& [file, text] : results(dir)) {
      // A folder in the way of the file: fopen fails even for the superuser.
      dir.clear();
      fs::create_directory(dir.path() / file);
      const ChildResult r = run_in(dir, d.text);
      EXPECT_TRUE(r.exited && r.status == 1) << d.name << ", " << file;
      EXPECT_EQ(r.err, " cannot create file " + file + ": Is a directory\n") << d.name;
      ++cases;
    }
  }
  EXPECT_GE(cases, 8 + 10 + 8 + 8);  // the named files, and the scan's band files
}

TEST(Faults, PermissionsRefusedStopTheRunAtTheFirstFile) {
  if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
  TempDir dir;
  dir.write("lumband.dat", DeckText().str());
  fs::permissions(dir.path() / "lumband.dat", fs::perms::none);
  ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " cannot open lumband.dat: Permission denied\n");

  fs::permissions(dir.path() / "lumband.dat", fs::perms::owner_read);
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  r = run_child(LUMBAND_EXE, dir.path(), limit, "/dev/null");
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " cannot create file lumband.out: Permission denied\n");
}

TEST(Faults, ARecordThatCannotBeWrittenStopsTheRunNamingTheFile) {
  int cases = 0;
  for (const NamedDeck& d : schedule_decks()) {
    TempDir dir;
    ASSERT_EQ(run_in(dir, d.text).status, 0) << d.name;
    for (const auto& [file, text] : results(dir)) {
      if (text.empty()) continue;  // nothing written, nothing to lose
      // A full disk: every write to /dev/full fails, whether the records
      // leave the buffer while the run writes them or only at the close.
      dir.clear();
      fs::create_symlink("/dev/full", dir.path() / file);
      const ChildResult r = run_in(dir, d.text);
      EXPECT_TRUE(r.exited && r.status == 1) << d.name << ", " << file;
      EXPECT_EQ(r.err, " cannot write file " + file + ": No space left on device\n") << d.name;
      ++cases;
    }
  }
  EXPECT_GE(cases, 4 * 6);
}

// lumband | head -1: the reader leaves after the first line; the next
// console line fails, and the run stops there instead of computing on.
TEST(Faults, AConsoleClosedByItsReaderStopsTheRunAtTheNextLine) {
  TempDir dir;
  // More console than a pipe holds (201 kz values of 91 points: some 700 KB),
  // so that the run cannot end before it meets the closed pipe.
  dir.write("lumband.dat", DeckText().set(5, "0 0 200").set(6, "30").str());
  dir.write("run.sh", "'" LUMBAND_EXE "' 2> err.txt | head -1 > head.txt\nexit ${PIPESTATUS[0]}\n");
  const int rc = std::system(("cd '" + dir.path().string() + "' && bash run.sh").c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_EQ(slurp(dir.path() / "err.txt"), " cannot write file standard output: Broken pipe\n");
  EXPECT_EQ(slurp(dir.path() / "head.txt"), " filling fraction=    0.125664\n");
  // The gap records come at the end of the pass: the run did not get there.
  EXPECT_EQ(slurp(dir.path() / "lumband_gapwidth.out"), "");
}

TEST(Faults, AConsoleThatTakesNothingFailsTheRun) {
  for (const NamedDeck& d : schedule_decks()) {
    TempDir dir;
    const ChildResult base = run_in(dir, d.text);
    ASSERT_EQ(base.status, 0) << d.name;
    ASSERT_FALSE(base.out.empty()) << d.name;
    const auto expected = results(dir);

    dir.clear();
    ChildResult r = run_in(dir, d.text, "/dev/full");
    EXPECT_TRUE(r.exited && r.status == 1) << d.name;
    EXPECT_EQ(r.err, " cannot write file standard output: No space left on device\n") << d.name;

    // A pipe whose reader has gone (lumband | head): a failed write like
    // the others, not a death by signal.
    dir.clear();
    r = run_in(dir, d.text, "|");
    EXPECT_TRUE(r.exited && r.status == 1) << d.name << (r.exited ? "" : ", ended by a signal");
    EXPECT_EQ(r.err, " cannot write file standard output: Broken pipe\n") << d.name;

    // A closed standard output: the console lines must not find their way
    // into a result file through the freed descriptor.
    dir.clear();
    r = run_in(dir, d.text, "-");
    EXPECT_TRUE(r.exited && r.status == 1) << d.name;
    EXPECT_EQ(r.err, " cannot write file standard output: Bad file descriptor\n") << d.name;
    // The run may stop before all is written, but what a file holds is the
    // start of what it holds after a normal run.
    for (const auto& [file, text] : results(dir)) {
      ASSERT_EQ(expected.count(file), 1u) << d.name << ", " << file;
      EXPECT_EQ(text, expected.at(file).substr(0, text.size())) << d.name << ", " << file;
    }
  }
}

TEST(Faults, AStopInTheSecondPassOfAScanKeepsTheFirstPassComplete) {
  // The matrices of a pass are made while the points of the pass before are
  // solved; a stop they meet must still come where the pass reaches them.
  struct Case {
    const char* what;
    DeckText scan, single;
    std::string err, tail;  // the stop, and the console after the first pass
  } cases[] = {
      // Rods of radius 0.6 overlap in the square cell: the second pass stops
      // while the dielectric matrix is built.
      {"fill", DeckText().set(12, "1 0.2 0.6 1"), DeckText().set(12, "1 0.2 0.2 0"),
       " from ft11: overlapping rods: alength1 0.6 is above 0.5, where neighbouring rods touch\n",
       " loop variable is alength1\n writing output on file lumbd002.out\n"},
      // Rods of eps -0.2 of radius 0.25: the matrix is no longer positive definite.
      {"inversion", DeckText().set(3, "-0.2 1.0").set(12, "1 0.05 0.25 1"),
       DeckText().set(3, "-0.2 1.0").set(12, "1 0.05 0.05 0"), " after DPOCO: ifail>0\n",
       " loop variable is alength1\n writing output on file lumbd002.out\n filling fraction=    0.196350\n"
       " starts inversion of dielectric matrix\n"},
  };
  for (const Case& c : cases) {
    TempDir scan, single;
    const ChildResult r = run_in(scan, c.scan.str());
    const ChildResult one = run_in(single, c.single.str());
    ASSERT_EQ(one.status, 0) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;

    auto stopped = results(scan);
    const auto complete = results(single);
    EXPECT_EQ(stopped.count("lumbd002.out"), 1u) << c.what;
    EXPECT_EQ(stopped["lumbd002.out"], "") << c.what;  // opened for the second pass, which wrote nothing
    stopped.erase("lumbd002.out");
    // The first pass's band file, gap rows, light line, vertical lines and
    // effective index are all there, byte for byte.
    EXPECT_EQ(stopped, complete) << c.what;
    EXPECT_EQ(r.out.substr(0, one.out.size()), one.out) << c.what;
    EXPECT_EQ(r.out.substr(one.out.size()), c.tail) << c.what;
  }
}

}  // namespace
}  // namespace lumband::fuzz
