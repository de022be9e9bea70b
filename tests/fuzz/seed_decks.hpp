#pragma once
// Starting points for deck mutations: the small test deck and one variant per
// geometry, polarisation class, path and loop, so that mutations reach every
// stage of a run and not only the reader. All are small (npw <= 16, a few path
// points), so a whole run on any of them takes milliseconds.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../deck_text.hpp"

namespace lumband::fuzz {

using lumband::testing::DeckText;

inline std::vector<std::string> variant_decks() {
  std::vector<DeckText> d;
  d.push_back(DeckText());  // square lattice, circular rods, TM, Gamma-X-M-Gamma
  d.push_back(DeckText().set(1, "2").set(2, "2 0.15 0 0 0").set(4, "0 -1").set(13, "2132"));
  d.push_back(DeckText().set(1, "4").set(2, "1 0.3 0.5 2 0").set(4, "1 -1").set(7, "12"));
  d.push_back(DeckText().set(1, "4").set(2, "0 0.3 0.5 2 0").set(7, "12"));
  d.push_back(DeckText().set(2, "98 0.3 0.6 3 0").set(7, "12"));
  d.push_back(DeckText().set(2, "99 0.4 0 0 0").set(7, "8"));
  d.push_back(DeckText().set(2, "3 0.3 0 0 0").set(4, "-1 -1").set(5, "0 1 2").set(7, "5"));
  d.push_back(DeckText().set(12, "1 0.1 0.3 2").set(13, "21").set(4, "1 0"));
  d.push_back(DeckText().set(8, "1 2 1").set(10, "0 1 0 1 3"));
  d.push_back(DeckText().set(1, "2").set(11, "1").set(13, "13").set(4, "0 -1"));
  d.push_back(DeckText().set(1, "2").set(2, "1 0.2 0 0 0").set(13, "213").set(6, "3"));
  std::vector<std::string> out;
  for (const DeckText& t : d) out.push_back(t.str());
  return out;
}

// The example deck of a user folder, read as it stands.
inline std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces line n (1-based) of a deck text.
inline std::string with_line(const std::string& text, int n, const std::string& line) {
  std::string out;
  std::istringstream in(text);
  std::string l;
  for (int i = 1; std::getline(in, l); ++i) out += (i == n ? line : l) + "\n";
  return out;
}

}  // namespace lumband::fuzz
