// lumband --at-frequency=F: the wavevectors where the bands cross F on a
// path of one segment, against the light line of vacuum (exact) and a fine
// path scan of the W1 waveguide's guided band.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "../deck_text.hpp"
#include "band_file.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

struct Row {
  int band;
  double kx, ky, n, ng;
};

// The crossing rows of lumband_kf.out, per kz block.
std::vector<std::vector<Row>> crossing_rows(const RunResult& r) {
  std::vector<std::vector<Row>> blocks;
  for (const std::string& line : r.lines("lumband_kf.out")) {
    if (line.rfind("# jlattice=", 0) == 0) blocks.emplace_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    Row row{};
    in >> row.band >> row.kx >> row.ky >> row.n >> row.ng;
    blocks.back().push_back(row);
  }
  return blocks;
}

TEST(AtFrequency, AnEmptyCellIsCrossedOnTheLightLine) {
  // A cell file of vacuum without shapes, an oblique lattice, a path from
  // Gamma along b1 + b2: |k| = 2 pi F, n_eff = 1.
  Workdir w;
  w.write("lumband.dat", DeckText().set(4, "0 -1").set(6, "5").set(7, "61").str());
  w.write("c.toml", "[lattice]\na1 = [1.0, 0.0]\na2 = [0.3, 1.1]\nbackground = 1.0\n"
                    "[path]\npoints = [[\"G\", 0, 0], [\"Q\", 0.5, 0.5]]\n");
  const double F = 0.27;
  const RunResult r = w.run(LUMBAND_EXE, "", "--cell=c.toml --at-frequency=0.27");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto blocks = crossing_rows(r);
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_FALSE(blocks[0].empty());
  const Row& c = blocks[0][0];
  EXPECT_EQ(c.band, 1);
  EXPECT_NEAR(std::hypot(c.kx, c.ky), 2 * std::numbers::pi * F, 1e-10);
  EXPECT_NEAR(c.n, 1.0, 1e-6);
}

TEST(AtFrequency, TheLightLineOfVacuumIsCrossedAtTwoPiF) {
  // eps1 = eps2 = 1: the lowest band along X-Gamma is omega = c|k|, and the
  // only band below 0.5; F in the units of factor (0.6 with factor 2 is 0.3).
  for (const auto& [pol, factor, F] : {std::tuple{"1 -1", "1.0", 0.3}, std::tuple{"0 -1", "2.0", 0.6},
                                       std::tuple{"1 0", "1.0", 0.42}}) {
    Workdir w;
    w.write("lumband.dat", DeckText().set(3, "1.0 1.0").set(4, pol).set(6, "6").set(7, "45").set(9, factor)
                               .set(13, "21").str());
    const RunResult r = w.run(LUMBAND_EXE, "", "--at-frequency=" + std::to_string(F));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto blocks = crossing_rows(r);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].size(), 1u) << pol;
    const Row& c = blocks[0][0];
    const double f = F / std::stod(factor);
    EXPECT_EQ(c.band, 1);
    EXPECT_NEAR(std::hypot(c.kx, c.ky), 2 * std::numbers::pi * f, 1e-10) << pol;
    EXPECT_NEAR(c.n, 1.0, 1e-6);
    EXPECT_NEAR(std::fabs(c.ng), 1.0, 1e-6);
  }
}

// The crossings of F by each band on a band file's path by linear
// interpolation between its points: (band, k along the path, 0 at its start).
std::vector<std::pair<int, double>> scanned_crossings(const std::string& band_file, double F, double length) {
  std::vector<std::pair<int, double>> out;
  const auto blocks = parse_band_file(band_file);
  for (std::size_t j = 0; j < blocks.at(0).size(); ++j) {
    const Band& b = blocks[0][j];
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
      if ((b[i].second - F) * (b[i + 1].second - F) < 0.0) {
        const double t = (F - b[i].second) / (b[i + 1].second - b[i].second);
        out.push_back({static_cast<int>(j) + 1, (b[i].first + t * (b[i + 1].first - b[i].first)) * length});
      }
  }
  return out;
}

TEST(AtFrequency, TheGuidedBandOfTheW1AgreesWithAFinePathScan) {
  // The deck's W1 guide, TE, one mirror class (the guided band alone in the
  // gap), at two frequencies of its guided band. The path runs from Gamma to
  // pi/a along x; the fine scan's crossings are good to the six digits of its
  // frequencies, some 1e-5 in k.
  const DeckText w1 = DeckText()
                          .set(1, "4")
                          .set(2, "1 0.30 1.0 4 0.0")
                          .set(3, "1.0 12.0")
                          .set(4, "0 1")
                          .set(7, "151")
                          .set(13, "21");
  Workdir fine;
  fine.write("lumband.dat", DeckText(w1).set(6, "400").str());
  const RunResult scan = fine.run();
  ASSERT_EQ(scan.status, 0) << scan.err;
  for (const double F : {0.24, 0.2145}) {
    Workdir w;
    w.write("lumband.dat", DeckText(w1).set(6, "8").str());
    const RunResult r = w.run(LUMBAND_EXE, "", "--at-frequency=" + std::to_string(F));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto found = crossing_rows(r).at(0);
    const auto expected = scanned_crossings(scan.file("lumband.out"), F, std::numbers::pi);
    ASSERT_FALSE(expected.empty()) << F;
    ASSERT_EQ(found.size(), expected.size()) << F;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].band, expected[i].first) << F;
      EXPECT_NEAR(found[i].kx, expected[i].second, 3e-5) << F << " band " << found[i].band;
      EXPECT_NEAR(found[i].ky, 0.0, 1e-11);
      EXPECT_NEAR(found[i].n, found[i].kx / (2 * std::numbers::pi * F), 1e-6);
    }
  }
}

TEST(AtFrequency, RefusesAPathOfSeveralSegmentsAndAMalformedFrequency) {
  Workdir w;
  w.write("lumband.dat", DeckText().str());  // jpath 1231: three segments
  const RunResult r = w.run(LUMBAND_EXE, "", "--at-frequency=0.3");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " --at-frequency needs a path of one segment: this path has 3 (jpath 21 or 13, or a [path] of "
                   "two corners)\n");
  EXPECT_FALSE(r.has("lumband.out"));
  for (const char* bad : {"--at-frequency=0", "--at-frequency=-0.2", "--at-frequency=0.3x", "--at-frequency=nan",
                          "--at-frequency="}) {
    const RunResult b = w.run(LUMBAND_EXE, "", bad);
    EXPECT_EQ(b.status, 2) << bad;
    EXPECT_EQ(b.err.rfind(" --at-frequency takes a frequency above 0, in the units of factor: not \"", 0), 0u)
        << bad << ": " << b.err;
  }
}

}  // namespace
}  // namespace lumband::testing
