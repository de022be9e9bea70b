#pragma once
// The record-format engine: one interpreter for every formatted record of the
// program. A format text such as "(1x,i4,4x,f10.4,2x,e12.6)" is parsed once
// into a Format and then applied to a list of values. Descriptors (case-free):
//   Iw      integer, right-aligned in w columns
//   Fw.d    fixed point with d decimals, right-aligned in w columns
//   Ew.d    0.ddddE+xx with d mantissa digits, right-aligned in w columns
//   nX      n blanks (a bare X is one blank)
//   'text'  literal text ('' inside stands for one quote)
//   n(...)  a group repeated n times;  nIw, nFw.d, nEw.d repeat a descriptor
//   /       ends the line (n/ ends it n times); no comma is needed around it
// Blanks outside quoted text are insignificant. The text must be enclosed in
// one pair of parentheses; 1 <= w <= 255, d <= 255, d >= 1 for E.
//
// When the values run out, output stops at the next numeric descriptor
// (literal text before it is written, trailing blanks of nX are not); with
// no values at all the record is an empty line. When values remain at the end
// of the format, the line ends and output resumes at the last top-level group
// (with its repeat count), or at the start when there is none.
//
// Fields:
//  - F and E round the exact binary value correctly (as printf does). The zero
//    before the decimal point is dropped when only then the number fits; a
//    negative value that rounds to zero, and -0.0, keep their minus sign.
//  - E with an exponent beyond two digits drops the letter: 0.123456+100.
//  - NaN and infinities are written "NaN", "Inf", "-Inf", right-aligned.
//  - A number too wide for its field fills it with w asterisks.
//  - An integer value given to F or E is converted to double; a double given
//    to I is truncated toward zero (asterisks when it is outside the range of
//    a 64-bit integer).
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumband {

// One value of a record: an integer or a double. A complex value is passed as
// two doubles, real part first.
struct FmtValue {
  enum class Kind { Int, Real } kind;
  long long i = 0;
  double d = 0.0;
  FmtValue(int v) : kind(Kind::Int), i(v) {}
  FmtValue(long v) : kind(Kind::Int), i(v) {}
  FmtValue(long long v) : kind(Kind::Int), i(v) {}
  FmtValue(double v) : kind(Kind::Real), d(v) {}
};

class Format {
 public:
  explicit Format(std::string_view text);  // throws std::invalid_argument on a malformed text
  ~Format();
  Format(Format&&) noexcept;
  Format& operator=(Format&&) noexcept;

  // The record's text: one or more lines, each ending in '\n'. Values left
  // over when the part of the format that output resumes at has no numeric
  // descriptor are a programming error: std::logic_error.
  std::string write(std::span<const FmtValue> values) const;
  std::string write(std::initializer_list<FmtValue> values) const {
    return write(std::span<const FmtValue>(values.begin(), values.size()));
  }

  struct Node;  // parsed descriptor tree (private to the engine)

 private:
  std::unique_ptr<Node> root_;
};

// Free-form line: a leading blank, items separated by one blank, integers
// plain, doubles in the shortest form that reads back exactly. No items give
// an empty line. Returns the line with its '\n'.
std::string free_form(std::initializer_list<FmtValue> items);
// Free-form line that starts with literal text (as " NORMALIZATION FACTOR FOR
// BANDS=" followed by a value). The line starts with one blank unless the text
// already does; each item follows preceded by one blank, unless the text so
// far ends with a blank. An empty text without items gives an empty line.
std::string free_form_text(std::string_view text, std::initializer_list<FmtValue> items = {});

}  // namespace lumband
