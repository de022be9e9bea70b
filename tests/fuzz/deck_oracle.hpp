#pragma once
// What the deck reader and its checks promise for any input text whatsoever:
// either the thirteen lines are read and every value is in the range the
// checks guarantee (finite reals, a known polarisation class, npw within the
// capacity, nham derived from it), or the run stops with one line of
// printable text: one of the check messages, or a read error that names a
// line the deck really has. Its warnings, if any, are printable lines that
// name a line the deck has.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "model/deck.hpp"
#include "model/limits.hpp"
#include "model/stop.hpp"

namespace lumband::fuzz {

inline int count_lines(std::string_view text) {
  int n = 1;
  for (char c : text)
    if (c == '\n') ++n;
  return n;
}

// Empty when the reader kept its promise on text, otherwise what went wrong.
// accepted, when given, tells whether the deck was read without a stop.
inline std::string deck_fault(std::string_view text, bool* accepted = nullptr) {
  Deck d;
  Length length;
  Eps eps;
  std::string m;
  std::vector<std::string> warnings;
  try {
    read_deck(text, "lumband.dat", d, length, eps, [&](const std::string& w) { warnings.push_back(w); });
  } catch (const Stop& s) {
    m = s.message;
  } catch (const std::exception& e) {
    return std::string("escaped exception: ") + e.what();
  }
  // A warning is one printable line that names a line the deck has.
  for (const std::string& w : warnings) {
    for (char c : w)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
        return "warning with a byte that is not printable text: " + w;
    if (w.size() > 200) return "warning too long: " + w;
    const std::string head = " warning: lumband.dat line ";
    int line = 0;
    if (w.compare(0, head.size(), head) != 0 || std::sscanf(w.c_str() + head.size(), "%d:", &line) != 1)
      return "unknown warning: " + w;
    if (line < 1 || line > count_lines(text)) return "warning names a line the deck does not have: " + w;
  }

  if (accepted) *accepted = m.empty();
  if (m.empty()) {
    const double reals[] = {length.alength1, length.alength2, length.alength3, length.alength4, eps.eps1,
                            eps.eps2,        d.kzmin,         d.kzmax,         d.factor,        d.xmin,
                            d.xmax,          d.ymin,          d.ymax,          d.VARMIN,        d.VARMAX};
    for (double v : reals)
      if (!std::isfinite(v)) return "accepted a value that is not finite";
    if (d.jparxy < -1 || d.jparxy > 1) return "accepted jparxy " + std::to_string(d.jparxy);
    if (d.jparxy == -1 && (d.jparkz == 0 || d.jparkz == 1)) return "accepted a vertical parity with jparxy=-1";
    if (d.npw < 1 || d.npw > maxpw) return "accepted npw " + std::to_string(d.npw);
    if (d.nhamfull != (d.jparxy == -1 ? 2 * d.npw : d.npw)) return "wrong nham";
    if (d.jeigenv != 0 && d.jeigenv != 1) return "accepted jeigenv " + std::to_string(d.jeigenv);
    if (d.nkz > maxnkz || d.nkz < 0) return "accepted nkz " + std::to_string(d.nkz);
    return "";
  }

  for (char c : m)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
      return "message with a byte that is not printable text: " + m;
  if (m.size() > 160) return "message too long: " + m;
  // A check message: its first words, then what was read after a colon.
  static const char* const checks[] = {" vertical parity symmetry not implemented if jparxy=-1: line ",
                                       " jparxy must be -1,0,1: line ",  " npw>maxpw: line ",
                                       " nham>maxham: the problem would have order ", " jeigenv must be 0 or 1: line ",
                                       " nkz>maxnkz: line ", " nkz must not be negative: line ",
                                       " npw must be at least 1: line "};
  for (const char* c : checks)
    if (m.rfind(c, 0) == 0) return "";
  const std::string head = " error reading lumband.dat line ";
  if (m.compare(0, head.size(), head) != 0) return "unknown message: " + m;
  int line = 0, used = 0;
  if (std::sscanf(m.c_str() + head.size(), "%d: %n", &line, &used) != 1 || used == 0)
    return "read error without a line number: " + m;
  if (line < 1 || line > count_lines(text)) return "read error names a line the deck does not have: " + m;
  const std::string why = m.substr(head.size() + static_cast<std::size_t>(used));
  if (why.rfind("end of file before all values were read: no value for ", 0) == 0) return "";
  static const char* const kinds[] = {"\" is not an integer", "\" is not a real number",
                                      "\" is not a finite number"};
  if (why.size() < 2 || why[0] != '"') return "unknown read error: " + m;
  for (const char* k : kinds) {
    const std::string ks = k;
    if (why.size() > ks.size() && why.compare(why.size() - ks.size(), ks.size(), ks) == 0) return "";
  }
  return "unknown read error: " + m;
}

// Standard error of a whole run without the deck's warnings, which come
// first and leave the run's ending as it is.
inline std::string without_deck_warnings(const std::string& err) {
  const std::string head = " warning: lumband.dat line ";
  std::size_t pos = 0;
  while (err.compare(pos, head.size(), head) == 0) {
    const std::size_t end = err.find('\n', pos);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return err.substr(pos);
}

}  // namespace lumband::fuzz
