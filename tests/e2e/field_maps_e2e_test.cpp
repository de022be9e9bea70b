// Whole runs with eigenvectors: the layout of the map files 15 to 19, and
// fields that physics fixes independently of our code (a plane wave in a
// homogeneous medium, the dielectric and air bands of square rods, the
// mirror symmetry of a mode on a mirror line).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include <numbers>

#include "../deck_text.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {


std::string map_file(int unit) { return "lumband_map" + std::to_string(unit) + ".out"; }

// The numbers of a record (x, y, then the field values).
std::vector<double> numbers(const std::string& line) {
  std::vector<double> v;
  const char* p = line.c_str();
  for (;;) {
    char* end = nullptr;
    const double d = std::strtod(p, &end);
    if (end == p) break;
    v.push_back(d);
    p = end;
  }
  return v;
}

// The records of a map file, empty lines skipped.
std::vector<std::vector<double>> records(const RunResult& r, int unit) {
  std::vector<std::vector<double>> out;
  for (const std::string& line : r.lines(map_file(unit)))
    if (!line.empty()) out.push_back(numbers(line));
  return out;
}

// A deck with eigenvectors: band ibsel at path point iksel, window and grid.
DeckText maps_deck(int iksel, int ibsel, const std::string& window) {
  DeckText d;
  d.set(8, "1 " + std::to_string(iksel) + " " + std::to_string(ibsel) + " jeigenv iksel ibsel");
  d.set(10, window + " xmin xmax ymin ymax ngrid");
  return d;
}

TEST(FieldMapRun, OneGridPointWhenNgridIsZero) {
  // Numbers per record on the files 15 ... 19: x, y and one real value, or
  // two or three complex ones; 0 = no record at all.
  struct Case {
    const char* polarisation;
    int fields[5];
  } cases[] = {{"1 -1", {3, 3, 6, 3, 3}}, {"0 -1", {3, 3, 6, 3, 3}}, {"-1 -1", {8, 8, 0, 3, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.polarisation);
    Workdir w;
    DeckText deck = maps_deck(5, 1, "0.1 1.0 -0.3 1.0 0");
    deck.set(4, c.polarisation).set(5, "0.5 0.5 0");
    RunResult r = run_deck(w, deck.str());
    ASSERT_EQ(r.status, 0) << r.err;
    for (int u = 15; u <= 19; ++u) {
      std::vector<std::string> lines = r.lines(map_file(u));
      if (c.fields[u - 15] == 0) {
        EXPECT_EQ(r.file(map_file(u)), "\n") << u;
        continue;
      }
      ASSERT_EQ(lines.size(), 2u) << u;
      std::vector<double> v = numbers(lines[0]);
      EXPECT_EQ(static_cast<int>(v.size()), c.fields[u - 15]) << u;
      EXPECT_EQ(v[0], 0.1) << u;
      EXPECT_EQ(v[1], -0.3) << u;
      EXPECT_EQ(lines[1], "") << u;
    }
  }
}

TEST(FieldMapRun, TheGridComesInBlocksOfOneXValue) {
  Workdir w;
  RunResult r = run_deck(w, maps_deck(5, 1, "0.0 1.0 0.0 1.0 2").str());
  ASSERT_EQ(r.status, 0) << r.err;
  for (int u = 15; u <= 19; ++u) {
    std::vector<std::string> lines = r.lines(map_file(u));
    ASSERT_EQ(lines.size(), 12u) << u;
    for (int ix = 0; ix <= 2; ++ix) {
      for (int iy = 0; iy <= 2; ++iy) {
        std::vector<double> v = numbers(lines[4 * ix + iy]);
        ASSERT_GE(v.size(), 2u);
        EXPECT_EQ(v[0], 0.5 * ix) << u;
        EXPECT_EQ(v[1], 0.5 * iy) << u;
      }
      EXPECT_EQ(lines[4 * ix + 3], "") << u;
    }
  }
}

TEST(FieldMapRun, EveryKzValueAppendsItsMap) {
  Workdir w;
  DeckText deck = maps_deck(5, 1, "0.0 1.0 0.0 1.0 1");
  deck.set(4, "-1 -1").set(5, "0.0 1.0 2");
  RunResult r = run_deck(w, deck.str());
  ASSERT_EQ(r.status, 0) << r.err;
  for (int u : {15, 16, 18, 19}) {
    std::vector<std::string> lines = r.lines(map_file(u));
    ASSERT_EQ(lines.size(), 18u) << u;  // three maps of two x-blocks of two points
    for (int line = 0; line < 18; ++line) {
      if (line % 3 == 2) {
        EXPECT_EQ(lines[line], "") << u;
        continue;
      }
      std::vector<double> v = numbers(lines[line]);
      EXPECT_EQ(v[0], line % 6 < 3 ? 0.0 : 1.0) << u << " line " << line;
      EXPECT_EQ(v[1], line % 3 == 0 ? 0.0 : 1.0) << u << " line " << line;
    }
  }
  // The mode changes with kz: the first and the last map differ.
  std::vector<std::string> e = r.lines(map_file(15));
  EXPECT_NE(std::vector<std::string>(e.begin(), e.begin() + 6), std::vector<std::string>(e.begin() + 12, e.end()));
  EXPECT_EQ(r.file(map_file(17)), std::string(6, '\n'));
}

TEST(FieldMapRun, AHomogeneousMediumMapsOnePlaneWave) {
  // With jhomog = 1 the medium is the cell average of eps, 1 + 7.9 pi 0.2^2.
  // At path point 2 (k = (pi/4, 0)) the lowest bands are single plane waves,
  // k and k - (2 pi, 0): |E|^2 and |H|^2 are the same everywhere, and a plane
  // wave carries equal electric and magnetic energy, eps |E|^2 = |H|^2.
  const double eps = 1.0 + 7.9 * std::numbers::pi * 0.2 * 0.2;
  struct Case {
    const char* polarisation;
    int band;
  } cases[] = {{"1 -1", 1}, {"1 -1", 2}, {"0 -1", 1}, {"0 -1", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.polarisation) + " band " + std::to_string(c.band));
    Workdir w;
    DeckText deck = maps_deck(2, c.band, "0.0 1.0 0.0 1.0 4");
    deck.set(4, c.polarisation).set(11, "1");
    RunResult r = run_deck(w, deck.str());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<double>> esq = records(r, 18), hsq = records(r, 19);
    ASSERT_EQ(esq.size(), 25u);
    ASSERT_EQ(hsq.size(), 25u);
    const double h0 = hsq[0][2];
    EXPECT_GT(h0, 0.0);
    for (std::size_t i = 0; i < esq.size(); ++i) {
      // Four printed digits.
      EXPECT_NEAR(hsq[i][2], h0, 1e-3 * h0) << i;
      EXPECT_NEAR(esq[i][2], h0 / eps, 1e-3 * h0 / eps) << i;
    }
  }
}

