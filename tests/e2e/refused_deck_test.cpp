// A refused deck leaves the folder of the last good run as it was: every
// check that the deck alone decides comes before any output file is created
// or truncated.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../deck_text.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

// Every file of the folder, the deck included, with its bytes.
std::map<std::string, std::string> folder(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = read_file(e.path());
  return files;
}

TEST(RefusedDeck, LeavesEveryFileOfTheFolderByteForByteAsItWas) {
  // The last good run: bands, field maps and a kz sweep, so that every kind
  // of output file is there, beside a file of the user's.
  Workdir w;
  const std::string good = DeckText().set(5, "0.0 1.0 1").set(8, "1 2 1").str();
  ASSERT_EQ(run_deck(w, good).status, 0);
  w.write("notes.txt", "the user's own file\n");

  struct Case {
    const char* name;
    DeckText deck;
    const char* env;
    const char* err;  // the first words of the message
  } cases[] = {
      {"unreadable value", DeckText().set(3, "abc 1.0"), "", " error reading lumband.dat line 3:"},
      {"thread count", DeckText(), "OMP_NUM_THREADS=abc", " OMP_NUM_THREADS must be a positive integer"},
      {"deck check", DeckText().set(7, "2000"), "", " npw>maxpw"},
      {"lattice", DeckText().set(1, "3"), "", " jlattice must be 1,2 or 4"},
      {"supercell count", DeckText().set(2, "98 0.5 1.0 2.5 0"), "", " supercell: alength3 must be integer"},
      {"geometry of the lattice", DeckText().set(2, "4 0.2 0 0 0"), "", " when jlattice=1 jbasis must be 1,2,3, 98 or 99"},
      {"overlapping rods", DeckText().set(2, "1 0.6 0 0 0"), "", " from ft11: overlapping rods"},
      {"waveguide rows", DeckText().set(1, "4").set(2, "1 0.2 1.0 2.5 0").set(3, "1.0 12.0"), "",
       " from ft41: alength3 must be an integer"},
      // A scan checks the rows with the deck, its radius pass by pass.
      {"waveguide rows of a scan", DeckText().set(1, "4").set(2, "1 0.2 1.0 2.5 0").set(3, "1.0 12.0").set(12, "1 0.1 0.2 1"),
       "", " from ft41: alength3 must be an integer"},
      {"stripes beyond the list", DeckText().set(2, "99 0.5 0 0 0").set(7, "102"), "", " npw>ng"},
      {"steps without a scan", DeckText().set(12, "0 0.1 0.2 3"), "", "no loop over VAR if JLOOP=0"},
      {"too many passes", DeckText().set(12, "1 0.1 0.2 99"), "", " NVAR must not exceed 98 when JLOOP=1"},
      {"negative nk", DeckText().set(6, "-1"), "", " nk must not be negative"},
      {"path code", DeckText().set(13, "12"), "", " jpath must be 21, 13, 2132 or 1231 when jlattice=1"},
      {"path too long", DeckText().set(6, "400"), "", " from kline: jstart+nk>maxk"},
      {"selected point", DeckText().set(8, "1 14 1"), "", " iksel must be between 1 and nktot"},
      {"selected band", DeckText().set(8, "1 2 10"), "", " ibsel must be between 1 and nham"},
      {"split on a path of three segments", DeckText().set(4, "1 0"), "", " from DECOUPLE: wrong value of string DIR"},
      // 20 plane waves end inside a shell of equal |G|: a mirror image is missing.
      {"split of an open shell", DeckText().set(4, "1 0").set(7, "20").set(13, "21"), "",
       " from DECOUPLE: no sym. wavevector"},
      {"map grid", DeckText().set(8, "1 2 1").set(10, "0 1 0 1 -1"), "", " ngrid must not be negative"},
  };
  const auto before = folder(w.dir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.write("lumband.dat", c.deck.str());
    RunResult r = w.run(LUMBAND_EXE, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    w.write("lumband.dat", good);
    const auto after = folder(w.dir());
    for (const auto& [name, bytes] : before) {
      ASSERT_EQ(after.count(name), 1u) << name << " is gone";
      EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
    }
    EXPECT_EQ(after.size(), before.size()) << "a file was created";
    // Each case starts from the folder of the good run.
    for (const auto& [name, bytes] : after)
      if (!before.count(name)) fs::remove(w.dir() / name);
    for (const auto& [name, bytes] : before) w.write(name, bytes);
  }
}

}  // namespace
}  // namespace lumband::testing
