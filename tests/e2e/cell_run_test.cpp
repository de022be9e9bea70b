// Whole runs under --cell: a cell file that draws one of the deck's crystals
// gives the deck's records; bands do not change when the whole crystal is
// turned or its shapes moved by a lattice vector; a malformed or refused
// cell stops with one line before any output file.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <tuple>
#include <algorithm>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "../deck_text.hpp"
#include "band_file.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

// The records of a run without its own input files.
std::map<std::string, std::string> records(const RunResult& r) {
  auto all = everything(r);
  all.erase("c.toml");
  return all;
}

// env "LUMBAND_REAL_FORM=1" solves the cell in the real form of complex
// matrices even where it has a centre of inversion (which a run otherwise
// moves to the origin).
RunResult run_cell(const Workdir& w, const std::string& deck, const std::string& cell, const std::string& env = "") {
  w.write("lumband.dat", deck);
  w.write("c.toml", cell);
  return w.run(LUMBAND_EXE, env, "--cell=c.toml");
}

const std::string real_form = "LUMBAND_REAL_FORM=1";

const char* const square_rod = R"([lattice]
a1 = [1.0, 0.0]
a2 = [0.0, 1.0]
background = 1.0
[[shape]]
type = "circle"
center = [0.0, 0.0]
radius = 0.2
eps = 8.9
)";

TEST(CellRun, DrawsTheDecksCrystalsWithTheDecksRecords) {
  struct Case {
    const char* what;
    DeckText deck;
    std::string cell;
  };
  const Case cases[] = {
      {"square rods, TM", DeckText().set(7, "45"), square_rod},
      {"square rods, coupled at kz 0.6", DeckText().set(4, "-1 -1").set(5, "0.6 0.6 0").set(7, "45"), square_rod},
      {"triangular holes, TE, another basis and the hole moved by a1",
       DeckText().set(1, "2").set(2, "1 0.45 0 0 0").set(3, "1.0 13.0").set(4, "0 -1").set(7, "61"),
       "[lattice]\na1 = [1.0, 0.0]\na2 = [-0.5, 0.866025]\nbackground = 13.0\n"
       "[[shape]]\ntype = \"circle\"\ncenter = [1.0, 0.0]\nradius = 0.45\neps = 1.0\n"},
      {"two rods per triangular cell, TE",
       DeckText().set(1, "2").set(2, "2 0.15 0 0 0").set(3, "13.0 1.0").set(4, "0 -1").set(7, "61"),
       "[lattice]\na1 = [1.0, 0.0]\na2 = [0.5, 0.8660254037844386]\nbackground = 1.0\n"
       "[[shape]]\ntype = \"circle\"\ncenter = [0.0, 0.28867513459481287]\nradius = 0.15\neps = 13.0\n"
       "[[shape]]\ntype = \"circle\"\ncenter = [0.0, -0.28867513459481287]\nradius = 0.15\neps = 13.0\n"},
      {"a scan of the radius, with its gap tables",
       DeckText().set(7, "45").set(12, "1 0.1 0.3 2"),
       std::string(square_rod) + "[scan]\nshape = 1\nkey = \"radius\"\n"},
      {"the path by coordinates", DeckText().set(7, "45"),
       std::string(square_rod) + "[path]\npoints = [[\"G\", 0, 0], [\"X\", 0.5, 0], [\"M\", 0.5, 0.5], [\"G\", 0, 0]]\n"},
      {"a mirror split", DeckText().set(4, "1 0").set(6, "3").set(7, "45").set(13, "21"), square_rod},
  };
  for (const Case& c : cases)
    for (const char* rule : {"--rule=inverse", "--rule=normal"}) {
      Workdir deck_dir, cell_dir;
      deck_dir.write("lumband.dat", c.deck.str());
      const RunResult deck = deck_dir.run(LUMBAND_EXE, "", rule);
      ASSERT_EQ(deck.status, 0) << c.what << deck.err;
      cell_dir.write("lumband.dat", c.deck.str());
      cell_dir.write("c.toml", c.cell);
      const RunResult cell = cell_dir.run(LUMBAND_EXE, "", std::string("--cell=c.toml ") + rule);
      EXPECT_EQ(records(cell), records(deck)) << c.what << " " << rule;
    }
}

