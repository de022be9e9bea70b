// Mirror splitting in whole runs: the even and the odd bands of a mirror line
// together are the bands of the unsplit problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "../deck_text.hpp"
#include "band_file.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

Block bands_of(DeckText deck, int jparkz) {
  const std::string l4 = deck.line[4];
  deck.set(4, l4.substr(0, l4.find(' ')) + " " + std::to_string(jparkz));
  Workdir w;
  RunResult r = run_deck(w, deck.str());
  EXPECT_EQ(r.status, 0) << r.err;
  auto blocks = parse_band_file(r.file("lumband.out"));
  return blocks.empty() ? Block{} : blocks[0];
}

TEST(Split, EvenAndOddBlocksHoldTheUnsplitSpectrum) {
  struct Case {
    const char* name;
    DeckText deck;
  } cases[] = {
      {"square X-G TM", DeckText().set(7, "21").set(13, "21")},
      {"square X-G TE", DeckText().set(4, "0 -1").set(7, "21").set(13, "21")},
      {"square G-M TM", DeckText().set(7, "45").set(13, "13")},
      {"square G-M TE", DeckText().set(4, "0 -1").set(7, "45").set(13, "13")},
      {"square rod X-G TE", DeckText().set(2, "2 0.5 0 0 0").set(4, "0 -1").set(7, "21").set(13, "21")},
      {"square rod G-M TM", DeckText().set(2, "2 0.5 0 0 0").set(7, "45").set(13, "13")},
      {"turned square rod X-G TM", DeckText().set(2, "3 0.5 0 0 0").set(7, "21").set(13, "21")},
      {"turned square rod G-M TE", DeckText().set(2, "3 0.5 0 0 0").set(4, "0 -1").set(7, "45").set(13, "13")},
      {"two rods M-G TM", DeckText().set(1, "2").set(2, "2 0.2 0 0 0").set(7, "19").set(13, "21")},
      {"two rods M-G TE", DeckText().set(1, "2").set(2, "2 0.2 0 0 0").set(4, "0 -1").set(7, "19").set(13, "21")},
      {"triangular M-G TM", DeckText().set(1, "2").set(7, "19").set(13, "21")},
      {"triangular G-K TM", DeckText().set(1, "2").set(7, "37").set(13, "13")},
      {"triangular G-K TE", DeckText().set(1, "2").set(4, "0 -1").set(7, "37").set(13, "13")},
      {"stripes TM", DeckText().set(2, "99 0.3 0 0 0").set(7, "21")},
      {"stripes TE", DeckText().set(2, "99 0.3 0 0 0").set(4, "0 -1").set(7, "21")},
      {"waveguide TM", DeckText().set(1, "4").set(2, "1 0.3 1.0 2 0").set(3, "1.0 12.0").set(7, "31")},
      {"waveguide TE", DeckText().set(1, "4").set(2, "1 0.3 1.0 2 0").set(3, "1.0 12.0").set(4, "0 -1").set(7, "31")},
  };
  for (const Case& c : cases) {
    const Block full = bands_of(c.deck, -1), even = bands_of(c.deck, 0), odd = bands_of(c.deck, 1);
    ASSERT_FALSE(full.empty()) << c.name;
    ASSERT_EQ(even.size() + odd.size(), full.size()) << c.name;
    for (size_t ik = 0; ik < full[0].size(); ++ik) {
      std::vector<double> u;
      for (const Band& b : even) u.push_back(b[ik].second);
      for (const Band& b : odd) u.push_back(b[ik].second);
      std::sort(u.begin(), u.end());
      for (size_t j = 0; j < u.size(); ++j) {
        // Six printed digits, and the zero band at Gamma is rounding in both.
        const double f = full[j][ik].second;
        EXPECT_NEAR(u[j], f, 1e-6 * std::max(1.0, std::fabs(f)) + 1e-6) << c.name << " point " << ik + 1 << " band " << j + 1;
      }
    }
  }
}

TEST(Split, RefusalsAndTheEmptyBlock) {
  {
    Workdir w;  // a path of several segments has no mirror line
    RunResult r = run_deck(w, DeckText().set(4, "1 0").str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, " from DECOUPLE: wrong value of string DIR\n");
  }
  for (const char* polarisation : {"1 0", "1 1", "0 0", "0 1"}) {
    // Gamma-K is a mirror of the triangular lattice but not of two rods at
    // (0, +-1/(2 sqrt 3)): the blocks would stay coupled.
    Workdir w;
    RunResult r = run_deck(w, DeckText().set(1, "2").set(2, "2 0.2 0 0 0").set(4, polarisation).set(7, "37").set(13, "13").str());
    EXPECT_EQ(r.status, 1) << polarisation;
    EXPECT_EQ(r.err, " from DECOUPLE: the mirror line of the path is not a symmetry of the cell\n");
    EXPECT_EQ(r.file("lumband_ll.out"), "") << "no record of the path";
    EXPECT_TRUE(r.out.ends_with(" ends inversion of dielectric matrix\n")) << r.out;
  }
  {
    Workdir w;  // 11 plane waves cut the shell of the four (+-1, +-1)
    RunResult r = run_deck(w, DeckText().set(4, "1 0").set(7, "11").set(13, "21").str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, " from DECOUPLE: no sym. wavevector\n");
  }
  {
    Workdir w;  // one plane wave in TM is even: the odd block is empty at every point
    RunResult r = run_deck(w, DeckText().set(4, "1 1").set(7, "1").set(13, "21").str());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> b = r.lines("lumband.out");
    ASSERT_EQ(b.size(), 5u);  // header only: no band
    EXPECT_EQ(b[4], "# npw=  1  factor=    1.0000");
    EXPECT_NE(r.out.find("   1      3.141593      0.000000     0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" number of bands=   0\n"), std::string::npos);
    EXPECT_EQ(r.file("lumband_ll.out"), "");  // no point was solved
  }
}

}  // namespace
}  // namespace lumband::testing