// At X a homogeneous medium has the degenerate pair k and k - (2 pi, 0), of
// exactly equal frequency. The eigensolver keeps equal eigenvalues in the
// order of the plane waves, so band 1 is the wave of G = 0, the first of the
// list, Ez ~ -exp(i pi x), and band 2 the other one, Ez ~ -exp(-i pi x):
// their imaginary parts have opposite signs.
TEST(FieldMapRun, AtXTheDegeneratePairKeepsThePlaneWaveOrder) {
  double im[3] = {0, 0, 0};
  for (int band : {1, 2}) {
    Workdir w;
    DeckText deck = maps_deck(5, band, "0.0 1.0 0.0 0.0 4");
    deck.set(11, "1");
    RunResult r = run_deck(w, deck.str());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::vector<double>> ez = records(r, 16);
    ASSERT_EQ(ez.size(), 25u);
    ASSERT_EQ(ez[5][0], 0.25);
    im[band] = ez[5][2];  // Im Ez at x = 1/4
  }
  EXPECT_LT(im[1], -0.1);
  EXPECT_NEAR(im[2], -im[1], 1e-3);
}

TEST(FieldMapRun, SquareRodsAtXHaveADielectricAndAnAirBand) {
  // Rods of eps 8.9 and radius 0.2 at the lattice points, E along the rods,
  // at X: the first band keeps its electric energy in the rod, the second
  // (above the gap) has a node at the rod centre and lives between the rods.
  auto in_rod = [](double x, double y) { return x * x + y * y <= 0.2 * 0.2 + 1e-12; };
  for (int band : {1, 2}) {
    SCOPED_TRACE("band " + std::to_string(band));
    Workdir w;
    DeckText deck = maps_deck(5, band, "-0.5 0.5 -0.5 0.5 10");  // the cell around the rod at 0
    deck.set(7, "49");
    RunResult r = run_deck(w, deck.str());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<double>> esq = records(r, 18);
    ASSERT_EQ(esq.size(), 121u);
    double max = 0, centre = -1, rod = 0, total = 0;
    int rod_points = 0;
    for (const auto& v : esq) {
      max = std::max(max, v[2]);
      total += v[2];
      if (v[0] == 0 && v[1] == 0) centre = v[2];
      if (in_rod(v[0], v[1])) {
        rod += v[2];
        ++rod_points;
      }
    }
    // Share of |E|^2 in the rod against the share of grid points there.
    const double share = (rod / total) / (rod_points / 121.0);
    if (band == 1) {
      EXPECT_EQ(centre, max);
      EXPECT_GT(share, 2.0);
    } else {
      EXPECT_LT(centre, 1e-3 * max);
      EXPECT_LT(share, 0.5);
    }
  }
}

