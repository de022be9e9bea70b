#pragma once
// Mutations of a deck text that imitate what users and broken tools do to an
// input file: flipped bits, cut files, lost or repeated lines, swapped lines,
// numbers far out of range, tokens that look almost like numbers, odd
// separators (commas, tabs, CR line ends), very long lines and binary bytes.
// Everything is driven by one seeded generator, so a failing deck is found
// again from its seed and its index.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace lumband::fuzz {

// Tokens a reader must either take as the value they spell or refuse.
inline const std::vector<std::string>& nasty_tokens() {
  static const std::vector<std::string> t{
      "nan",  "NaN",   "-nan",  "inf",     "-inf",   "Infinity", "1e999",  "-1e999", "1e-999", "1d999",
      "1e308", "1.7976931348623157e308", "4.9e-324", "2.2250738585072014e-308", "--1", "+-1", "-+1",
      "1.2.3", "1..2", "1e",   "1e+",   "e5",     ".",      "-",      "+",      "0x10",   "0x1p3",
      "1,,2",  "1,",   ",1",   "2147483647", "2147483648", "-2147483648", "-2147483649",
      "99999999999999999999", "1d-3", "1.0D+2", "+3", "-0", "-0.0", "0", "-1", "1", "2", "3", "4", "98",
      "99", "1000", "1001", "200", "201", "1e-300", "1e300", "0.5", "0.7071", "1.0000000000000002",
      "\t", ",", "\r", "\f", "\v", "\x01", "\x7f", "\xff", "\xc3\xa9", std::string("1\0", 2)};
  return t;
}

class DeckMutator {
 public:
  explicit DeckMutator(std::uint64_t seed) : rng_(seed) {}

  // Applies one to three mutations to text.
  std::string mutate(std::string text) {
    const int n = 1 + below(3);
    for (int i = 0; i < n; ++i) text = once(std::move(text));
    return text;
  }

  // One mutation, chosen uniformly among the kinds below.
  std::string once(std::string s) {
    switch (below(14)) {
      case 0: return flip_bit(std::move(s));
      case 1: return truncate(std::move(s));
      case 2: return delete_line(std::move(s));
      case 3: return duplicate_line(std::move(s));
      case 4: return swap_lines(std::move(s));
      case 5: return replace_token(std::move(s), pick(nasty_tokens()));
      case 6: return replace_token(std::move(s), scaled_number());
      case 7: return insert_separator(std::move(s));
      case 8: return crlf(std::move(s));
      case 9: return long_line(std::move(s));
      case 10: return binary_bytes(std::move(s));
      case 11: return nudge_integer(std::move(s));
      case 12: return join_lines(std::move(s));
      default: return replace_token(std::move(s), std::to_string(below(5) - 1));
    }
  }

  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

