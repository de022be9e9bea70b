#include "model/deck.hpp"


#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>

#include "model/input_file.hpp"
#include "model/limits.hpp"
#include "model/progress.hpp"
#include "model/stop.hpp"

namespace lumband {

namespace {

// Sequential free-form reader over the deck's lines. Every statement starts at
// the beginning of the next line; a statement short of values reads on into
// the following lines, which are then lost to the statements after it.
class FreeFormReader {
 public:
  FreeFormReader(std::string_view text, std::string_view name, const DeckWarnings& warn)
      : text_(text), name_(name), warn_(warn) {}

  void begin_statement() {
    // Skip the rest of the current line (values not used by the last statement).
    if (started_) {
      end_statement();
      if (pos_ < text_.size()) ++pos_, ++line_;
    }
    started_ = true;
    statement_line_ = line_;
  }

  // The rest of the line after the last statement's values is skipped. Text
  // there is a comment; a number there was meant as a value: most often a
  // decimal comma, which splits "8,9" into the two values 8 and 9 and pushes
  // the last value of the line out. The records stay as read; only a warning
  // says so, since a list of values separated by commas is a valid deck.
  void end_statement() {
    const size_t line_start = text_.rfind('\n', pos_ == 0 ? 0 : pos_ - 1);
    while (pos_ < text_.size() && is_separator(text_[pos_])) ++pos_;
    const size_t b = pos_;
    while (pos_ < text_.size() && !is_separator(text_[pos_]) && text_[pos_] != '\n') ++pos_;
    const std::string tok(text_.substr(b, pos_ - b));
    if (warn_ && !tok.empty() && is_real_syntax(tok)) {
      size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      const size_t from = line_start == std::string_view::npos ? 0 : line_start + 1;
      const std::string comma = decimal_comma(text_.substr(from, end - from));
      warn_(" warning: " + std::string(name_) + " line " + std::to_string(line_) + ": " + quoted(tok) +
            " after the values is ignored" +
            (comma.empty() ? std::string(" (more values than the line takes)")
                           : " (a decimal comma? " + quoted(comma) + " reads as two values)"));
    }
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  }

  // The deck line of the last value read.
  int line() const { return line_; }

  int read_int(const char* what) {
    what_ = what;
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

  double read_real(const char* what) {
    what_ = what;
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

  // The first number of the line written with a comma between digits, as
  // "8,9" or "0,25"; empty when there is none.
  static std::string decimal_comma(std::string_view line) {
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = 1; i + 1 < line.size(); ++i) {
      if (line[i] != ',' || !digit(line[i - 1]) || !digit(line[i + 1])) continue;
      size_t b = i, e = i + 1;
      while (b > 0 && (digit(line[b - 1]) || line[b - 1] == '.' || line[b - 1] == '-' || line[b - 1] == '+')) --b;
      while (e < line.size() && (digit(line[e]) || line[e] == '.')) ++e;
      return std::string(line.substr(b, e - b));
    }
    return "";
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
         ": end of file before all values were read: no value for " + what_);
  }