TEST(CellRun, TheWaveguideSupercellDrawnHoleByHoleHasTheDecksRecords) {
  // The deck's W1 guide (jlattice 4): four rows of holes each side of the
  // missing row, in a cell of height 5 sqrt 3. Drawn as nine circles on that
  // lattice with the path along the guide, every record is the deck's but for
  // the band file's lattice code, 0 for a lattice the deck has no name for.
  std::string cell = "[lattice]\na1 = [1.0, 0.0]\na2 = [0.0, 8.660254037844386]\nbackground = 12.0\n";
  const double s3 = std::sqrt(3.0);
  const std::pair<double, double> holes[] = {{0, s3 / 2},   {0, -s3 / 2}, {0, 1.5 * s3}, {0, -1.5 * s3}, {0.5, s3},
                                             {0.5, -s3},    {0.5, 2 * s3}, {0.5, -2 * s3}, {0, 2.5 * s3}};
  for (const auto& [x, y] : holes) {
    char b[160];
    std::snprintf(b, sizeof b, "[[shape]]\ntype = \"circle\"\ncenter = [%.17g, %.17g]\nradius = 0.3\neps = 1.0\n", x, y);
    cell += b;
  }
  cell += "[path]\npoints = [[\"G\", 0, 0], [\"X\", 0.5, 0]]\n";
  const DeckText deck = DeckText()
                            .set(1, "4")
                            .set(2, "1 0.30 1.0 4 0.0")
                            .set(3, "1.0 12.0")
                            .set(4, "0 -1")
                            .set(6, "4")
                            .set(7, "151")
                            .set(13, "21");
  Workdir deck_dir, cell_dir;
  const auto d = everything(run_deck(deck_dir, deck.str()));
  auto c = records(run_cell(cell_dir, deck.str(), cell));
  ASSERT_EQ(c.at("<status>"), "0") << c.at("<stderr>");
  std::string& bands = c.at("lumband.out");
  ASSERT_EQ(bands.rfind("# jlattice= 0  jbasis= 1\n", 0), 0u);
  bands.replace(0, std::string("# jlattice= 0").size(), "# jlattice= 4");
  EXPECT_EQ(c, d);
}

TEST(CellRun, FieldMapsOfACellAreThoseOfTheDeck) {
  // The maps' components that vanish by symmetry hold rounding noise of the
  // order of 1e-12, which differs in its last digit: every number is compared
  // to 1e-9, every other character exactly.
  const DeckText deck = DeckText().set(6, "3").set(7, "45").set(8, "1 2 1").set(4, "0 -1");
  Workdir deck_dir, cell_dir;
  const auto d = everything(run_deck(deck_dir, deck.str()));
  const auto c = records(run_cell(cell_dir, deck.str(), square_rod));
  ASSERT_EQ(c.at("<status>"), "0") << c.at("<stderr>");
  for (const char* name : {"lumband_map15.out", "lumband_map16.out", "lumband_map17.out", "lumband_map18.out",
                           "lumband_map19.out"}) {
    std::istringstream a(d.at(name)), b(c.at(name));
    std::string x, y;
    int n = 0;
    while (a >> x && b >> y) {
      ++n;
      EXPECT_NEAR(std::stod(x.starts_with("-.") ? "-0" + x.substr(1) : x),
                  std::stod(y.starts_with("-.") ? "-0" + y.substr(1) : y), 1e-9)
          << name;
    }
    EXPECT_GT(n, 0) << name;
    EXPECT_EQ(split_lines(d.at(name)).size(), split_lines(c.at(name)).size()) << name;
  }
}

