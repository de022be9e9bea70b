#include "records/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace lumband {

struct Format::Node {
  enum class Kind { Group, Text, Blank, Slash, Int, Fixed, Exp };
  Kind kind = Kind::Group;
  int rep = 1;              // repeat count of a group, a numeric descriptor or a slash
  int w = 0;                // field width; the number of blanks of nX
  int d = 0;                // decimals of F, mantissa digits of E
  std::string text;         // literal text
  std::vector<Node> items;  // contents of a group
  // Root only: where output resumes when values remain at the end of the
  // format, whether that part can take a value, and the width of one pass
  // (a hint for the size of the output string).
  std::size_t resume = 0;
  bool resume_has_data = false;
  std::size_t width_hint = 0;
};

namespace {

using Node = Format::Node;
using Kind = Node::Kind;

constexpr int max_width = 255;  // wider than any line: a wider field is a typo

// ---------------------------------------------------------------- parsing

class Parser {
 public:
  explicit Parser(std::string_view text) : src_(text) {
    // Blanks outside quoted text carry no meaning; drop them once so that the
    // grammar below never has to skip them.
    bool quoted = false;
    for (char c : text) {
      if (c == '\'') quoted = !quoted;  // '' inside text toggles twice: still quoted
      if (!quoted && (c == ' ' || c == '\t')) continue;
      s_ += c;
    }
  }

  void parse(Node& root) {
    if (s_.empty() || s_[0] != '(') fail("the format must begin with '('");
    p_ = 1;
    list(root, true);
    if (p_ != s_.size()) fail("text after the closing parenthesis");
  }

 private:
  std::string_view src_;
  std::string s_;
  std::size_t p_ = 0;

  [[noreturn]] void fail(const char* why) const {
    std::string m = "malformed format ";
    m += '"';
    m += src_;
    m += "\": ";
    m += why;
    throw std::invalid_argument(m);
  }

