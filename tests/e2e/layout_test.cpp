// The record layouts of a whole run: band file, console, scan files, the
// derived files, checked line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "../deck_text.hpp"
#include "band_file.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

TEST(Layout, BandFileAndConsoleOfASmallRun) {
  Workdir w;
  RunResult r = run_deck(w, DeckText().str());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> b = r.lines("lumband.out");
  ASSERT_EQ(b.size(), 5u + 9u * (1 + 13 + 1));
  EXPECT_EQ(b[0], "# jlattice= 1  jbasis= 1");
  EXPECT_EQ(b[1], "# alength1=    0.2000 alength2=    0.0000 alength3=    0.0000");
  EXPECT_EQ(b[2], "# eps1=    8.9000     eps2=    1.0000");
  EXPECT_EQ(b[3], "# jparxy= 1  jparkz=-1");
  EXPECT_EQ(b[4], "# npw=  9  factor=    1.0000");
  for (int j = 0; j < 9; ++j) {
    const size_t at = 5 + j * 15;
    char head[32];
    std::snprintf(head, sizeof head, "#   band number=%3d", j + 1);
    EXPECT_EQ(b[at], head);
    for (int ik = 1; ik <= 13; ++ik) {
      const std::string& row = b[at + ik];
      EXPECT_EQ(row.size(), 27u) << row;
      EXPECT_EQ(row.substr(13, 2), "  ");
      EXPECT_EQ(row[23], 'E') << row;
    }
    EXPECT_EQ(b[at + 14], "");
  }
  EXPECT_EQ(b[5 + 1], "     0.000000  0.000000E+00");  // the zero band at Gamma
  EXPECT_EQ(b[5 + 13].substr(0, 13), "     1.000000");

  const std::vector<std::string> c = split_lines(r.out);
  ASSERT_EQ(c.size(), 3u + 13u + 4u);
  EXPECT_EQ(c[0], " filling fraction=    0.125664");
  EXPECT_EQ(c[1], " starts inversion of dielectric matrix");
  EXPECT_EQ(c[2], " ends inversion of dielectric matrix");
  EXPECT_EQ(c[3], "   1      0.000000      0.000000     9");
  EXPECT_EQ(c[3 + 4], "   5      3.141593      0.000000     9");
  EXPECT_EQ(c[16], " NORMALIZATION FACTOR FOR BANDS= 1");
  EXPECT_EQ(c[17], " number of wavevectors= 13");
  EXPECT_EQ(c[18], " number of bands=   9");
  EXPECT_EQ(c[19], " set xtics ( 0.00000, 0.29289, 0.58579, 1.00000,");

  // Light line: one record per solved point; vertical lines at the inner corners.
  const std::vector<std::string> ll = r.lines("lumband_ll.out");
  ASSERT_EQ(ll.size(), 13u);
  EXPECT_EQ(ll[4], "     0.292893  0.500000E+00");
  EXPECT_EQ(r.file("lumband_vl.out"),
            "     0.292893  0.000000E+00\n     0.292893  0.100000E+02\n\n"
            "     0.585786  0.000000E+00\n     0.585786  0.100000E+02\n\n");
  EXPECT_EQ(r.lines("lumband_refrindex.out").size(), 1u);
  EXPECT_EQ(r.file("lumband_offplane.out"), "");
  // Without a scan the gap files hold one data line each.
  EXPECT_EQ(r.lines("lumband_gapwidth.out").size(), 1u);
  EXPECT_EQ(r.lines("lumband_gapedge.out").size(), 1u);
}