// The numbers of a map file, in order.
std::vector<double> map_values(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  std::string x;
  while (in >> x) v.push_back(std::stod(x.starts_with("-.") ? "-0" + x.substr(1) : x));
  return v;
}

TEST(CellRun, TheFieldIntensitiesOfAMovedCellMoveWithIt) {
  // An ellipse at the origin and the same ellipse at s = (0.13, 0.07), which
  // the run moves back to the origin, or solves where it is in the real form
  // of complex matrices: |E|^2 and |H|^2 of the second on the grid moved by
  // s are those of the first (the complex fields differ by a phase, the
  // intensities not). Point 3 on the path and band 2 are not degenerate.
  const std::string ellipse = "[lattice]\na1 = [1.0, 0.0]\na2 = [0.0, 1.0]\nbackground = 1.0\n"
                              "[[shape]]\ntype = \"ellipse\"\nsemi_axes = [0.3, 0.15]\nangle = 25.0\neps = 8.9\n";
  for (const char* pol : {"1 -1", "0 -1", "-1 -1"}) {
    const DeckText base = DeckText().set(4, pol).set(5, "0.4 0.4 0").set(7, "45").set(8, "1 3 2");
    Workdir w0, w1;
    const RunResult r0 = run_cell(w0, DeckText(base).set(10, "0.0 1.0 0.0 1.0 4").str(),
                                  ellipse + "center = [0.0, 0.0]\n");
    const RunResult r1 = run_cell(w1, DeckText(base).set(10, "0.13 1.13 0.07 1.07 4").str(),
                                  ellipse + "center = [0.13, 0.07]\n");
    ASSERT_EQ(r0.status, 0) << r0.err;
    ASSERT_EQ(r1.status, 0) << r1.err;
    // The moved cell again, in the real form of its complex matrices.
    Workdir w2;
    const RunResult r2 = run_cell(w2, DeckText(base).set(10, "0.13 1.13 0.07 1.07 4").str(),
                                  ellipse + "center = [0.13, 0.07]\n", real_form);
    ASSERT_EQ(r2.status, 0) << r2.err;
    for (const char* name : {"lumband_map18.out", "lumband_map19.out"}) {
      const std::vector<double> a = map_values(r0.file(name));
      ASSERT_EQ(a.size(), 75u) << name;  // 25 points: x, y, intensity
      for (const RunResult* r : {&r1, &r2}) {
        const std::vector<double> b = map_values(r->file(name));
        ASSERT_EQ(a.size(), b.size()) << name;
        for (std::size_t i = 2; i < a.size(); i += 3)
          EXPECT_NEAR(a[i], b[i], 2e-4 * std::max(1.0, std::fabs(a[i])))
              << pol << " " << name << " point " << i / 3 << (r == &r2 ? " (real form)" : " (centred)");
      }
    }
  }
}

// Largest difference of the bands of two band files of one layout.
double band_distance(const std::string& a, const std::string& b) {
  const auto ba = parse_band_file(a), bb = parse_band_file(b);
  EXPECT_EQ(ba.size(), bb.size());
  EXPECT_FALSE(ba.empty());
  double d = 0.0;
  for (std::size_t k = 0; k < ba.size() && k < bb.size(); ++k) {
    EXPECT_EQ(ba[k].size(), bb[k].size());
    for (std::size_t j = 0; j < ba[k].size() && j < bb[k].size(); ++j)
      for (std::size_t i = 0; i < ba[k][j].size() && i < bb[k][j].size(); ++i)
        d = std::max({d, std::fabs(ba[k][j][i].first - bb[k][j][i].first),
                      std::fabs(ba[k][j][i].second - bb[k][j][i].second)});
  }
  return d;
}

