// Whole runs under --json=FILE: the file read back holds what the text files
// hold, each number within the rounding of its printed record (bands, path,
// corners, light line, gaps, effective index, field maps), for a plain run,
// a scan, a kz sweep and a cell file; the option changes no other record; a
// scan stopped in a later pass leaves the passes it finished; a write that
// fails stops the run and leaves the file that was there; a malformed option
// or a file that cannot be made stops before any file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../deck_text.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

using Json = nlohmann::json;

std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> t;
  for (std::string s; in >> s;) t.push_back(s);
  return t;
}

// The data rows of a record file (comment and empty lines left out), as tokens.
std::vector<std::vector<std::string>> rows(const RunResult& r, const std::string& name) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& line : r.lines(name))
    if (!line.empty() && line[0] != '#' && !tokens(line).empty()) out.push_back(tokens(line));
  return out;
}

// A value the file holds in full against its printed token: equal within
// half a unit of the token's last digit (0.441916E-01: 5e-8).
void expect_printed(double value, const std::string& token, const std::string& where) {
  const auto e = token.find_first_of("Ee");
  const std::string mantissa = token.substr(0, e);
  const int exponent = e == std::string::npos ? 0 : std::atoi(token.c_str() + e + 1);
  const auto dot = mantissa.find('.');
  const int digits = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  const double half_unit = 0.5 * std::pow(10.0, exponent - digits);
  EXPECT_NEAR(value, std::strtod(token.c_str(), nullptr), half_unit * (1 + 1e-9)) << where << ": " << token;
}

// The bands of a band file, block by block (one per kz value): band, then
// the (coordinate, frequency) tokens of each point.
using BandTokens = std::vector<std::vector<std::pair<std::string, std::string>>>;
std::vector<BandTokens> band_blocks(const RunResult& r, const std::string& name) {
  std::vector<BandTokens> blocks;
  for (const std::string& line : r.lines(name)) {
    if (line.rfind("# jlattice=", 0) == 0) {
      blocks.emplace_back();
    } else if (line.rfind("#   band number=", 0) == 0) {
      blocks.back().emplace_back();
    } else if (const auto t = tokens(line); !t.empty() && line[0] != '#') {
      blocks.back().back().emplace_back(t.at(0), t.at(1));
    }
  }
  return blocks;
}

Json read_json(const RunResult& r, const std::string& name) {
  return Json::parse(r.file(name));
}