 private:
  struct Span {
    std::size_t begin, end;
  };

  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
  }

  static bool is_sep(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n'; }

  static std::vector<Span> lines(const std::string& s) {
    std::vector<Span> out;
    std::size_t b = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i] == '\n') out.push_back({b, i + 1}), b = i + 1;
    if (b < s.size()) out.push_back({b, s.size()});
    return out;
  }

  static std::vector<Span> tokens(const std::string& s) {
    std::vector<Span> out;
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && is_sep(s[i])) ++i;
      const std::size_t b = i;
      while (i < s.size() && !is_sep(s[i])) ++i;
      if (i > b) out.push_back({b, i});
    }
    return out;
  }

  std::size_t pos(const std::string& s) {
    return s.empty() ? 0 : static_cast<std::size_t>(rng_() % (s.size() + 1));
  }

  std::string flip_bit(std::string s) {
    if (s.empty()) return s;
    std::size_t i = pos(s) % s.size();
    s[i] = static_cast<char>(s[i] ^ (1 << below(8)));
    return s;
  }

  std::string truncate(std::string s) { return s.substr(0, pos(s)); }

  std::string delete_line(std::string s) {
    auto l = lines(s);
    if (l.empty()) return s;
    const Span sp = pick(l);
    return s.erase(sp.begin, sp.end - sp.begin);
  }

  std::string duplicate_line(std::string s) {
    auto l = lines(s);
    if (l.empty()) return s;
    const Span sp = pick(l);
    return s.insert(sp.begin, s.substr(sp.begin, sp.end - sp.begin));
  }

  std::string swap_lines(std::string s) {
    auto l = lines(s);
    if (l.size() < 2) return s;
    std::vector<std::string> parts;
    for (const Span& sp : l) parts.push_back(s.substr(sp.begin, sp.end - sp.begin));
    std::swap(parts[static_cast<std::size_t>(below(static_cast<int>(parts.size())))],
              parts[static_cast<std::size_t>(below(static_cast<int>(parts.size())))]);
    std::string out;
    for (const auto& p : parts) out += p;
    return out;
  }

  // The first tokens of a line are its values; mutate those more often than
  // the comment words after them.
  std::string replace_token(std::string s, const std::string& with) {
    auto t = tokens(s);
    if (t.empty()) return with + s;
    std::size_t k = static_cast<std::size_t>(below(static_cast<int>(t.size())));
    if (below(2) == 0) {
      // Back to the first token of the line that holds token k.
      const std::size_t nl = t[k].begin == 0 ? std::string::npos : s.rfind('\n', t[k].begin - 1);
      const std::size_t line_start = nl == std::string::npos ? 0 : nl + 1;
      while (k > 0 && t[k - 1].begin >= line_start) --k;
    }
    const Span sp = t[k];
    return s.replace(sp.begin, sp.end - sp.begin, with);
  }

  std::string scaled_number() {
    static const char* const mant[] = {"1", "-1", "2.5", "-0.3", "7", "0"};
    return std::string(mant[below(6)]) + "e" + std::to_string(below(700) - 350);
  }

  std::string insert_separator(std::string s) {
    static const char* const sep[] = {",", "\t", " ,, ", "\r", "\f", "   ", ", ,"};
    return s.insert(pos(s), sep[below(7)]);
  }

  std::string crlf(std::string s) {
    const bool cr_only = below(3) == 0;  // old Mac line ends: one long line
    std::string out;
    for (char c : s) {
      if (c == '\n') out += cr_only ? "\r" : "\r\n";
      else out += c;
    }
    return out;
  }

  std::string long_line(std::string s) {
    const std::size_t n = 1000 + static_cast<std::size_t>(below(100000));
    std::string fill;
    switch (below(3)) {
      case 0: fill.assign(n, '9'); break;  // one huge number
      case 1:
        for (std::size_t i = 0; i < n; ++i) fill += (i % 2) ? ' ' : '1';  // many values
        break;
      default: fill.assign(n, 'x'); break;
    }
    return s.insert(pos(s), fill);
  }

  std::string binary_bytes(std::string s) {
    std::string junk;
    const int n = 1 + below(16);
    for (int i = 0; i < n; ++i) junk += static_cast<char>(below(256));
    return s.insert(pos(s), junk);
  }

  // Moves an integer-looking token by a small step: where a deck is valid
  // the neighbours of its values are the interesting ones.
  std::string nudge_integer(std::string s) {
    auto t = tokens(s);
    std::vector<Span> ints;
    for (const Span& sp : t) {
      bool digits = true;
      for (std::size_t i = sp.begin; i < sp.end; ++i)
        if (!(s[i] >= '0' && s[i] <= '9') && !(i == sp.begin && s[i] == '-')) digits = false;
      if (digits && s[sp.end - 1] != '-' && sp.end - sp.begin < 9) ints.push_back(sp);
    }
    if (ints.empty()) return s;
    const Span sp = pick(ints);
    const long v = std::stol(s.substr(sp.begin, sp.end - sp.begin), nullptr, 10);
    static const long step[] = {-2, -1, 1, 2, 10, -10};
    return s.replace(sp.begin, sp.end - sp.begin, std::to_string(v + step[below(6)]));
  }

  std::string join_lines(std::string s) {
    auto l = lines(s);
    if (l.size() < 2) return s;
    const Span sp = l[static_cast<std::size_t>(below(static_cast<int>(l.size()) - 1))];
    s[sp.end - 1] = ' ';
    return s;
  }

  std::mt19937_64 rng_;
};

}  // namespace lumband::fuzz