// An ellipse, a rectangle and a hexagon, symmetric about the origin, in a
// rectangular cell turned by `angle` degrees and moved by n1 a1 + n2 a2.
std::string turned_cell(double angle, double n1, double n2) {
  const double t = angle * std::acos(-1.0) / 180.0, c = std::cos(t), s = std::sin(t);
  auto vec = [&](double x, double y) {
    char b[96];
    std::snprintf(b, sizeof b, "[%.17g, %.17g]", c * x - s * y, s * x + c * y);
    return std::string(b);
  };
  const double ax = 1.0, by = 1.3;  // a1 = (1, 0), a2 = (0, 1.3) before the turn
  auto at = [&](double x, double y) { return vec(x + n1 * ax, y + n2 * by); };
  char ang[64];
  std::snprintf(ang, sizeof ang, "%.17g", 20.0 + angle);
  std::string cell = "[lattice]\na1 = " + vec(ax, 0) + "\na2 = " + vec(0, by) + "\nbackground = 1.0\n";
  cell += "[[shape]]\ntype = \"ellipse\"\ncenter = " + at(0, 0) + "\nsemi_axes = [0.3, 0.15]\nangle = " + ang +
          "\neps = 9.0\n";
  cell += "[[shape]]\ntype = \"rectangle\"\ncenter = " + at(0.5, 0.65) + "\nsize = [0.3, 0.1]\nangle = " + ang +
          "\neps = 5.0\n";
  cell += "[[shape]]\ntype = \"polygon\"\nvertices = [" + at(0.15, 0) + ", " + at(0.075, 0.13) + ", " +
          at(-0.075, 0.13) + ", " + at(-0.15, 0) + ", " + at(-0.075, -0.13) + ", " + at(0.075, -0.13) +
          "]\neps = 2.0\n";
  cell += "[path]\npoints = [[\"G\", 0, 0], [\"X\", 0.5, 0], [\"S\", 0.5, 0.5], [\"Y\", 0, 0.5], [\"G\", 0, 0]]\n";
  return cell;
}

TEST(CellRun, TurningTheCrystalOrMovingItsShapesByALatticeVectorChangesNoBand) {
  // 71 plane waves close a shell of this lattice (|G| = 25.59), so whatever
  // the rounding of the turned vectors each run takes the same set.
  for (const char* pol : {"1 -1", "0 -1", "-1 -1"}) {
    const DeckText deck = DeckText().set(4, pol).set(5, "0.7 0.7 0").set(6, "3").set(7, "71");
    Workdir base_dir;
    const RunResult base = run_cell(base_dir, deck.str(), turned_cell(0.0, 0, 0));
    ASSERT_EQ(base.status, 0) << base.err;
    // Moved by a vector that is no lattice vector, the cell has its centre of
    // inversion elsewhere: the run moves it back, and the real form of its
    // complex matrices, where it is, gives the same bands too.
    for (const auto& [angle, n1, n2] : {std::tuple{30.0, 0.0, 0.0}, std::tuple{-117.0, 0.0, 0.0},
                                        std::tuple{0.0, 1.0, 0.0}, std::tuple{0.0, -2.0, 3.0},
                                        std::tuple{75.0, 1.0, -1.0}, std::tuple{0.0, 0.13, 0.31},
                                        std::tuple{40.0, -0.41, 0.2}}) {
      for (const std::string& env : {std::string(), real_form}) {
        Workdir w;
        const RunResult r = run_cell(w, deck.str(), turned_cell(angle, n1, n2), env);
        ASSERT_EQ(r.status, 0) << r.err;
        // Six digits written; the turned lattice's own rounding stays below the last.
        EXPECT_LE(band_distance(r.file("lumband.out"), base.file("lumband.out")), 2e-6)
            << pol << " turned by " << angle << ", moved by " << n1 << " a1 + " << n2 << " a2 " << env;
      }
    }
  }
}