// Every pass and kz value of the file against the band files, the gap files
// (one row per pass, from its last kz value), the effective-index file (one
// row per pass and kz value) and the light-line file (one row per pass, kz
// value and point).
void expect_text_files_held(const RunResult& r, const Json& j) {
  const Json& deck = j.at("deck");
  const bool scan = deck.at("JLOOP").get<int>() == 1;
  const auto widths = rows(r, "lumband_gapwidth.out");
  const auto edges = rows(r, "lumband_gapedge.out");
  const auto refr = rows(r, "lumband_refrindex.out");
  const auto light = rows(r, "lumband_ll.out");
  ASSERT_EQ(widths.size(), j.at("passes").size());
  std::size_t refr_row = 0, light_row = 0;
  for (const Json& pass : j.at("passes")) {
    const std::string file = pass.at("band_file");
    const std::string where = file;
    EXPECT_EQ(file, scan ? "lumbd00" + std::to_string(pass.at("pass").get<int>()) + ".out" : "lumband.out");
    const auto blocks = band_blocks(r, file);
    const Json& path = pass.at("path");
    const int n = path.at("points");
    ASSERT_EQ(blocks.size(), pass.at("kz").size()) << where;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      const Json& kz = pass.at("kz")[k];
      const Json& bands = kz.at("bands");
      ASSERT_EQ(bands.size(), blocks[k].size()) << where << " kz " << k;
      for (std::size_t b = 0; b < bands.size(); ++b) {
        ASSERT_EQ(static_cast<int>(bands[b].size()), n);
        ASSERT_EQ(static_cast<int>(blocks[k][b].size()), n);
        for (int i = 0; i < n; ++i) {
          const std::string at = where + " kz " + std::to_string(k) + " band " + std::to_string(b + 1);
          expect_printed(path.at("coordinate")[i], blocks[k][b][i].first, at);
          expect_printed(bands[b][i], blocks[k][b][i].second, at);
        }
      }
      // The effective index and bands 1 ... 10 at the first point.
      ASSERT_LT(refr_row, refr.size());
      const auto& row = refr[refr_row++];
      expect_printed(kz.at("kz"), row.at(0), "refrindex kz");
      for (std::size_t b = 0; b < 10 && b < bands.size(); ++b) expect_printed(bands[b][0], row.at(1 + b), "refrindex");
      expect_printed(kz.at("effective_index"), row.back(), "effective index");
      for (int i = 0; i < n; ++i) {
        ASSERT_LT(light_row, light.size());
        expect_printed(path.at("coordinate")[i], light[light_row].at(0), "light line");
        expect_printed(pass.at("light_line")[i], light[light_row++].at(1), "light line");
      }
    }
    // The gap files hold the gaps of the pass's last kz value.
    const std::size_t p = pass.at("pass").get<std::size_t>() - 1;
    const Json& gaps = pass.at("kz").back().at("gaps");
    expect_printed(pass.at("lengths").at("alength1"), widths[p].at(0), "gap widths");
    expect_printed(pass.at("filling_fraction"), widths[p].at(1), "gap widths");
    for (std::size_t g = 0; g < 12; ++g)
      expect_printed(g < gaps.at("width").size() ? gaps.at("width")[g].get<double>() : 0.0, widths[p].at(2 + g),
                     "gap width " + std::to_string(g + 1));
    ASSERT_EQ(edges[p].size(), 2 + 2 * gaps.at("edges").size()) << where;
    for (std::size_t g = 0; g < gaps.at("edges").size(); ++g) {
      expect_printed(gaps.at("edges")[g][0], edges[p][2 + 2 * g], "lower gap edge");
      expect_printed(gaps.at("edges")[g][1], edges[p][3 + 2 * g], "upper gap edge");
    }
  }
  EXPECT_EQ(refr_row, refr.size());
  EXPECT_EQ(light_row, light.size());
}