  std::string_view text_;
  std::string_view name_;
  const DeckWarnings& warn_;
  std::string what_;  // the name of the value being read
  size_t pos_ = 0;
  int line_ = 1;
  int statement_line_ = 1;
  bool started_ = false;
};

}  // namespace

std::string load_deck_file(const std::string& name) {
  // Thirteen short lines: 1 MB is far beyond any deck.
  return load_input_file(name, name, max_deck_bytes, "deck");
}

void warn_on_stderr(const std::string& line) {
  progress_clear();
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
}

void read_deck(std::string_view text, std::string_view name, Deck& d, Length& length, Eps& eps,
               const DeckWarnings& warn, const PlaneWaveLimits& limits) {
  FreeFormReader r(text, name, warn);
  r.begin_statement();
  d.jlattice = r.read_int("jlattice");
  r.begin_statement();
  d.jbasis = r.read_int("jbasis");
  length.alength1 = r.read_real("alength1");
  length.alength2 = r.read_real("alength2");
  length.alength3 = r.read_real("alength3");
  length.alength4 = r.read_real("alength4");
  r.begin_statement();
  eps.eps1 = r.read_real("eps1");
  eps.eps2 = r.read_real("eps2");
  r.begin_statement();
  d.jparxy = r.read_int("jparxy");
  d.lines.jparxy = r.line();
  d.jparkz = r.read_int("jparkz");
  d.lines.jparkz = r.line();
  r.begin_statement();
  d.kzmin = r.read_real("kzmin");
  d.kzmax = r.read_real("kzmax");
  d.nkz = r.read_int("nkz");
  d.lines.nkz = r.line();
  r.begin_statement();
  d.nk = r.read_int("nk");
  r.begin_statement();
  d.npw = r.read_int("npw");
  d.lines.npw = r.line();
  r.begin_statement();
  d.jeigenv = r.read_int("jeigenv");
  d.lines.jeigenv = r.line();
  d.iksel = r.read_int("iksel");
  d.ibsel = r.read_int("ibsel");
  r.begin_statement();
  d.factor = r.read_real("factor");
  r.begin_statement();
  d.xmin = r.read_real("xmin");
  d.xmax = r.read_real("xmax");
  d.ymin = r.read_real("ymin");
  d.ymax = r.read_real("ymax");
  d.ngrid = r.read_int("ngrid");
  r.begin_statement();
  d.jhomog = r.read_int("jhomog");
  r.begin_statement();
  d.JLOOP = r.read_int("JLOOP");
  d.VARMIN = r.read_real("VARMIN");
  d.VARMAX = r.read_real("VARMAX");
  d.NVAR = r.read_int("NVAR");
  r.begin_statement();
  d.jpath = r.read_int("jpath");
  // Lines after the thirteenth are notes; the rest of the thirteenth is not.
  r.end_statement();
  check_deck(d, limits);
}

void check_deck(Deck& d, const PlaneWaveLimits& limits) {
  const DeckLines& at = d.lines;
  auto line = [](int n) { return ": line " + std::to_string(n); };
  int nham = 0;
  if (d.jparxy == 0 || d.jparxy == 1) {
    nham = d.npw;
  } else if (d.jparxy == -1) {
    // Clamped so that an absurd npw cannot overflow; the npw check then stops it.
    long long twice = 2LL * d.npw;
    nham = static_cast<int>(twice > std::numeric_limits<int>::max()   ? std::numeric_limits<int>::max()
                              : twice < std::numeric_limits<int>::min() ? std::numeric_limits<int>::min()
                                                                        : twice);
    // The coupled fields of an off-plane wavevector have no mirror parity of their own.
    if (d.jparkz == 0 || d.jparkz == 1)
      stop(" vertical parity symmetry not implemented if jparxy=-1" + line(at.jparkz) + " gives jparkz " +
           std::to_string(d.jparkz) + "; coupled fields (jparxy -1) take jparkz -1");
  } else {
    stop(" jparxy must be -1,0,1" + line(at.jparxy) + " gives " + std::to_string(d.jparxy));
  }
  d.nhamfull = nham;
  if (d.npw > limits.maxpw)
    stop(" npw>maxpw" + line(at.npw) + " asks for " + std::to_string(d.npw) + " plane waves, at most " +
         std::to_string(limits.maxpw) + limits.under);
  if (nham > limits.maxham)
    stop(" nham>maxham: the problem would have order " + std::to_string(nham) + ", at most " +
         std::to_string(limits.maxham) + limits.under);
  if (d.jeigenv != 0 && d.jeigenv != 1)
    stop(" jeigenv must be 0 or 1" + line(at.jeigenv) + " gives " + std::to_string(d.jeigenv));
  if (d.nkz > maxnkz)
    stop(" nkz>maxnkz" + line(at.nkz) + " asks for " + std::to_string(d.nkz) + " kz steps, at most " +
         std::to_string(maxnkz));
  // A negative count of kz steps would run no kz value at all and end as a
  // success with empty band tables.
  if (d.nkz < 0) stop(" nkz must not be negative" + line(at.nkz) + " gives " + std::to_string(d.nkz));
  // An empty plane-wave set has no eigenproblem at all.
  if (d.npw < 1) stop(" npw must be at least 1" + line(at.npw) + " gives " + std::to_string(d.npw));
}

}  // namespace lumband
