// Gap analysis and the derived files, on band tables set by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "results/derived.hpp"
#include "results/gaps.hpp"
#include "model/stop.hpp"

namespace lumband {
namespace {

namespace fs = std::filesystem;

// Checks the gap files, the band extrema, the effective index and the vertical lines against
// values worked out by hand. A test sets bands in st_ or fills a Path, opens the output unit on a
// file in a temporary folder of its own, calls the writer and compares the text read back. st_
// lasts through a test, so a later call sees bands set earlier unless they are overwritten.
class Results : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "lumband-results-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so dir_ can take the name only after this
    // call.
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    dir_ = tmpl;
    st_.length.alength1 = 0.2;
    st_.eps.ffrac = 0.5;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(int unit) const {
    std::string name = "u";
    name += std::to_string(unit);
    return (dir_ / name).string();
  }
  std::string text(Files& files, int unit) const {
    // The unit is closed before the file is read, so that output still held in a buffer is part of
    // the text.
    files.close(unit);
    std::ifstream in(path(unit));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Band j spans [lo, hi] over two path points.
  void band(int j, double lo, double hi) {
    st_.band(1, j) = lo;
    st_.band(2, j) = hi;
  }
  // Returns the width text (unit 28) and the edge text (unit 29). A second call in one test opens
  // the same paths again and expects only its own output.
  std::pair<std::string, std::string> gaps(int nbands) {
    std::string console;
    Files files(&console);
    files.open(28, path(28));
    files.open(29, path(29));
    write_gaps(files, st_, 2, nbands);
    return {text(files, 28), text(files, 29)};
  }

  fs::path dir_;
  ModelState st_;
};

const std::string lead = "   0.20000   0.50000";

// Each given width must be 7 characters long: with the space put before it, it fills the same 8
// columns as the zeros that pad the line to 12 widths.
std::string widths(std::initializer_list<const char*> w) {
  std::string s = lead + " ";
  int n = 0;
  for (const char* x : w) s += std::string(" ") + x, ++n;
  for (; n < 12; ++n) s += "  0.0000";
  return s + "\n";
}

TEST_F(Results, OneBandHasNoGap) {
  band(1, 0.1, 0.3);
  auto [w, e] = gaps(1);
  EXPECT_EQ(w, widths({}));
  EXPECT_EQ(e, lead + "\n");
}

TEST_F(Results, OverlapsHighGapsAndTheThreshold) {
  band(1, 0.0, 0.3);
  band(2, 0.25, 0.5);      // overlaps band 1: negative width, no edges
  band(3, 0.5 + 1e-5, 0.7);  // a gap of 1e-5 counts: the threshold is the float value
  band(4, 0.9, 1.0);       // the gap above band 4 starts at 1.0: width only
  band(5, 1.2, 1.3);
  auto [w, e] = gaps(5);
  // Lower edge minus the upper edge below it: 0.25 - 0.3 = -0.05, then 1e-5 printed as zero, 0.9 -
  // 0.7 and 1.2 - 1.0.
  EXPECT_EQ(w, widths({"-0.0500", " 0.0000", " 0.2000", " 0.2000"}));
  EXPECT_EQ(e, lead + "   0.5000  0.5000  0.7000  0.9000\n");
}

// A gap counts when its lower edge lies below frequency 1, wherever its
// upper edge is.
TEST_F(Results, AGapCountsByItsLowerEdge) {
  band(1, 0.1, 0.95);
  band(2, 1.2, 1.3);
  EXPECT_EQ(gaps(2).second, lead + "   0.9500  1.2000\n");
  // The gap from 1.05 to 1.2 remains, but it starts above 1, so no edges are written.
  band(1, 0.1, 1.05);
  EXPECT_EQ(gaps(2).second, lead + "\n");
}

TEST_F(Results, ElevenGapsContinueOnASecondLine) {
  // Bands 0.03 wide at steps of 0.08 leave gaps of 0.05; the last one starts at 0.86, so all
  // eleven count.
  for (int j = 1; j <= 12; ++j) band(j, 0.08 * j - 0.05, 0.08 * j - 0.02);
  auto [w, e] = gaps(12);
  std::string first = lead + " ";
  for (int j = 1; j <= 10; ++j) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %7.4f %7.4f", 0.08 * j - 0.02, 0.08 * (j + 1) - 0.05);
    first += buf;
  }
  // Ten pairs fill the first line; the eleventh follows on a line without the lead.
  EXPECT_EQ(e, first + "\n  0.8600  0.9100\n");
  EXPECT_EQ(w.size(), lead.size() + 1 + 12 * 8 + 1);
}

TEST_F(Results, ClearlyNegativeBandsKeepTheirMaximumAtZero) {
  double bmin[3], bmax[3];
  st_.band(1, 1) = -99.0, st_.band(2, 1) = -99.0;
  extrema(st_.bands.data(), maxk, maxbands, 2, 1, bmin, bmax);
  EXPECT_EQ(bmin[1], -99.0);
  EXPECT_EQ(bmax[1], 0.0);
  // With no path points the minimum stays at its starting value.
  extrema(st_.bands.data(), maxk, maxbands, 0, 1, bmin, bmax);
  EXPECT_EQ(bmin[1], 1e10);
  // Each case exceeds one limit only, so the message shows which check stopped the call.
  for (auto [nk, nb, msg] : {std::tuple{1001, 1, " from EXTREMA: nktot>maxk"},
                             std::tuple{2, 101, " from EXTREMA: nbands>maxbands"}}) {
    try {
      extrema(st_.bands.data(), maxk, maxbands, nk, nb, bmin, bmax);
      FAIL() << msg;
    } catch (const Stop& s) {
      EXPECT_EQ(s.message, msg);
    }
  }
}

TEST_F(Results, EffectiveIndexKeepsItsValueWhenTheLowestBandIsZero) {
  std::string console;
  Files files(&console);
  files.open(9, path(9));
  st_.deck.factor = 1.0;
  double neff = 0.0;
  st_.band(1, 1) = 0.0;
  write_refrindex(files, st_, 0.5, neff);
  EXPECT_EQ(neff, 0.0);
  st_.band(1, 1) = 0.25;
  st_.band(1, 2) = -99.0;
  write_refrindex(files, st_, 3.141592653589793, neff);
  // pi / (2 pi * 0.25) = 2.
  EXPECT_DOUBLE_EQ(neff, 2.0);
  st_.band(1, 1) = 0.0;
  write_refrindex(files, st_, 1.0, neff);
  EXPECT_DOUBLE_EQ(neff, 2.0);
  // Frequencies written in units of factor: the index carries it too.
  st_.deck.factor = 3.0;
  // Band and factor are both three times as large, so the index is 2 again.
  st_.band(1, 1) = 0.75;
  write_refrindex(files, st_, 3.141592653589793, neff);
  EXPECT_DOUBLE_EQ(neff, 2.0);
  const std::string t = text(files, 9);
  EXPECT_EQ(t.substr(0, 13), "     0.500000");
  // -99 in E10.4 drops the zero before the point.
  EXPECT_NE(t.find("  -.9900E+02"), std::string::npos) << t;
  EXPECT_EQ(t.substr(t.size() - 15), "      2.000000\n");
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 4);
}

TEST_F(Results, VerticalLinesAtTheInnerCorners) {
  auto lines_for = [&](int nk, int nktot) {
    Path p;
    p.nktot = nktot;
    // The coordinate is 0.01 times the point's number, so a printed 0.05 means point 5.
    for (int i = 1; i <= nktot; ++i) p.kpath[i] = 0.01 * i;
    std::string console;
    Files files(&console);
    files.open(7, path(7));
    write_vertical_lines(files, p, nk);
    return text(files, 7);
  };
  // Four steps per segment put the inner corners at points 5 and 9; the end points 1 and 13 get no
  // line.
  EXPECT_EQ(lines_for(4, 13),
            "     0.050000  0.000000E+00\n     0.050000  0.100000E+02\n\n"
            "     0.090000  0.000000E+00\n     0.090000  0.100000E+02\n\n");
  EXPECT_EQ(lines_for(1, 4), "     0.020000  0.000000E+00\n     0.020000  0.100000E+02\n\n");
  EXPECT_EQ(lines_for(10, 11), "");  // a single segment has no inner corner
  EXPECT_EQ(lines_for(0, 1), "");
}

}  // namespace
}  // namespace lumband
