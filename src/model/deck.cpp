#include "model/deck.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "model/limits.hpp"
#include "model/stop.hpp"

namespace lumband {

namespace {

// Sequential free-form reader over the deck's lines. Every statement starts at
// the beginning of the next line; a statement short of values reads on into
// the following lines, which are then lost to the statements after it.
class FreeFormReader {
 public:
  FreeFormReader(std::string_view text, std::string_view name) : text_(text), name_(name) {}

  void begin_statement() {
    // Skip the rest of the current line (values not used by the last statement).
    if (started_) {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      if (pos_ < text_.size()) ++pos_, ++line_;
    }
    started_ = true;
    statement_line_ = line_;
  }

  int read_int() {
    std::string tok = next_token();
    const char* b = tok.data();
    const char* e = b + tok.size();
    // An explicit plus sign is allowed, directly before the digits only
    // ("+-3" is not a number).
    if (*b == '+' && e - b > 1 && b[1] != '-') ++b;
    long long v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max() || b == e)
      fail(quoted(tok) + " is not an integer");
    return static_cast<int>(v);
  }

  double read_real() {
    std::string tok = next_token();
    if (!is_real_syntax(tok)) fail(quoted(tok) + " is not a real number");
    std::string c = tok;
    for (char& ch : c)
      if (ch == 'd' || ch == 'D') ch = 'e';  // old decks write 1.0d-3
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(c.c_str(), &end);
    // A value that is not finite would pass every later check (each comparison
    // with a NaN is false) and end the run "successfully" on nonsense.
    if (!std::isfinite(v)) fail(quoted(tok) + " is not a finite number");
    return v;
  }

 private:
  // Digits with an optional point and an optional e/E/d/D exponent.
  static bool is_real_syntax(const std::string& t) {
    size_t i = 0, n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    if (i < n && t[i] == '.') {
      ++i;
      while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && std::strchr("eEdD", t[i])) {
      ++i;
      if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
      size_t ed = 0;
      while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++ed;
      if (ed == 0) return false;
    }
    return i == n;
  }

  static bool is_separator(char c) {
    return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
  }

  std::string next_token() {
    for (;;) {
      while (pos_ < text_.size() && is_separator(text_[pos_])) ++pos_;
      if (pos_ >= text_.size()) fail_eof();
      if (text_[pos_] == '\n') {
        ++pos_, ++line_;
        continue;
      }
      break;
    }
    size_t b = pos_;
    while (pos_ < text_.size() && !is_separator(text_[pos_]) && text_[pos_] != '\n') ++pos_;
    return std::string(text_.substr(b, pos_ - b));
  }

  // A token as a message shows it: quoted, at most 40 characters, anything
  // that is not printable ASCII as '?'. Only the message is shortened: the
  // value is parsed from the whole token.
  static std::string quoted(std::string tok) {
    if (tok.size() > 40) tok = tok.substr(0, 40) + "...";
    for (char& ch : tok)
      if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7f) ch = '?';
    return "\"" + tok + "\"";
  }

  [[noreturn]] void fail(const std::string& what) const {
    stop(" error reading " + std::string(name_) + " line " + std::to_string(line_) + ": " + what);
  }
  [[noreturn]] void fail_eof() const {
    stop(" error reading " + std::string(name_) + " line " + std::to_string(statement_line_) +
         ": end of file before all values were read");
  }

  std::string_view text_;
  std::string_view name_;
  size_t pos_ = 0;
  int line_ = 1;
  int statement_line_ = 1;
  bool started_ = false;
};

}  // namespace

std::string load_deck_file(const std::string& name) {
  errno = 0;
  // The stream is closed however the reading ends, a failed allocation too.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp(std::fopen(name.c_str(), "rb"), std::fclose);
  if (!fp) stop(" cannot open " + name + ": " + std::strerror(errno));
  std::string text;
  char buf[65536];
  size_t got;
  // Thirteen short lines: a file beyond the bound (an endless device, a
  // binary by mistake) is refused before it is read whole.
  while ((got = std::fread(buf, 1, sizeof buf, fp.get())) > 0) {
    text.append(buf, got);
    if (text.size() > max_deck_bytes) stop(" cannot read " + name + ": larger than 1 MB, which no deck is");
  }
  const bool bad = std::ferror(fp.get());
  const int err = errno;
  if (bad) stop(" cannot read " + name + ": " + std::strerror(err ? err : EIO));
  return text;
}

void read_deck(std::string_view text, std::string_view name, Deck& d, Length& length, Eps& eps) {
  FreeFormReader r(text, name);
  r.begin_statement();
  d.jlattice = r.read_int();
  r.begin_statement();
  d.jbasis = r.read_int();
  length.alength1 = r.read_real();
  length.alength2 = r.read_real();
  length.alength3 = r.read_real();
  length.alength4 = r.read_real();
  r.begin_statement();
  eps.eps1 = r.read_real();
  eps.eps2 = r.read_real();
  r.begin_statement();
  d.jparxy = r.read_int();
  d.jparkz = r.read_int();
  r.begin_statement();
  d.kzmin = r.read_real();
  d.kzmax = r.read_real();
  d.nkz = r.read_int();
  r.begin_statement();
  d.nk = r.read_int();
  r.begin_statement();
  d.npw = r.read_int();
  r.begin_statement();
  d.jeigenv = r.read_int();
  d.iksel = r.read_int();
  d.ibsel = r.read_int();
  r.begin_statement();
  d.factor = r.read_real();
  r.begin_statement();
  d.xmin = r.read_real();
  d.xmax = r.read_real();
  d.ymin = r.read_real();
  d.ymax = r.read_real();
  d.ngrid = r.read_int();
  r.begin_statement();
  d.jhomog = r.read_int();
  r.begin_statement();
  d.JLOOP = r.read_int();
  d.VARMIN = r.read_real();
  d.VARMAX = r.read_real();
  d.NVAR = r.read_int();
  r.begin_statement();
  d.jpath = r.read_int();
  check_deck(d);
}

void check_deck(Deck& d) {
  int nham = 0;
  if (d.jparxy == 0 || d.jparxy == 1) {
    nham = d.npw;
  } else if (d.jparxy == -1) {
    // Clamped so that an absurd npw cannot overflow; the npw check then stops it.
    long long twice = 2LL * d.npw;
    nham = static_cast<int>(twice > std::numeric_limits<int>::max()   ? std::numeric_limits<int>::max()
                              : twice < std::numeric_limits<int>::min() ? std::numeric_limits<int>::min()
                                                                        : twice);
    if (d.jparkz == 0 || d.jparkz == 1)
      stop(" vertical parity symmetry not implemented if jparxy=-1");
  } else {
    stop(" jparxy must be -1,0,1");
  }
  d.nhamfull = nham;
  if (d.npw > maxpw) stop(" npw>maxpw");
  if (nham > maxham) stop(" nham>maxham");
  if (d.jeigenv != 0 && d.jeigenv != 1) stop(" jeigenv must be 0 or 1");
  if (d.nkz > maxnkz) stop(" nkz>maxnkz");
  // A negative count of kz steps would run no kz value at all and end as a
  // success with empty band tables.
  if (d.nkz < 0) stop(" nkz must not be negative");
  // An empty plane-wave set has no eigenproblem at all.
  if (d.npw < 1) stop(" npw must be at least 1");
}

}  // namespace lumband
