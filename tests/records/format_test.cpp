// The record engine: each family of descriptors is a table of
// (format text, values, exact text written).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/format.hpp"

namespace lumband {
namespace {

struct Case {
  const char* format;
  std::vector<FmtValue> values;
  std::string expected;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Format f(c.format);
    EXPECT_EQ(f.write(c.values), c.expected) << "format " << c.format;
  }
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(FormatInteger, Fields) {
  check({
      {"(i4)", {5}, "   5\n"},
      {"(i4)", {-999}, "-999\n"},
      {"(i4)", {0}, "   0\n"},
      {"(i4)", {10000}, "****\n"},
      {"(i4)", {-1000}, "****\n"},
      {"(I2)", {-5}, "-5\n"},
      // A double given to I is truncated toward zero.
      {"(i4)", {3.9}, "   3\n"},
      {"(i4)", {-3.9}, "  -3\n"},
      {"(i4)", {1e30}, "****\n"},
      // The plane-wave listing: position, coefficients, gx, gy, |G|.
      {"(1x,i4,4x,i3,2x,i3,4x,f10.4,2x,f10.4,4x,f14.4)",
       {2, 0, -1, 0.0, -6.283185307179586, 6.283185307179586},
       "    2      0   -1        0.0000     -6.2832            6.2832\n"},
      {"(1x,i4,4x,i3,2x,i3,4x,f10.4,2x,f10.4,4x,f14.4)",
       {10000, -100, 1000, 0.0, 0.0, 0.0},
       " ****    ***  ***        0.0000      0.0000            0.0000\n"},
      {"('lumbd00',i1,'.out')", {3}, "lumbd003.out\n"},
      {"('lumbd0',i2,'.out')", {12}, "lumbd012.out\n"},
  });
}

TEST(FormatFixed, Fields) {
  const double tick = 1.0 / (2.0 + std::sqrt(2.0));
  check({
      {"(f5.3)", {0.5}, "0.500\n"},
      {"(f4.3)", {0.5}, ".500\n"},  // the zero goes only when it must
      {"(f3.1)", {-0.5}, "-.5\n"},
      {"(f2.1)", {-0.5}, "**\n"},
      {"(f10.4)", {-0.00001}, "   -0.0000\n"},  // rounds to zero, keeps its sign
      {"(f10.4)", {-0.0}, "   -0.0000\n"},
      {"(f10.4)", {0.0}, "    0.0000\n"},
      {"(f7.4)", {-0.0123}, "-0.0123\n"},
      // Correct rounding of the binary value: 0.125 is an exact tie (to even),
      // 2.675 lies just below 2.675.
      {"(f5.2)", {0.125}, " 0.12\n"},
      {"(f5.2)", {2.675}, " 2.67\n"},
      {"(f5.1)", {99.96}, "100.0\n"},
      {"(f4.1)", {99.96}, "****\n"},
      {"(f10.4)", {1e10}, "**********\n"},
      {"(f10.4)", {-1e300}, "**********\n"},
      {"(f6.0)", {3.0}, "    3.\n"},
      {"(f8.5)", {tick}, " 0.29289\n"},
      {"(f7.4)", {2}, " 2.0000\n"},  // an integer converted to double
  });
}

TEST(FormatExponent, Fields) {
  check({
      {"(e12.6)", {-99.0}, "-.990000E+02\n"},  // no room for the zero with the sign
      {"(e13.6)", {-99.0}, "-0.990000E+02\n"},
      {"(e12.6)", {0.0}, "0.000000E+00\n"},
      {"(e12.6)", {-0.0}, "-.000000E+00\n"},
      {"(e12.6)", {1.0}, "0.100000E+01\n"},
      {"(e12.6)", {0.5}, "0.500000E+00\n"},
      {"(e12.6)", {9.9999996}, "0.100000E+02\n"},  // rounding carries into the exponent
      {"(e12.6)", {1e-5}, "0.100000E-04\n"},
      {"(e14.6)", {123456.75}, "  0.123457E+06\n"},
      {"(E10.4)", {-99.0}, "-.9900E+02\n"},
      {"(e9.3)", {0.123456}, "0.123E+00\n"},
      {"(e8.3)", {0.5}, ".500E+00\n"},
      {"(e8.3)", {-0.5}, "********\n"},
      {"(e6.1)", {7.0}, ".7E+01\n"},
      {"(e5.1)", {7.0}, "*****\n"},
      {"(e12.6)", {2}, "0.200000E+01\n"},
      // Three-digit exponents take the place of the letter.
      {"(e12.6)", {1e-100}, "0.100000E-99\n"},
      {"(e12.6)", {1.23456e99}, "0.123456+100\n"},
      {"(e12.6)", {-1.23456e99}, "-.123456+100\n"},
      {"(e12.6)", {1e-101}, "0.100000-100\n"},
      {"(e12.6)", {5e-324}, "0.494066-323\n"},
      {"(e12.6)", {1.7976931348623157e308}, "0.179769+309\n"},
      {"(e11.6)", {1e200}, ".100000+201\n"},
      {"(e10.6)", {1e200}, "**********\n"},
  });
}

TEST(FormatNonFinite, AllDescriptors) {
  check({
      {"(e12.6)", {nan}, "         NaN\n"},
      {"(e12.6)", {-nan}, "         NaN\n"},
      {"(f10.4)", {inf}, "       Inf\n"},
      {"(e9.3)", {-inf}, "     -Inf\n"},
      {"(i4)", {nan}, " NaN\n"},
      {"(f3.1)", {-inf}, "***\n"},
      {"(e2.1)", {nan}, "**\n"},
  });
}

TEST(FormatControl, ValuesRunningOut) {
  const double t1 = 1.0 / (2.0 + std::sqrt(2.0));
  const double t2 = 2.0 / (2.0 + std::sqrt(2.0));
  check({
      // No values: the line ends at the first numeric descriptor.
      {"(1x,f12.6,3(2x,e12.6))", {}, "\n"},
      {"()", {}, "\n"},
      {"('# header')", {}, "# header\n"},
      // Band table line: only the first two fields are used (27 characters).
      {"(1x,f12.6,3(2x,e12.6))", {0.5, -99.0}, "     0.500000  -.990000E+02\n"},
      // Tick line: text before the first field without a value is written.
      {"(' set xtics (',6(f8.5,','),f8.5,')')", {0.0, 1.0}, " set xtics ( 0.00000, 1.00000,\n"},
      {"(' set xtics (',6(f8.5,','),f8.5,')')", {0.0, t1, t2, 1.0},
       " set xtics ( 0.00000, 0.29289, 0.58579, 1.00000,\n"},
      {"(' set xtics (',6(f8.5,','),f8.5,')')", {1, 2, 3, 4, 5, 6, 7},
       " set xtics ( 1.00000, 2.00000, 3.00000, 4.00000, 5.00000, 6.00000, 7.00000)\n"},
      // Field map, format A: one complex value, then control stops at the next
      // E field; with only its real part the literal blank is still written.
      {"(2(1x,f8.4),1x,3(1x,e9.3,' ',e9.3))", {0.5, 1.0, 0.25, -0.125},
       "   0.5000   1.0000  0.250E+00 -.125E+00\n"},
      {"(2(1x,f8.4),1x,3(1x,e9.3,' ',e9.3))", {0.5, 1.0, 0.25}, "   0.5000   1.0000  0.250E+00 \n"},
      {"(2(1x,f8.4),1x,2(1x,e10.4))", {0.0, -0.5, 3.0}, "   0.0000  -0.5000  0.3000E+01\n"},
      // Trailing blanks of nX are written only when a character follows.
      {"(i2,5x)", {1}, " 1\n"},
      {"(i2,5x,i2)", {1}, " 1\n"},
      {"(i2,5x,'|')", {1}, " 1     |\n"},
      {"(x,i1)", {7}, " 7\n"},
  });
}

TEST(FormatControl, SlashesAndQuotes) {
  check({
      {"(' COLUMNS ',I2,' - ',I2,/)", {1, 10}, " COLUMNS  1 - 10\n\n"},
      {"(1x,'number of wavevectors=',i3,/,' number of bands=',i4)", {1000, 100},
       " number of wavevectors=***\n number of bands= 100\n"},
      {"(i2/i2)", {1, 2}, " 1\n 2\n"},
      {"(i2,2/,i2)", {1, 2}, " 1\n\n 2\n"},
      {"(i2,3x,/,i2)", {1, 2}, " 1\n 2\n"},
      {"(/)", {}, "\n\n"},
      {"('a',/)", {}, "a\n\n"},
      {"('it''s',1x,'ok')", {}, "it's ok\n"},
      {"('''')", {}, "'\n"},
      {"( 1X , F 6 . 2 , ' a  b ' )", {1.5}, "   1.50 a  b \n"},
      {"(I3,F6.2,E10.3)", {1, 2.5, 3.0}, "  1  2.50 0.300E+01\n"},
  });
}

TEST(FormatControl, RepeatsAndResumption) {
  std::vector<FmtValue> edges{0.5, 0.25};
  for (int k = 1; k <= 22; ++k) edges.push_back(0.01 * k);
  std::string first = "   0.50000   0.25000 ";
  for (int k = 1; k <= 20; ++k) {
    char b[16];
    std::snprintf(b, sizeof b, " %7.4f", 0.01 * k);
    first += b;
  }
  check({
      {"(3i3)", {1, 2, 3}, "  1  2  3\n"},
      {"(2(i1,2(i1)))", {1, 2, 3, 4, 5, 6}, "123456\n"},
      {"(10(E10.4,2X))", {1.0, 2.0}, "0.1000E+01  0.2000E+01\n"},
      // Without an inner group output resumes at the start of the format.
      {"(3i3)", {1, 2, 3, 4}, "  1  2  3\n  4\n"},
      // Otherwise at the last top-level group, with its repeat count.
      {"(i2,2(i3,'|'))", {1, 2, 3, 4, 5, 6, 7}, " 1  2|  3|\n  4|  5|\n  6|  7|\n"},
      {"(' set xtics (',6(f8.5,','),f8.5,')')", {1, 2, 3, 4, 5, 6, 7, 8},
       " set xtics ( 1.00000, 2.00000, 3.00000, 4.00000, 5.00000, 6.00000, 7.00000)\n 8.00000,\n"},
      // Gap edges: two leading values and 22 edges give 20 edges on the first
      // line and the last two, each after one blank, on the second.
      {"(1x,f9.5,1x,f9.5,1x,20(1x,f7.4))", edges, first + "\n  0.2100  0.2200\n"},
      {"(1x,f9.5,1x,f9.5,1x,20(1x,f7.4))", {0.5, 0.25}, "   0.50000   0.25000\n"},
  });
}

TEST(FormatControl, LeftOverValuesWithoutDescriptor) {
  EXPECT_THROW(Format("('x')").write({1}), std::logic_error);
  EXPECT_THROW(Format("(i2,2(1x))").write({1, 2}), std::logic_error);
}

TEST(FormatParse, MalformedTextsRejected) {
  const char* bad[] = {
      "",       "i4",      "(i4",      "(i4))",   "(i4)x",     "(q4)",       "(i)",
      "(f10)",  "(f10.)",  "(e12.0)",  "(i4 i4)", "(i4,,i4)",  "(,i4)",      "(i4,)",
      "('abc)", "(3'abc')", "(0i4)",   "(2())",   "(i0)",      "(i256)",     "(i4.2)",
      "(3)",    "(f8.4e9.3)", "(2(i4)", "(0/)",    "(f5.2,'a'i2)",
  };
  for (const char* text : bad) EXPECT_THROW(Format{text}, std::invalid_argument) << "format " << text;
}

TEST(FreeForm, Lines) {
  EXPECT_EQ(free_form({}), "\n");
  EXPECT_EQ(free_form({1, 0.5, -3}), " 1 0.5 -3\n");
  EXPECT_EQ(free_form({0.1, 1.0 / 3.0, 2.0}), " 0.1 0.3333333333333333 2\n");
  EXPECT_EQ(free_form_text(" NORMALIZATION FACTOR FOR BANDS=", {1.0}),
            " NORMALIZATION FACTOR FOR BANDS= 1\n");
  EXPECT_EQ(free_form_text("supercellperiod=", {2.5}), " supercellperiod= 2.5\n");
  EXPECT_EQ(free_form_text("a ", {1, 2}), " a 1 2\n");
  EXPECT_EQ(free_form_text(" NO MATRIX WRITTEN"), " NO MATRIX WRITTEN\n");
  EXPECT_EQ(free_form_text(""), "\n");
  EXPECT_EQ(free_form_text("", {4}), " 4\n");
  // Doubles read back exactly.
  for (double x : {0.1 + 0.2, 1e-300, 5e-324, 1.7976931348623157e308, -2.0 / 3.0}) {
    const std::string s = free_form({x});
    EXPECT_EQ(std::strtod(s.c_str(), nullptr), x) << s;
  }
}

}  // namespace
}  // namespace lumband