TEST(CellRun, TheNormalRuleTakesTheRealFormOfACellMovedOffItsCentre) {
  // The cell of the turning test moved by a vector that is no lattice
  // vector, solved where it is in the real form of its complex matrices
  // under the normal-vector rule (its normal field's coefficients complex
  // too), against the cell at the origin. The field is sampled on a grid
  // fixed to the cell, not to the shapes, which moves the bands by some
  // 1e-5 relative; every band frequency is below 4.
  for (const char* pol : {"0 -1", "-1 -1"}) {
    const DeckText deck = DeckText().set(4, pol).set(5, "0.7 0.7 0").set(6, "3").set(7, "71");
    Workdir base_dir, moved_dir;
    base_dir.write("lumband.dat", deck.str());
    base_dir.write("c.toml", turned_cell(0.0, 0.0, 0.0));
    const RunResult base = base_dir.run(LUMBAND_EXE, "", "--rule=normal --cell=c.toml");
    ASSERT_EQ(base.status, 0) << base.err;
    moved_dir.write("lumband.dat", deck.str());
    moved_dir.write("c.toml", turned_cell(0.0, 0.13, 0.31));
    const RunResult moved = moved_dir.run(LUMBAND_EXE, real_form, "--rule=normal --cell=c.toml");
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_LE(band_distance(moved.file("lumband.out"), base.file("lumband.out")), 1e-4) << pol;
  }
}

TEST(CellRun, ACellWithoutACentreOfInversionHasTheBandsOfTimeReversal) {
  // One triangle per triangular cell: no centre of inversion anywhere. Time
  // reversal still gives w(k) = w(-k): K and -K are related by nothing
  // else, which the complex matrices must keep.
  const std::string cell =
      "[lattice]\na1 = [1.0, 0.0]\na2 = [0.5, 0.8660254037844386]\nbackground = 1.0\n"
      "[[shape]]\ntype = \"polygon\"\nvertices = [[0.0, 0.3], [-0.2598076211353316, -0.15], "
      "[0.2598076211353316, -0.15]]\neps = 12.0\n";
  for (const char* pol : {"1 -1", "0 -1"}) {
    std::vector<std::string> bands;
    for (const char* to : {"[\"K\", 0.3333333333333333, 0.6666666666666667]",
                           "[\"-K\", -0.3333333333333333, -0.6666666666666667]"}) {
      Workdir w;
      const RunResult r = run_cell(w, DeckText().set(4, pol).set(7, "61").str(),
                                   cell + "[path]\npoints = [[\"G\", 0, 0], " + to + "]\n");
      ASSERT_EQ(r.status, 0) << r.err;
      bands.push_back(r.file("lumband.out"));
    }
    EXPECT_LE(band_distance(bands[0], bands[1]), 2e-6) << pol;
  }
}

