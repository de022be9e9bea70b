#pragma once
// Reads a band file back: blocks (one per kz value) of bands of (kpath, f).
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "run_program.hpp"

namespace lumband::testing {

using Band = std::vector<std::pair<double, double>>;
using Block = std::vector<Band>;

inline std::vector<Block> parse_band_file(const std::string& text) {
  std::vector<Block> blocks;
  for (const std::string& line : split_lines(text)) {
    if (line.rfind("# jlattice=", 0) == 0) {
      blocks.emplace_back();
    } else if (line.rfind("#   band number=", 0) == 0) {
      blocks.back().emplace_back();
    } else if (!line.empty() && line[0] != '#') {
      char* end = nullptr;
      double k = std::strtod(line.c_str(), &end);
      double f = std::strtod(end, nullptr);
      blocks.back().back().emplace_back(k, f);
    }
  }
  return blocks;
}

}  // namespace lumband::testing
