// A scan pass of a supercell writes what a plain run at its length writes:
// the stripe supercell's period holds the stripe width, so its frequency
// scale and its map coordinates belong to each pass, and the waveguide's
// cell, which does not hold the hole radius, must not change with it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../deck_text.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

std::map<std::string, std::string> files_of(const RunResult& r) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(r.dir))
    if (e.path().filename() != "lumband.dat") files[e.path().filename().string()] = read_file(e.path());
  return files;
}

// The first n lines of a text.
std::string head(const std::string& text, int n) {
  std::size_t end = 0;
  for (int i = 0; i < n && end != std::string::npos; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

struct Supercell {
  const char* name;
  DeckText deck;  // line 2 is "jbasis " + alength1 + rest
  const char* jbasis;
  const char* rest;
};

TEST(SupercellScan, EveryPassWritesWhatAPlainRunAtItsLengthWrites) {
  // Scan values 0.125, 0.25, 0.375: the step and the sums are exact, so a
  // pass's alength1 is the plain run's to the bit.
  const char* const values[] = {"0.125", "0.25", "0.375"};
  const Supercell cells[] = {
      // Five stripes around a defect layer 0.6 wide, with a kz sweep and maps
      // of band 1 at the second point.
      {"stripe supercell",
       DeckText().set(3, "13.0 1.0").set(5, "0.0 1.0 1").set(7, "101").set(8, "1 2 1").set(13, "21"), "98",
       "0.6 5 0"},
      {"full waveguide crystal", DeckText().set(1, "4").set(3, "1.0 12.0").set(4, "0 -1").set(7, "41").set(8, "1 2 1"),
       "0", "1.0 2 0"},
      {"W1 waveguide", DeckText().set(1, "4").set(3, "1.0 12.0").set(4, "0 -1").set(7, "41").set(8, "1 2 1"), "1",
       "1.0 2 0"},
  };
  for (const Supercell& c : cells) {
    SCOPED_TRACE(c.name);
    // The deck's own alength1 (0.3) is that of no pass.
    DeckText scan_deck = c.deck;
    scan_deck.set(2, std::string(c.jbasis) + " 0.3 " + c.rest).set(12, "1 0.125 0.375 2");
    Workdir scan_dir;
    const RunResult scan = run_deck(scan_dir, scan_deck.str());
    ASSERT_EQ(scan.status, 0) << scan.err;
    const auto got = files_of(scan);

    // What the three plain runs write, put together as a scan writes it: each
    // pass's band file and console block, the other records one pass after
    // the other, the gap rows under the scan's header.
    std::vector<std::map<std::string, std::string>> plain;
    std::string console;
    for (int p = 0; p < 3; ++p) {
      DeckText plain_deck = c.deck;
      plain_deck.set(2, std::string(c.jbasis) + " " + values[p] + " " + c.rest);
      Workdir plain_dir;
      const RunResult r = run_deck(plain_dir, plain_deck.str());
      ASSERT_EQ(r.status, 0) << r.err;
      plain.push_back(files_of(r));
      console += " loop variable is alength1\n writing output on file lumbd00" + std::to_string(p + 1) + ".out\n" + r.out;
    }
    std::map<std::string, std::string> want;
    // The header names the deck in its first three lines and, in the fourth,
    // the scale of the first pass, as its band file does in its fifth.
    const std::string& first_band_file = plain[0].at("lumband.out");
    const std::string scale = first_band_file.substr(head(first_band_file, 4).size(), head(first_band_file, 5).size() - head(first_band_file, 4).size());
    for (const char* gap : {"lumband_gapwidth.out", "lumband_gapedge.out"})
      want[gap] = head(got.count(gap) ? got.at(gap) : "", 3) + scale;
    want["lumband.out"] = "";  // a scan's band files are its passes' own
    for (int p = 0; p < 3; ++p)
      for (const auto& [name, text] : plain[p]) {
        if (name == "lumband.out")
          want["lumbd00" + std::to_string(p + 1) + ".out"] = text;
        else if (name == "lumband_vl.out" || name == "lumband_gvec.out")
          want[name] = text;  // written again each pass, or once; the same in every pass
        else
          want[name] += text;
      }
    EXPECT_EQ(scan.out, console);
    for (const auto& [name, text] : want) {
      ASSERT_EQ(got.count(name), 1u) << name;
      EXPECT_TRUE(got.at(name) == text) << name << " differs";
    }
    EXPECT_EQ(got.size(), want.size());
  }
}

}  // namespace
}  // namespace lumband::testing