TEST(CellRun, AFaultyCellStopsWithOneLineBeforeAnyFile) {
  const std::string lattice = "[lattice]\na1 = [1.0, 0.0]\na2 = [0.0, 1.0]\nbackground = 1.0\n";
  const std::string circle = "[[shape]]\ntype = \"circle\"\ncenter = [0.0, 0.0]\nradius = 0.2\neps = 8.9\n";
  struct Case {
    std::string cell;
    std::string deck_line12;
    std::string args;
    std::string message;  // the whole line, or its start when it ends in "..."
  };
  const Case cases[] = {
      {"[lattice]\na1 = [1.0, 0.0]\nbackground = 1.0\n", "", "",
       " error reading c.toml line 1: [lattice] has no a2: ..."},
      {"[lattice]\na1 = [1.0, 0.0]\na2 = [0.0, 1.0]\nbackground = \"air\"\n", "", "",
       " error reading c.toml line 4: [lattice] background must be a number, such as background = 12.0"},
      {lattice + "[[shape]]\ntype = \"polygon\"\nvertices = [[0.1,0.1],[-0.1,-0.1],[0.1,-0.1],[-0.1,0.1]]\neps = 2.0\n",
       "", "", " error reading c.toml line 7: [[shape]] 1 (polygon) crosses itself: ..."},
      {lattice + "[[shape]]\ntype = \"polygon\"\nvertices = [[0.1,0.1],[-0.1,-0.1]]\neps = 2.0\n", "", "",
       " error reading c.toml line 7: [[shape]] 1 (polygon) ..."},
      {lattice + "[[shape]]\ntype = \"circle\"\ncenter = [0.0, 0.0]\nradius = -0.2\neps = 8.9\n", "", "",
       " error reading c.toml line 8: [[shape]] 1 (circle) has radius -0.2: a radius must be positive"},
      {lattice + "[[shape]]\ntype = \"circle\"\ncenter = [0.0, 0.0]\nradius = 0.2\neps = 0.0\n", "", "",
       " error reading c.toml line 9: [[shape]] 1 (circle) ..."},
      {lattice + circle + "[path]\npoints = [[\"G\", 0.0, 0.0]]\n", "", "",
       " error reading c.toml line 11: [path] has 1 corner: a path needs at least two"},
      {lattice + circle + "[scan]\nshape = 1\nkey = \"width\"\n", "", "", " error reading c.toml line 1..."},
      {lattice + "[[shape]]\ntype = \"polygon\"\nvertices = [[0.2, 0.0], [-0.1, 0.15], [-0.1, -0.15]]\neps = 8.9\n",
       "", "jparkz0",
       " mirror splitting (jparkz 0 or 1 on lumband.dat line 4) needs a cell symmetric under r -> -r: c.toml draws a "
       "cell without a centre of inversion at the origin"},
      {lattice + circle, "1 0.1 0.3 2", "",
       " error reading c.toml: JLOOP 1 (lumband.dat line 12) scans a number of the cell: add a [scan] that names it"},
      {lattice + circle + "[scan]\nshape = 1\nkey = \"radius\"\n", "1 0.1 -0.3 2", "",
       " error reading c.toml line 10: with the scanned value -0.1, [[shape]] 1 (circle) has radius -0.1: a radius "
       "must be positive"},
      {"[lattice]\na1 = [1.0, 0.0]\na2 = [0.3, 1.0]\nbackground = 1.0\n" + circle, "", "",
       " error reading c.toml line 1: [lattice] a1 = [1, 0], a2 = [0.3, 1] is neither the square nor the "
       "triangular lattice the deck's jpath is made for: add a [path] with the corners of its Brillouin zone"},
      {lattice + "[[shape]]\ntype = \"ellipse\"\ncenter = [0.0, 0.0]\nsemi_axes = [0.3, 0.1]\nangle = 30.0\neps = 8.9\n",
       "", "jparkz0", " from DECOUPLE: the mirror line of the path is not a symmetry of the cell"},
      {lattice + circle, "", "missing", " cannot open nothere.toml: No such file or directory"},
      {lattice + "[[shape]]\ntype = \"polygon\"\nvertices = [[0.2, 0.0], [-0.1, 0.15], [-0.1, -0.15]]\neps = 8.9\n",
       "", "npw2100", " npw>maxpw for a cell without a centre of inversion: line 7 asks for 2100 plane waves, such a "
       "cell is solved at twice the order and takes at most 2000"},
  };
  for (const Case& c : cases) {
    DeckText deck = DeckText();
    if (!c.deck_line12.empty()) deck.set(12, c.deck_line12);
    if (c.args == "jparkz0") deck.set(4, "1 0").set(7, "45").set(13, "21");
    if (c.args == "npw2100") deck.set(7, "2100");
    Workdir w;
    w.write("lumband.dat", deck.str());
    w.write("c.toml", c.cell);
    const RunResult r = w.run(LUMBAND_EXE, "", c.args == "missing" ? "--cell=nothere.toml" : "--cell=c.toml");
    EXPECT_EQ(r.status, 1) << c.cell;
    const bool prefix = c.message.size() > 3 && c.message.ends_with("...");
    const std::string start = prefix ? c.message.substr(0, c.message.size() - 3) : c.message + "\n";
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(r.has("lumband.out")) << c.cell;
    EXPECT_FALSE(r.has("lumband_gvec.out")) << c.cell;
  }
}

}  // namespace
}  // namespace lumband::testing
