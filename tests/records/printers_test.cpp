// The diagnostic printers: line structure of the column blocks, the value
// transform scale*(shift + x), the block guards, and the even/odd copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "records/printers.hpp"

namespace lumband {
namespace {

// Everything a printer writes, captured through an in-memory stream.
std::string capture(const std::function<void(std::FILE*)>& print) {
  char* buf = nullptr;
  std::size_t len = 0;
  // The stream keeps the addresses of buf and len and updates both when it is flushed or closed,
  // so neither is meaningful right after this call.
  std::FILE* f = open_memstream(&buf, &len);
  print(f);
  // Closing must come before the copy below: it flushes pending output and gives buf and len their
  // final values. The buffer outlives the stream and belongs to the caller, who frees it once s
  // holds its own copy.
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

// Splits at newlines. A final newline adds no extra entry, so "\n\n\n" gives three empty strings
// and the sizes tested below equal the number of newlines written.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Column-major matrix with element (i, j) = 100*i + j, 1-based.
std::vector<double> coded(int ld, int ncol) {
  std::vector<double> a(static_cast<std::size_t>(ld) * ncol);
  // The value names its own position in the output: 0.2521E+04 can only be row 25, column 21. This
  // holds while j stays below 100, and four printed digits suffice up to row 99.
  for (int j = 1; j <= ncol; ++j)
    for (int i = 1; i <= ld; ++i) a[(i - 1) + static_cast<std::size_t>(j - 1) * ld] = 100.0 * i + j;
  return a;
}

TEST(Wrmat, SmallOrdersAreOneBlockWithoutHeader) {
  const int lda = 12;
  const std::vector<double> a = coded(lda, 10);
  for (int n = 1; n <= 10; ++n) {
    const auto l = lines(capture([&](std::FILE* f) { wrmat(a.data(), lda, n, 1.0, 0.0, f); }));
    // One empty line, n rows and two empty lines.
    ASSERT_EQ(l.size(), static_cast<std::size_t>(n + 3)) << "n = " << n;
    EXPECT_EQ(l.front(), "");
    EXPECT_EQ(l[n + 1], "");
    EXPECT_EQ(l[n + 2], "");
    // A row is one blank, n fields of 10 characters and two blanks between neighbours: 1 + 10n +
    // 2(n - 1) = 12n - 1, with no trailing blanks.
    for (int i = 1; i <= n; ++i) EXPECT_EQ(l[i].size(), static_cast<std::size_t>(12 * n - 1)) << "n = " << n;
  }
  EXPECT_EQ(capture([&](std::FILE* f) { wrmat(a.data(), lda, 2, 1.0, 0.0, f); }),
            "\n 0.1010E+03  0.1020E+03\n 0.2010E+03  0.2020E+03\n\n\n");
}

TEST(Wrmat, TwentyFiveColumnsInThreeBlocks) {
  const int lda = 30;  // rows beyond n must not show
  const std::vector<double> a = coded(lda, 25);
  const auto l = lines(capture([&](std::FILE* f) { wrmat(a.data(), lda, 25, 1.0, 0.0, f); }));
  // Each block has a header, an empty line, 25 rows and a closing empty line, 28 in all. With the
  // first and last empty lines that makes 86.
  ASSERT_EQ(l.size(), 1u + 3 * (2 + 25 + 1) + 1);
  EXPECT_EQ(l[0], "");
  const char* headers[] = {" COLUMNS  1 - 10", " COLUMNS 11 - 20", " COLUMNS 21 - 25"};
  for (int b = 0; b < 3; ++b) {
    // The headers fall at indices 1, 29 and 57; the rows of a block occupy h + 2 to h + 26.
    const std::size_t h = 1 + 28 * b;
    EXPECT_EQ(l[h], headers[b]);
    EXPECT_EQ(l[h + 1], "");
    const std::size_t width = b < 2 ? 119 : 59;
    for (int i = 1; i <= 25; ++i) EXPECT_EQ(l[h + 1 + i].size(), width);
    EXPECT_EQ(l[h + 27], "");
  }
  EXPECT_EQ(l[1 + 28 * 2 + 1 + 25], " 0.2521E+04  0.2522E+04  0.2523E+04  0.2524E+04  0.2525E+04");
  EXPECT_EQ(l[1 + 28 + 2].substr(0, 11), " 0.1110E+03");  // a(1, 11)
  EXPECT_EQ(l.back(), "");
}

TEST(Printers, OrderZeroWritesOnlyEmptyLines) {
  const double a[1] = {7.0};
  EXPECT_EQ(capture([&](std::FILE* f) { wrmat(a, 1, 0, 1.0, 0.0, f); }), "\n\n\n");
  // A vector of up to ten values takes three lines, and here the middle one, the row itself, has
  // no values.
  EXPECT_EQ(capture([&](std::FILE* f) { wrvec(a, 0, 1.0, 0.0, f); }), "\n\n\n");
  EXPECT_EQ(capture([&](std::FILE* f) { wrmat2(a, 1, 0, 1, 1.0, 0.0, f); }), "\n\n\n");
}

TEST(Printers, ShiftIsAddedBeforeScaling) {
  const double v[3] = {0.5, -1.0, 2.0};
  EXPECT_EQ(capture([&](std::FILE* f) { wrvec(v, 3, 1.0, 0.0, f); }),
            "\n 0.5000E+00  -.1000E+01  0.2000E+01\n\n");
  // 2 * (1 + 0.5) = 3, whereas scaling before shifting would give 2.
  EXPECT_EQ(capture([&](std::FILE* f) { wrvec(v, 3, 2.0, 1.0, f); }),
            "\n 0.3000E+01  0.0000E+00  0.6000E+01\n\n");
  const double a[4] = {0.5, -1.0, 2.0, 0.0};  // 2x2, lda 2
  EXPECT_EQ(capture([&](std::FILE* f) { wrmat(a, 2, 2, 2.0, 1.0, f); }),
            "\n 0.3000E+01  0.6000E+01\n 0.0000E+00  0.2000E+01\n\n\n");
}

TEST(Wrvec, BlocksOfTenWithoutHeader) {
  std::vector<double> v(25);
  for (int k = 0; k < 25; ++k) v[k] = k + 1;
  const auto l = lines(capture([&](std::FILE* f) { wrvec(v.data(), 25, 1.0, 0.0, f); }));
  // One empty line, then a row and an empty line for each of the three blocks.
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1].size(), 119u);
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3].substr(0, 11), " 0.1100E+02");
  EXPECT_EQ(l[5], " 0.2100E+02  0.2200E+02  0.2300E+02  0.2400E+02  0.2500E+02");
  EXPECT_EQ(l[6], "");
}