  bool at_end() const { return p_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[p_]; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

  // An unsigned number, or -1 when none stands here.
  int number() {
    if (!is_digit(peek())) return -1;
    long v = 0;
    while (is_digit(peek())) {
      v = v * 10 + (s_[p_++] - '0');
      if (v > 1000000) fail("number too large");
    }
    return static_cast<int>(v);
  }

  int width() {
    int w = number();
    if (w < 0) fail("a field width is missing");
    if (w < 1 || w > max_width) fail("field width out of range");
    return w;
  }

  int decimals() {
    if (peek() != '.') fail("'.d' is missing after the field width");
    ++p_;
    int d = number();
    if (d < 0) fail("the number of digits is missing");
    if (d > max_width) fail("number of digits out of range");
    return d;
  }

  // Items of a group up to and including its ')'. Commas separate items; a
  // slash needs none on either side.
  void list(Node& g, bool top) {
    enum class Prev { Start, Item, Slash, Comma } prev = Prev::Start;
    for (;;) {
      if (at_end()) fail("a closing parenthesis is missing");
      char c = peek();
      if (c == ')') {
        if (prev == Prev::Comma) fail("an item is missing before ')'");
        if (prev == Prev::Start && !top) fail("empty group");
        ++p_;
        return;
      }
      if (c == ',') {
        if (prev == Prev::Start || prev == Prev::Comma) fail("an item is missing before ','");
        ++p_;
        prev = Prev::Comma;
        continue;
      }
      std::size_t start = p_;
      int count = number();
      c = upper(peek());
      if (c == '/') {
        if (count == 0) fail("repeat count 0");
        ++p_;
        Node n;
        n.kind = Kind::Slash;
        n.rep = count < 0 ? 1 : count;
        g.items.push_back(std::move(n));
        prev = Prev::Slash;
        continue;
      }
      if (prev == Prev::Item) {
        p_ = start;
        fail("a comma is missing between two items");
      }
      if (count == 0) fail("repeat count 0");
      Node n;
      switch (c) {
        case '(':
          ++p_;
          n.kind = Kind::Group;
          n.rep = count < 0 ? 1 : count;
          list(n, false);
          break;
        case '\'':
          if (count >= 0) fail("a repeat count before quoted text");
          ++p_;
          n.kind = Kind::Text;
          for (;;) {
            if (at_end()) fail("unterminated quoted text");
            char t = s_[p_++];
            if (t == '\'') {
              if (peek() != '\'') break;
              ++p_;  // '' stands for one quote
            }
            n.text += t;
          }
          break;
        case 'X':
          ++p_;
          n.kind = Kind::Blank;
          n.w = count < 0 ? 1 : count;
          break;
        case 'I':
          ++p_;
          n.kind = Kind::Int;
          n.rep = count < 0 ? 1 : count;
          n.w = width();
          if (peek() == '.') fail("Iw.m is not supported");
          break;
        case 'F':
        case 'E':
          ++p_;
          n.kind = c == 'F' ? Kind::Fixed : Kind::Exp;
          n.rep = count < 0 ? 1 : count;
          n.w = width();
          n.d = decimals();
          if (n.kind == Kind::Exp && n.d < 1) fail("E needs at least one mantissa digit");
          break;
        default:
          if (count >= 0) fail("a repeat count without a descriptor");
          fail("unknown descriptor");
      }
      g.items.push_back(std::move(n));
      prev = Prev::Item;
    }
  }
};

bool has_data(const Node& n) {
  switch (n.kind) {
    case Kind::Int:
    case Kind::Fixed:
    case Kind::Exp:
      return true;
    case Kind::Group:
      for (const Node& k : n.items)
        if (has_data(k)) return true;
      return false;
    default:
      return false;
  }
}

std::size_t pass_width(const Node& n) {
  switch (n.kind) {
    case Kind::Group: {
      std::size_t s = 0;
      for (const Node& k : n.items) s += pass_width(k);
      return s * static_cast<std::size_t>(n.rep);
    }
    case Kind::Text:
      return n.text.size();
    case Kind::Blank:
      return static_cast<std::size_t>(n.w);
    case Kind::Slash:
      return static_cast<std::size_t>(n.rep);
    default:
      return static_cast<std::size_t>(n.w) * static_cast<std::size_t>(n.rep);
  }
}

// ---------------------------------------------------------------- fields

// Room for any fixed-point text of a field up to max_width: 309 integer
// digits of the largest double, sign, point and max_width decimals.
constexpr int buf_size = 640;

// The text of a field in buf, its length returned; -1 means it does not fit.
int fit(int len, int w) { return len <= w ? len : -1; }

int nonfinite_text(double x, int w, char* buf) {
  const char* t = std::isnan(x) ? "NaN" : (x > 0 ? "Inf" : "-Inf");
  int len = 0;
  while (t[len]) {
    buf[len] = t[len];
    ++len;
  }
  return fit(len, w);
}

int int_text(long long v, int w, char* buf) {
  auto r = std::to_chars(buf, buf + buf_size, v);
  return fit(static_cast<int>(r.ptr - buf), w);
}

int int_text(double x, int w, char* buf) {
  if (!std::isfinite(x)) return nonfinite_text(x, w, buf);
  double t = std::trunc(x);
  // 2^63 is exact in double; the open interval keeps the cast defined.
  if (!(t > -9223372036854775808.0 && t < 9223372036854775808.0)) return -1;
  return int_text(static_cast<long long>(t), w, buf);
}

int fixed_text(double x, int w, int d, char* buf) {
  if (!std::isfinite(x)) return nonfinite_text(x, w, buf);
  // Correctly rounded, as printf would: a negative value that rounds to
  // zero, and -0.0, keep their minus sign.
  auto r = std::to_chars(buf, buf + buf_size - 1, x, std::chars_format::fixed, d);
  if (r.ec != std::errc()) return -1;
  int len = static_cast<int>(r.ptr - buf);
  if (d == 0) buf[len++] = '.';  // the point stays even without decimals ("3.")
  if (len <= w) return len;
  // The zero before the point is optional: drop it when only then it fits.
  if (buf[0] == '0' && buf[1] == '.') {
    for (int k = 0; k < len; ++k) buf[k] = buf[k + 1];
    return fit(len - 1, w);
  }
  if (buf[0] == '-' && buf[1] == '0' && buf[2] == '.') {
    for (int k = 1; k < len; ++k) buf[k] = buf[k + 1];
    return fit(len - 1, w);
  }
  return -1;
}

// 0.dddd with exponent e, where x = 0.dddd * 10^e.
int exp_text(double x, int w, int d, char* buf) {
  if (!std::isfinite(x)) return nonfinite_text(x, w, buf);
  const bool negative = std::signbit(x);
  char digits[buf_size];
  int e = 0;
  if (x == 0.0) {
    for (int k = 0; k < d; ++k) digits[k] = '0';
  } else {
    // The d significant digits, correctly rounded, as D.DDDe+XX;
    // moving the point one place left raises the exponent by one.
    char t[buf_size];
    auto r = std::to_chars(t, t + buf_size, std::fabs(x), std::chars_format::scientific, d - 1);
    if (r.ec != std::errc()) return -1;
    const int len = static_cast<int>(r.ptr - t);
    digits[0] = t[0];
    int k = d == 1 ? 1 : 2;  // skip the point, absent when d = 1
    for (int m = 1; m < d; ++m) digits[m] = t[k++];
    ++k;  // 'e'
    const bool eneg = t[k] == '-';
    ++k;
    int ev = 0;
    while (k < len) ev = ev * 10 + (t[k++] - '0');
    e = (eneg ? -ev : ev) + 1;
  }
  const int ae = e < 0 ? -e : e;
  // Two-digit exponents read E+xx; three digits take the letter's place:
  // +xxx. No double needs more than three.
  const int full = (negative ? 1 : 0) + 2 + d + 4;
  int zero;
  if (full <= w)
    zero = 1;
  else if (full - 1 <= w)
    zero = 0;
  else
    return -1;
  int n = 0;
  if (negative) buf[n++] = '-';
  if (zero) buf[n++] = '0';
  buf[n++] = '.';
  for (int k = 0; k < d; ++k) buf[n++] = digits[k];
  if (ae <= 99) {
    buf[n++] = 'E';
    buf[n++] = e < 0 ? '-' : '+';
    buf[n++] = static_cast<char>('0' + ae / 10);
    buf[n++] = static_cast<char>('0' + ae % 10);
  } else {
    buf[n++] = e < 0 ? '-' : '+';
    buf[n++] = static_cast<char>('0' + ae / 100);
    buf[n++] = static_cast<char>('0' + ae / 10 % 10);
    buf[n++] = static_cast<char>('0' + ae % 10);
  }
  return n;
}

// ---------------------------------------------------------------- interpreter

struct Out {
  std::span<const FmtValue> values;
  std::size_t next = 0;
  std::string& s;
  int pending = 0;  // blanks of nX not yet written: only a later character makes them real