TEST(Layout, AScanWritesOneBandFilePerPassAndTheGapTables) {
  Workdir w;
  RunResult r = run_deck(w, DeckText().set(12, "1 0.1 0.3 2").str());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.file("lumband.out"), "");
  for (const char* f : {"lumbd001.out", "lumbd002.out", "lumbd003.out"}) EXPECT_TRUE(r.has(f)) << f;
  EXPECT_FALSE(r.has("lumbd004.out"));
  EXPECT_EQ(r.lines("lumbd002.out")[1], "# alength1=    0.2000 alength2=    0.0000 alength3=    0.0000");
  const std::vector<std::string> header = {"# jlattice= 1  jbasis= 1", "# eps1=    8.9000     eps2=    1.0000",
                                           "# jparxy= 1  jparkz=-1", "# npw=  9  factor=    1.0000"};
  for (const char* f : {"lumband_gapwidth.out", "lumband_gapedge.out"}) {
    std::vector<std::string> g = r.lines(f);
    ASSERT_EQ(g.size(), 7u) << f;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g[i], header[i]);
    EXPECT_EQ(g[4].substr(0, 10), "   0.10000");
    EXPECT_EQ(g[5].substr(0, 10), "   0.20000");
    EXPECT_EQ(g[6].substr(0, 10), "   0.30000");
  }
  // The TM gap between bands 1 and 2 of the r = 0.2 crystal.
  double a1, ff, lo, hi;
  ASSERT_EQ(std::sscanf(r.lines("lumband_gapedge.out")[5].c_str(), "%lf %lf %lf %lf", &a1, &ff, &lo, &hi), 4);
  EXPECT_NEAR(ff, 0.1257, 1e-4);
  // The edges are the top of band 1 and the bottom of band 2 of that pass.
  const Block pass2 = parse_band_file(r.file("lumbd002.out")).at(0);
  double top1 = 0.0, bottom2 = 1e10;
  for (const auto& [k, f] : pass2.at(0)) top1 = std::max(top1, f);
  for (const auto& [k, f] : pass2.at(1)) bottom2 = std::min(bottom2, f);
  EXPECT_NEAR(lo, top1, 5e-5);
  EXPECT_NEAR(hi, bottom2, 5e-5);
  EXPECT_GT(bottom2 - top1, 0.05);
  // Exactly the files of a scan: no stray file of a number reopened by default.
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(r.dir)) files.insert(e.path().filename().string());
  const std::set<std::string> expected = {"lumband.dat",        "lumband.out",          "lumbd001.out",
                                          "lumbd002.out",       "lumbd003.out",         "lumband_gvec.out",
                                          "lumband_vl.out",     "lumband_refrindex.out", "lumband_gapwidth.out",
                                          "lumband_gapedge.out", "lumband_offplane.out", "lumband_ll.out"};
  EXPECT_EQ(files, expected);
  const std::vector<std::string> c = split_lines(r.out);
  EXPECT_EQ(c[0], " loop variable is alength1");
  EXPECT_EQ(c[1], " writing output on file lumbd001.out");
  // Every pass keeps its light-line records.
  EXPECT_EQ(r.lines("lumband_ll.out").size(), 3u * 13u);
}

TEST(Layout, ScanEdgeCases) {
  {
    Workdir w;
    RunResult r = run_deck(w, DeckText().set(12, "1 0.1 0.3 9").set(7, "5").set(6, "1").str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has("lumbd010.out"));
    EXPECT_EQ(r.lines("lumband_gapwidth.out").size(), 14u);
  }
  {
    Workdir w;  // a negative NVAR runs no pass
    RunResult r = run_deck(w, DeckText().set(12, "1 0.1 0.3 -1").str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.lines("lumband_gapedge.out").size(), 4u);
    EXPECT_EQ(r.lines("lumband_gvec.out").size(), 90u);
    EXPECT_EQ(r.file("lumband.out"), "");
  }
  {
    Workdir w;  // JLOOP 2: passes without scanning, all in lumband.out
    RunResult r = run_deck(w, DeckText().set(12, "2 0.1 0.3 2").set(6, "1").str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parse_band_file(r.file("lumband.out")).size(), 3u);
    EXPECT_FALSE(r.has("lumbd001.out"));
    EXPECT_EQ(r.lines("lumband_gapedge.out").size(), 3u);
  }
}

TEST(Layout, AKzSweepWritesABlockPerValueAndTheOffPlaneTable) {
  Workdir w;
  RunResult r = run_deck(w, DeckText().set(4, "-1 -1").set(5, "0.5 1.5 2").set(6, "1").set(7, "5").str());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Block> blocks = parse_band_file(r.file("lumband.out"));
  ASSERT_EQ(blocks.size(), 3u);
  const std::vector<std::string> off = r.lines("lumband_offplane.out");
  ASSERT_EQ(off.size(), 20u * 4u);
  EXPECT_EQ(off[0].substr(0, 13), "     0.500000");
  EXPECT_EQ(off[1].substr(0, 13), "     1.000000");
  EXPECT_EQ(off[2].substr(0, 13), "     1.500000");
  EXPECT_EQ(off[3], "");
  // Bands beyond the 10 of the problem come out as zeros.
  EXPECT_EQ(off[4 * 12], "     0.500000  0.000000E+00");
  // The first point of each block is band 1 of its kz value at iksel = 1.
  for (int ikz = 0; ikz < 3; ++ikz)
    for (int j = 0; j < 10; ++j)
      EXPECT_EQ(std::strtod(off[j * 4 + ikz].c_str() + 14, nullptr), blocks[ikz][j][0].second) << ikz << " " << j;
  EXPECT_EQ(r.lines("lumband_refrindex.out").size(), 3u);
}

}  // namespace
}  // namespace lumband::testing