TEST(JsonFile, HoldsWhatTheTextFilesHold) {
  struct Case {
    const char* what;
    DeckText deck;
    std::size_t passes, kz;
  };
  const Case cases[] = {
      {"square rods, TM", DeckText().set(7, "50"), 1, 1},
      {"a scan of the rod radius", DeckText().set(7, "30").set(12, "1 0.1 0.3 2"), 3, 1},
      {"a kz sweep of the coupled polarisations, frequencies scaled by 2",
       DeckText().set(4, "-1 -1").set(5, "0.0 1.0 2").set(7, "20").set(9, "2.0"), 1, 3},
      {"a TE scan of triangular holes along M-Gamma-K",
       DeckText().set(1, "2").set(2, "1 0.3 0 0 0").set(3, "1.0 12.0").set(4, "0 -1").set(7, "37").set(12, "1 0.3 0.4 1").set(13, "213"),
       2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir w;
    w.write("lumband.dat", c.deck.str());
    const RunResult r = w.run(LUMBAND_EXE, "", "--json=run.json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Json j = read_json(r, "run.json");
    EXPECT_EQ(j.at("schema"), 1);
    EXPECT_EQ(j.at("version"), LUMBAND_VERSION);
    EXPECT_EQ(j.at("complete"), true);
    EXPECT_FALSE(r.has("run.json.tmp"));
    ASSERT_EQ(j.at("passes").size(), c.passes);
    EXPECT_EQ(j.at("passes")[0].at("kz").size(), c.kz);
    expect_text_files_held(r, j);
  }
}

// The group velocities and the density of states, when the run computes
// them, as lumband_vg.out and lumband_dos.out hold them: every kz value of
// a coupled sweep.
TEST(JsonFile, HoldsTheGroupVelocitiesAndTheDensityOfStates) {
  Workdir w;
  w.write("lumband.dat", DeckText().set(4, "-1 -1").set(5, "0.0 1.0 1").set(7, "20").str());
  const RunResult r = w.run(LUMBAND_EXE, "", "--json=run.json --group-velocity --dos=6");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = read_json(r, "run.json");
  const Json& kzs = j.at("passes")[0].at("kz");
  ASSERT_EQ(kzs.size(), 2u);
  // lumband_vg.out: per kz value its bands, each with a row per point:
  // coordinate, frequency, v_x, v_y, |v_g|, n_g.
  const auto vg = rows(r, "lumband_vg.out");
  std::size_t at = 0;
  for (const Json& kz : kzs) {
    const Json& v = kz.at("group_velocity");
    ASSERT_EQ(v.size(), kz.at("bands").size());
    for (const Json& band : v)
      for (const Json& point : band) {
        ASSERT_LT(at, vg.size());
        expect_printed(point[0].get<double>(), vg[at][2], "v_x");
        expect_printed(point[1].get<double>(), vg[at][3], "v_y");
        ++at;
      }
  }
  EXPECT_EQ(at, vg.size());
  // lumband_dos.out: per kz value a block of (bin middle, density) rows.
  const auto dos = rows(r, "lumband_dos.out");
  at = 0;
  for (const Json& kz : kzs) {
    const Json& d = kz.at("dos");
    ASSERT_EQ(d.at("frequency").size(), d.at("density").size());
    for (std::size_t k = 0; k < d.at("density").size(); ++k, ++at) {
      ASSERT_LT(at, dos.size());
      expect_printed(d.at("frequency")[k].get<double>(), dos[at][0], "dos frequency");
      expect_printed(d.at("density")[k].get<double>(), dos[at][1], "dos density");
    }
  }
  EXPECT_EQ(at, dos.size());
}

TEST(JsonFile, HoldsTheCrossingsOfAFrequency) {
  Workdir w;
  w.write("lumband.dat", DeckText().set(3, "1.0 1.0").set(6, "6").set(7, "45").set(13, "21").str());
  const RunResult r = w.run(LUMBAND_EXE, "", "--json=run.json --at-frequency=0.3");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = read_json(r, "run.json");
  const Json& c = j.at("passes")[0].at("kz")[0].at("crossings");
  EXPECT_EQ(c.at("frequency"), 0.3);
  const auto kf = rows(r, "lumband_kf.out");
  ASSERT_EQ(c.at("at").size(), kf.size());
  ASSERT_EQ(kf.size(), 1u);
  EXPECT_EQ(c.at("at")[0].at("band"), 1);
  expect_printed(c.at("at")[0].at("kx").get<double>(), kf[0][1], "kx");
  expect_printed(c.at("at")[0].at("effective_index").get<double>(), kf[0][3], "n");
  EXPECT_NEAR(std::hypot(c.at("at")[0].at("kx").get<double>(), c.at("at")[0].at("ky").get<double>()),
              2 * std::acos(-1.0) * 0.3, 1e-10);
}

TEST(JsonFile, NamesTheDeckTheLatticeAndTheCornersOfThePath) {
  Workdir w;
  w.write("lumband.dat", DeckText().set(1, "2").set(3, "13.0 1.0").set(7, "19").set(6, "6").set(13, "2132").str());
  const RunResult r = w.run(LUMBAND_EXE, "", "--json run.json --rule=normal");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = read_json(r, "run.json");
  const Json& deck = j.at("deck");
  // Every value as the deck has it, by its name.
  EXPECT_EQ(deck.at("jlattice"), 2);
  EXPECT_EQ(deck.at("eps1"), 13.0);
  EXPECT_EQ(deck.at("alength1"), 0.2);
  EXPECT_EQ(deck.at("npw"), 19);
  EXPECT_EQ(deck.at("jpath"), 2132);
  EXPECT_EQ(deck.at("VARMAX"), 0.2);
  EXPECT_EQ(deck.size(), 30u);
  EXPECT_EQ(j.at("rule"), "normal");
  EXPECT_EQ(j.at("rule_in_use"), "inverse");  // TM: the rule changes nothing
  EXPECT_TRUE(j.at("cell").is_null());
  // The triangular lattice: a1 = (1, 0), |a2| = 1 at 60 degrees, b_i . a_j = 2 pi delta_ij.
  const Json& lat = j.at("lattice");
  const double a1x = lat["a1"][0], a1y = lat["a1"][1], a2x = lat["a2"][0], a2y = lat["a2"][1];
  const double b1x = lat["b1"][0], b1y = lat["b1"][1], b2x = lat["b2"][0], b2y = lat["b2"][1];
  EXPECT_NEAR(std::hypot(a2x, a2y), 1.0, 1e-14);
  EXPECT_NEAR(b1x * a1x + b1y * a1y, 2 * M_PI, 1e-13);
  EXPECT_NEAR(b1x * a2x + b1y * a2y, 0.0, 1e-13);
  EXPECT_NEAR(b2x * a2x + b2y * a2y, 2 * M_PI, 1e-13);
  EXPECT_EQ(j.at("plane_waves").at("npw"), 19);
  // M - Gamma - K - M, the closing leg with nk / 2 steps.
  const Json& path = j.at("passes")[0].at("path");
  EXPECT_EQ(path.at("points"), 16);
  std::vector<std::string> labels;
  std::vector<int> index;
  for (const Json& c : path.at("corners")) {
    labels.push_back(c.at("label"));
    index.push_back(c.at("index"));
    EXPECT_EQ(c.at("coordinate"), path.at("coordinate")[index.back() - 1]);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"M", "Γ", "K", "M"}));
  EXPECT_EQ(index, (std::vector<int>{1, 7, 13, 16}));
  // K = (2 pi / 3, 2 pi / sqrt 3) in 1/a.
  EXPECT_NEAR(path.at("corners")[2].at("kx"), 2 * M_PI / 3, 1e-14);
  EXPECT_NEAR(path.at("corners")[2].at("ky"), 2 * M_PI / std::sqrt(3.0), 1e-14);
  // The vertical lines at the inner corners are at the same coordinates.
  const auto vl = rows(r, "lumband_vl.out");
  ASSERT_EQ(vl.size(), 4u);
  expect_printed(path.at("corners")[1].at("coordinate"), vl[0][0], "vertical line");
  expect_printed(path.at("corners")[2].at("coordinate"), vl[2][0], "vertical line");
}