TEST(FieldMapRun, AModeOnTheMirrorLineHasAMirrorSymmetricIntensity) {
  // Along X-Gamma (k on the x axis) the even block's modes are symmetric
  // under y -> -y; the window is symmetric about y = 0.
  for (const char* polarisation : {"1 0", "0 0"}) {
    for (int band : {1, 2}) {
      SCOPED_TRACE(std::string(polarisation) + " band " + std::to_string(band));
      Workdir w;
      DeckText deck = maps_deck(2, band, "0.1 0.9 -0.5 0.5 4");
      deck.set(4, polarisation).set(7, "21").set(13, "21");
      RunResult r = run_deck(w, deck.str());
      ASSERT_EQ(r.status, 0) << r.err;
      for (int u : {18, 19}) {
        std::vector<std::vector<double>> m = records(r, u);
        ASSERT_EQ(m.size(), 25u);
        double max = 0;
        for (const auto& v : m) max = std::max(max, v[2]);
        for (int ix = 0; ix <= 4; ++ix)
          for (int iy = 0; iy <= 4; ++iy) {
            const std::vector<double>& a = m[5 * ix + iy];
            const std::vector<double>& b = m[5 * ix + (4 - iy)];
            EXPECT_EQ(a[1], -b[1]);
            EXPECT_NEAR(a[2], b[2], 1e-3 * max) << "file " << u << " at " << a[0] << " " << a[1];
          }
      }
    }
  }
}

TEST(FieldMapRun, ABadGridOrBandStopsTheRunBeforeAnyMap) {
  struct Case {
    const char* name;
    DeckText deck;
    int status;
    const char* err;
  } cases[] = {
      {"negative grid", maps_deck(5, 1, "0.0 1.0 0.0 1.0 -1"), 1, " ngrid must not be negative: line 10 asks for -1 grid steps\n"},
      {"grid checked first", maps_deck(5, 0, "0.0 1.0 0.0 1.0 -1"), 1, " ngrid must not be negative: line 10 asks for -1 grid steps\n"},
      {"band 0", maps_deck(5, 0, "0.0 1.0 0.0 1.0 2"), 1, " ibsel must be between 1 and nham: line 8 asks for band 0, the problem has 9\n"},
      {"band beyond npw", maps_deck(5, 10, "0.0 1.0 0.0 1.0 2"), 1, " ibsel must be between 1 and nham: line 8 asks for band 10, the problem has 9\n"},
      // The odd block of 9 plane waves along X-Gamma has 3 rows.
      {"band beyond the mirror block", maps_deck(2, 4, "0.0 1.0 0.0 1.0 2").set(4, "1 1").set(13, "21"), 1,
       " ibsel must be between 1 and nham: line 8 asks for band 4, the problem has 3\n"},
      // Without eigenvectors no map is made, and its window is not looked at.
      {"no eigenvectors", DeckText().set(10, "0.0 1.0 0.0 1.0 -1").set(8, "0 1 0"), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    RunResult r = run_deck(w, c.deck.str());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    for (int u = 15; u <= 19; ++u) EXPECT_FALSE(r.has(map_file(u))) << u;
  }
}

}  // namespace
}  // namespace lumband::testing