  void put(const char* p, std::size_t n) {
    if (n == 0) return;
    if (pending) {
      s.append(static_cast<std::size_t>(pending), ' ');
      pending = 0;
    }
    s.append(p, n);
  }
  void end_line() {
    s.push_back('\n');
    pending = 0;
  }
  void field(const Node& n, const FmtValue& v) {
    char buf[buf_size];
    int len;
    const bool real = v.kind == FmtValue::Kind::Real;
    switch (n.kind) {
      case Kind::Int:
        len = real ? int_text(v.d, n.w, buf) : int_text(v.i, n.w, buf);
        break;
      case Kind::Fixed:
        len = fixed_text(real ? v.d : static_cast<double>(v.i), n.w, n.d, buf);
        break;
      default:
        len = exp_text(real ? v.d : static_cast<double>(v.i), n.w, n.d, buf);
        break;
    }
    if (pending) {
      s.append(static_cast<std::size_t>(pending), ' ');
      pending = 0;
    }
    if (len < 0) {
      s.append(static_cast<std::size_t>(n.w), '*');
    } else {
      s.append(static_cast<std::size_t>(n.w - len), ' ');
      s.append(buf, static_cast<std::size_t>(len));
    }
  }
};

// Processes one item; false when a numeric descriptor finds no value left.
bool run(const Node& n, Out& o) {
  switch (n.kind) {
    case Kind::Group:
      for (int r = 0; r < n.rep; ++r)
        for (const Node& k : n.items)
          if (!run(k, o)) return false;
      return true;
    case Kind::Text:
      o.put(n.text.data(), n.text.size());
      return true;
    case Kind::Blank:
      o.pending += n.w;
      return true;
    case Kind::Slash:
      for (int r = 0; r < n.rep; ++r) o.end_line();
      return true;
    default:
      for (int r = 0; r < n.rep; ++r) {
        if (o.next == o.values.size()) return false;
        o.field(n, o.values[o.next++]);
      }
      return true;
  }
}

void append_item(std::string& s, const FmtValue& v) {
  char buf[64];
  auto r = v.kind == FmtValue::Kind::Int ? std::to_chars(buf, buf + sizeof buf, v.i)
                                         : std::to_chars(buf, buf + sizeof buf, v.d);
  s.append(buf, r.ptr);
}

}  // namespace

Format::Format(std::string_view text) : root_(std::make_unique<Node>()) {
  Parser(text).parse(*root_);
  Node& r = *root_;
  // Output resumes at the rightmost group of the top level, or at the start.
  r.resume = 0;
  for (std::size_t k = r.items.size(); k-- > 0;)
    if (r.items[k].kind == Kind::Group) {
      r.resume = k;
      break;
    }
  r.resume_has_data = false;
  for (std::size_t k = r.resume; k < r.items.size(); ++k)
    if (has_data(r.items[k])) r.resume_has_data = true;
  r.width_hint = pass_width(r) + 1;
}

Format::~Format() = default;
Format::Format(Format&&) noexcept = default;
Format& Format::operator=(Format&&) noexcept = default;

std::string Format::write(std::span<const FmtValue> values) const {
  const Node& r = *root_;
  std::string s;
  s.reserve(r.width_hint);
  Out o{values, 0, s};
  std::size_t from = 0;
  for (;;) {
    bool more = true;
    for (std::size_t k = from; k < r.items.size() && more; ++k) more = run(r.items[k], o);
    if (!more || o.next == values.size()) break;
    // Values remain at the closing parenthesis: a new line from the resume point.
    if (!r.resume_has_data) throw std::logic_error("format has no numeric descriptor for the values left over");
    o.end_line();
    from = r.resume;
  }
  o.end_line();
  return s;
}

std::string free_form(std::initializer_list<FmtValue> items) {
  std::string s;
  for (const FmtValue& v : items) {
    s += ' ';
    append_item(s, v);
  }
  s += '\n';
  return s;
}

std::string free_form_text(std::string_view text, std::initializer_list<FmtValue> items) {
  if (text.empty() && items.size() == 0) return "\n";
  std::string s;
  if (text.empty() || text.front() != ' ') s += ' ';
  s += text;
  for (const FmtValue& v : items) {
    if (s.back() != ' ') s += ' ';
    append_item(s, v);
  }
  s += '\n';
  return s;
}

}  // namespace lumband