TEST(JsonFile, HoldsTheFieldMapsOfTheSelectedMode) {
  // TM at X (point 5 of Gamma-X-M-Gamma with nk 4): map 15 is Re Ez, map 17
  // holds H in the plane, maps 18 and 19 |E|^2 and |H|^2.
  Workdir w;
  w.write("lumband.dat", DeckText().set(7, "30").set(8, "1 5 2").set(10, "-0.5 0.5 -0.5 0.5 3").str());
  const RunResult r = w.run(LUMBAND_EXE, "", "--json=maps.json");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = read_json(r, "maps.json");
  const Json& kz = j.at("passes")[0].at("kz")[0];
  const Json& m = kz.at("field_map");
  EXPECT_EQ(m.at("point"), 5);
  EXPECT_EQ(m.at("band"), 2);
  EXPECT_EQ(m.at("frequency"), kz.at("bands")[1][4]);
  EXPECT_NEAR(m.at("kx"), M_PI, 1e-12);
  ASSERT_EQ(m.at("x").size(), 4u);
  const auto m15 = rows(r, "lumband_map15.out"), m17 = rows(r, "lumband_map17.out");
  const auto m18 = rows(r, "lumband_map18.out"), m19 = rows(r, "lumband_map19.out");
  ASSERT_EQ(m18.size(), 16u);
  for (std::size_t ix = 0; ix < 4; ++ix) {
    for (std::size_t iy = 0; iy < 4; ++iy) {
      const std::size_t row = ix * 4 + iy;
      const std::string at = "grid point " + std::to_string(ix) + "," + std::to_string(iy);
      expect_printed(m.at("x")[ix], m18[row][0], at);
      expect_printed(m.at("y")[iy], m18[row][1], at);
      expect_printed(m.at("e").at("z").at("re")[ix][iy], m15[row][2], at);
      expect_printed(m.at("h").at("x").at("re")[ix][iy], m17[row][2], at);
      expect_printed(m.at("h").at("y").at("im")[ix][iy], m17[row][5], at);
      expect_printed(m.at("e2")[ix][iy], m18[row][2], at);
      expect_printed(m.at("h2")[ix][iy], m19[row][2], at);
    }
  }
}

