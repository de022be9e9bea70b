/*
 * Holds a complete default deck, so a test overrides just the lines it needs, by chained calls,
 * before joining them.
 */
#pragma once
// A small deck for tests: thirteen lines, each replaceable by its number.
#include <array>
#include <string>

namespace lumband::testing {

// Slot 0 is a filler that makes an index equal its line number.
struct DeckText {
  std::array<std::string, 14> line{
      "",
      "1                 jlattice",
      "1 0.2 0.0 0.0 0.0 jbasis alength1..4",
      "8.9 1.0           eps1 eps2",
      "1 -1              jparxy jparkz",
      "0.0 0.0 0         kzmin kzmax nkz",
      "4                 nk",
      "9                 npw",
      "0 1 1             jeigenv iksel ibsel",
      "1.0               factor",
      "0.0 1.0 0.0 1.0 2 xmin xmax ymin ymax ngrid",
      "0                 jhomog",
      "0 0.2 0.2 0       JLOOP VARMIN VARMAX NVAR",
      "1231              jpath",
  };
  // Keep n within 1 to 13; text needs no newline, since str() adds one.
  DeckText& set(int n, std::string text) {
    line[n] = std::move(text);
    return *this;
  }
  std::string str() const {
    std::string s;
    for (int i = 1; i <= 13; ++i) s += line[i] + "\n";
    return s;
  }
};

}  // namespace lumband::testing