TEST(Printers, DiagonalBlocksAndTheirGuard) {
  const int lda = 90;
  const std::vector<double> a = coded(lda, 82);
  // Block 2 of order 40: rows and columns 41 ... 80.
  const auto l = lines(capture([&](std::FILE* f) { wrmat2(a.data(), lda, 40, 2, 1.0, 0.0, f); }));
  ASSERT_EQ(l.size(), 1u + 4 * (2 + 40 + 1) + 1);
  // Headers count columns within the diagonal block, so matrix column 41 appears as column 1.
  EXPECT_EQ(l[1], " COLUMNS  1 - 10");
  EXPECT_EQ(l[1 + 43 * 3], " COLUMNS 31 - 40");
  EXPECT_EQ(l[3].substr(0, 11), " 0.4141E+04");
  // Last row of the last column block; skipping nine fields of 12 characters leaves the tenth,
  // element (80, 80).
  EXPECT_EQ(l[1 + 43 * 3 + 1 + 40].substr(12 * 9), " 0.8080E+04");

  // Rows and columns 1 to 41 exist in a, so it is the order alone that triggers the message, which
  // replaces the whole output.
  EXPECT_EQ(capture([&](std::FILE* f) { wrmat2(a.data(), lda, 41, 1, 1.0, 0.0, f); }),
            " FROM MODULE WRMAT2: BLOCK DIMENSION EXCEEDS NMAX=40\n NO MATRIX WRITTEN\n");
  EXPECT_EQ(capture([&](std::FILE* f) { wrvec2(a.data(), 41, 1, 1.0, 0.0, f); }),
            " FROM MODULE WRVEC2: BLOCK DIMENSION EXCEEDS NMAX=40\n NO VECTOR WRITTEN\n");

  const double v[6] = {1, 2, 3, 4, 5, 6};
  // Block 2 of order 3 starts after the first three elements.
  EXPECT_EQ(capture([&](std::FILE* f) { wrvec2(v, 3, 2, 1.0, 0.0, f); }),
            "\n 0.4000E+01  0.5000E+01  0.6000E+01\n\n");
}

TEST(Deblock, EvenAndOddRowsAndColumns) {
  // deblock is given no leading dimension, so both arrays must be laid out with the stride it
  // assumes; ld cannot be shrunk to fit n.
  const int ld = 2000, n = 3;
  const std::vector<double> a = coded(ld, 2 * n);
  // The coded elements are all positive, so -1 marks an entry that was not written.
  std::vector<double> b(static_cast<std::size_t>(ld) * n, -1.0);
  auto B = [&](int i, int j) { return b[(i - 1) + static_cast<std::size_t>(j - 1) * ld]; };

  deblock(a.data(), n, b.data(), 1);
  EXPECT_EQ(B(1, 1), 202.0);
  // Mode 1 copies a(2i, 2j) to b(i, j): b(2, 1) is a(4, 2) = 402, while b(1, 2) is a(2, 4) = 204,
  // which would expose a transposed copy.
  EXPECT_EQ(B(2, 1), 402.0);
  EXPECT_EQ(B(1, 2), 204.0);
  EXPECT_EQ(B(3, 3), 606.0);
  EXPECT_EQ(B(4, 1), -1.0);  // nothing outside n x n

  // Mode 2 takes a(2i - 1, 2j - 1), so b(2, 1) becomes a(3, 1) = 301.
  deblock(a.data(), n, b.data(), 2);
  EXPECT_EQ(B(1, 1), 101.0);
  EXPECT_EQ(B(2, 1), 301.0);
  EXPECT_EQ(B(3, 3), 505.0);

  // Without this reset b(1, 1) would still hold 101 from mode 2, and the check that other modes
  // leave it alone would fail.
  std::fill(b.begin(), b.end(), -1.0);
  for (int mode : {0, 3, -1}) {
    deblock(a.data(), n, b.data(), mode);
    EXPECT_EQ(B(1, 1), -1.0) << "mode " << mode;
  }
}

}  // namespace
}  // namespace lumband