TEST(JsonFile, CarriesTheCellFileItsLatticeAndItsLabels) {
  Workdir w;
  w.write("lumband.dat", DeckText().set(7, "30").str());
  w.write("rods.toml",
          "[lattice]\na1 = [1.0, 0.0]\na2 = [0.0, 1.0]\nbackground = 1.0\n"
          "[[shape]]\ntype = \"circle\"\ncenter = [0.0, 0.0]\nradius = 0.2\neps = 8.9\n"
          "[path]\npoints = [[\"G\", 0, 0], [\"X\", 0.5, 0], [\"M\", 0.5, 0.5]]\n");
  const RunResult r = w.run(LUMBAND_EXE, "", "--cell=rods.toml --json=run.json");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = read_json(r, "run.json");
  const Json& cell = j.at("cell");
  EXPECT_EQ(cell.at("file"), "rods.toml");
  EXPECT_EQ(cell.at("a2"), Json::array({0.0, 1.0}));
  ASSERT_EQ(cell.at("path").size(), 3u);
  EXPECT_EQ(cell.at("path")[2].at("label"), "M");
  EXPECT_EQ(cell.at("path")[2].at("b2"), 0.5);
  const Json& corners = j.at("passes")[0].at("path").at("corners");
  ASSERT_EQ(corners.size(), 3u);
  EXPECT_EQ(corners[0].at("label"), "G");
  EXPECT_EQ(corners[1].at("index"), 5);
  EXPECT_EQ(corners[2].at("index"), 9);
  EXPECT_NEAR(corners[2].at("ky"), M_PI, 1e-14);
  expect_text_files_held(r, j);
}

TEST(JsonFile, ChangesNoOtherRecordAndIsWrittenOnlyWhenAsked) {
  const std::string deck = DeckText().set(7, "30").set(8, "1 3 1").set(12, "1 0.15 0.25 1").str();
  Workdir plain, with;
  plain.write("lumband.dat", deck);
  with.write("lumband.dat", deck);
  const RunResult a = plain.run();
  const RunResult b = with.run(LUMBAND_EXE, "", "--json=run.json");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  auto files_a = everything(a), files_b = everything(b);
  EXPECT_EQ(files_b.erase("run.json"), 1u);
  EXPECT_EQ(files_a, files_b);
  for (const auto& [name, text] : files_a) EXPECT_EQ(name.find("json"), std::string::npos) << name;
}

TEST(JsonFile, AScanStoppedInALaterPassKeepsThePassesDone) {
  // Pass 2 (r = 0.6) overlaps its neighbours and stops the run.
  Workdir w;
  w.write("lumband.dat", DeckText().set(7, "20").set(12, "1 0.3 0.9 2").str());
  const RunResult r = w.run(LUMBAND_EXE, "", "--json=run.json");
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(" from ft11: overlapping rods", 0), 0u) << r.err;
  const Json j = read_json(r, "run.json");
  EXPECT_EQ(j.at("complete"), false);
  ASSERT_EQ(j.at("passes").size(), 1u);
  EXPECT_EQ(j.at("passes")[0].at("scan_value"), 0.3);
  EXPECT_FALSE(r.has("run.json.tmp"));
}

// The README's Python example, as it stands there, on a file of this
// program: it reads the members it names and draws the bands (bands.png
// with matplotlib, else the gnuplot table bands.dat).
TEST(JsonFile, TheReadmeExampleReadsTheFile) {
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  const std::string readme = read_file(std::filesystem::path(LUMBAND_SOURCE_DIR) / "README.md");
  const auto section = readme.find("## Every result in one file: `lumband --json=FILE`");
  ASSERT_NE(section, std::string::npos);
  const auto start = readme.find("```python\n", section);
  ASSERT_NE(start, std::string::npos);
  const auto body = start + std::string("```python\n").size();
  const auto end = readme.find("```\n", body);
  Workdir w;
  w.write("lumband.dat", DeckText().set(7, "30").str());
  ASSERT_EQ(w.run(LUMBAND_EXE, "", "--json=run.json").status, 0);
  w.write("example.py", readme.substr(body, end - body));
  const RunResult r = w.run("python3", "", "example.py");
  ASSERT_EQ(r.status, 0) << r.err;
  if (r.has("bands.png")) return;
  // Eight bands of 13 points, an empty line after each; band 1 starts at 0.
  const auto lines = r.lines("bands.dat");
  ASSERT_EQ(lines.size(), 8u * 14u);
  EXPECT_EQ(lines[0], "0.0 0.0");
  EXPECT_EQ(lines[13], "");
}

TEST(JsonFile, AFailedWriteStopsTheRunAndLeavesTheFileBefore) {
  Workdir w;
  w.write("lumband.dat", DeckText().set(7, "30").str());
  ASSERT_EQ(w.run(LUMBAND_EXE, "", "--json=run.json").status, 0);
  const std::string before = read_file(w.dir() / "run.json");
  // Maps on a grid of 41 x 41: the text files stay below the file-size
  // limit of 300 kB, the JSON file with its sixteen values a point does not.
  w.write("lumband.dat", DeckText().set(7, "30").set(8, "1 5 1").set(10, "0.0 1.0 0.0 1.0 40").str());
  const RunResult r =
      w.run("bash", "", std::string("-c \"ulimit -f 300; exec '") + LUMBAND_EXE + "' --json=run.json\"");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " cannot write file run.json.tmp: File too large\n");
  EXPECT_EQ(read_file(w.dir() / "run.json"), before);
  EXPECT_FALSE(r.has("run.json.tmp"));
  EXPECT_TRUE(r.has("lumband_map19.out"));
}

TEST(JsonFile, AMalformedOptionOrAFileThatCannotBeMadeStopsBeforeAnyFile) {
  struct Case {
    std::string args;
    std::string line;  // the first line on standard error
    int status;
  };
  const Case cases[] = {
      {"--json", " --json needs a value: --json=VALUE", 2},
      {"--json=", " --json needs the name of a file to write: --json=FILE", 2},
      {"--json=out/", " --json needs the name of a file to write: --json=FILE", 2},
      {"--json=a.json --json=b.json", " --json is given twice", 2},
      {"--jsn=a.json", "usage: lumband ", 2},
      {"--json=nowhere/run.json", " cannot create file nowhere/run.json.tmp: No such file or directory", 1},
      {"--json=sub", " cannot create file sub: Is a directory", 1},
      {"--json=lumband.dat", " the JSON file would replace a file of the run: lumband.dat is its deck", 1},
      {"--json=sub/../lumband_ll.out",
       " the JSON file would replace a file of the run: sub/../lumband_ll.out is its output file lumband_ll.out", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Workdir w;
    w.write("lumband.dat", DeckText().str());
    std::filesystem::create_directory(w.dir() / "sub");
    const RunResult r = w.run(LUMBAND_EXE, "", c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
    const auto lines = split_lines(r.err);
    if (c.status == 2) {
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[lines[0].starts_with("usage") ? 0 : 1].rfind("usage: lumband ", 0), 0u) << r.err;
    } else {
      EXPECT_EQ(lines.size(), 1u) << r.err;
    }
    // Nothing but the deck and the folder: no output file, no JSON.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(w.dir())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"lumband.dat", "sub"}));
  }
}

}  // namespace
}  // namespace lumband::testing
