// The examples drawn from cell files: each runs as its README says and draws
// its figure, and each shows its physics, at fewer plane waves where the
// example itself takes longer: the cavity's mode inside the bulk gap, the W1
// guided band moved down by the shift of its first rows, the Dirac point of
// the elliptical honeycomb moved off K.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "band_file.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

const fs::path examples_dir = fs::path(LUMBAND_SOURCE_DIR) / "examples";
const fs::path plot_script = fs::path(LUMBAND_SOURCE_DIR) / "tools" / "lumband-plot";

using Lines = std::vector<std::pair<int, std::string>>;

// The deck of an example folder with some of its lines replaced.
std::string deck_of(const std::string& name, const Lines& lines = {}) {
  std::vector<std::string> deck = split_lines(read_file(examples_dir / name / "lumband.dat"));
  for (const auto& [n, text] : lines) deck.at(n - 1) = text;
  std::string s;
  for (const std::string& l : deck) s += l + "\n";
  return s;
}

// An example copied into w (its deck with lines replaced, its cell files),
// run with one of its cell files.
RunResult run_example(const Workdir& w, const std::string& name, const std::string& cell, const Lines& lines = {}) {
  for (const auto& e : fs::directory_iterator(examples_dir / name))
    if (e.path().extension() == ".toml") fs::copy_file(e.path(), w.dir() / e.path().filename());
  w.write("lumband.dat", deck_of(name, lines));
  return w.run(LUMBAND_EXE, "", "--cell=" + cell);
}

// The frequencies of every band at path point ik (from 0) of the first block.
std::vector<double> at_point(const RunResult& r, size_t ik) {
  const std::vector<Block> blocks = parse_band_file(r.file("lumband.out"));
  std::vector<double> f;
  for (const Band& band : blocks.at(0)) f.push_back(band.at(ik).second);
  return f;
}

size_t last_point(const RunResult& r) { return parse_band_file(r.file("lumband.out")).at(0).at(0).size() - 1; }

std::vector<double> bands_between(const std::vector<double>& f, double lo, double hi) {
  std::vector<double> in;
  for (double x : f)
    if (x > lo && x < hi) in.push_back(x);
  return in;
}

// Two runs of the same crystal drawn two ways (a deck's code, a cell file's
// shapes): the same bands at the same points, to the printed digits; a unit
// of the last one is left to the rounding of sums that differ in their last
// bits.
void expect_same_bands(const RunResult& a, const RunResult& b) {
  const std::vector<Block> x = parse_band_file(a.file("lumband.out")), y = parse_band_file(b.file("lumband.out"));
  ASSERT_EQ(x.size(), y.size());
  double worst = 0;
  std::string where;
  for (size_t i = 0; i < x.size(); ++i) {
    ASSERT_EQ(x[i].size(), y[i].size());
    for (size_t j = 0; j < x[i].size(); ++j) {
      ASSERT_EQ(x[i][j].size(), y[i][j].size());
      for (size_t k = 0; k < x[i][j].size(); ++k) {
        ASSERT_EQ(x[i][j][k].first, y[i][j][k].first);
        const double d = std::fabs(x[i][j][k].second - y[i][j][k].second);
        if (d > worst) worst = d, where = "band " + std::to_string(j + 1) + ", point " + std::to_string(k);
      }
    }
  }
  EXPECT_LT(worst, 2e-6) << where;
}

// The first gap of a gap-edge file of one record: its lower and upper edge.
std::pair<double, double> first_gap(const RunResult& r) {
  for (const std::string& l : r.lines("lumband_gapedge.out")) {
    if (l.empty() || l[0] == '#') continue;
    double x, ff, lo, hi;
    if (std::sscanf(l.c_str(), "%lf %lf %lf %lf", &x, &ff, &lo, &hi) == 4) return {lo, hi};
  }
  ADD_FAILURE() << "no gap in lumband_gapedge.out";
  return {0, 0};
}

TEST(CellExamples, TheCavityModeLiesAloneInTheBulkGap) {
  // The bulk gap of the rods themselves, from the deck of square-rods.
  Workdir bulk;
  bulk.write("lumband.dat", deck_of("square-rods"));
  const RunResult b = bulk.run();
  ASSERT_EQ(b.status, 0) << b.err;
  const auto [lo, hi] = first_gap(b);
  ASSERT_NEAR(lo, 0.322, 0.005);
  ASSERT_NEAR(hi, 0.443, 0.005);

  // The supercell at 400 plane waves (16 a bulk cell): factor 0.2 writes its
  // frequencies in units of the bulk lattice constant, so they compare as
  // they stand. At every point of the path exactly one band, the defect
  // mode, lies in the bulk gap, kept off its edges by a margin that the
  // folded bulk bands, converged only to a few 1e-3, cannot cross.
  Workdir w;
  const RunResult r = run_example(w, "cavity-5x5", "cell.toml", {{7, "400"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t n = last_point(r) + 1;
  ASSERT_EQ(n, 31u);
  for (size_t ik = 0; ik < n; ++ik) {
    const std::vector<double> in = bands_between(at_point(r, ik), lo + 0.005, hi - 0.005);
    ASSERT_EQ(in.size(), 1u) << "point " << ik;
    if (ik == 0) {
      EXPECT_NEAR(in[0], 0.394, 0.003);  // at Gamma, as the README's table has it at 400
    }
  }
}

TEST(CellExamples, TheShiftOfTheFirstRowsMovesTheW1GuidedBandDown) {
  // 401 plane waves close a shell of equal |G|, as the mirror split needs.
  const std::string npw = "401";
  // The gap at the zone edge X of the full crystal in the same supercell and
  // mirror class (the deck's waveguide with no row left out): the widest
  // space between neighbouring bands below 0.3 there.
  Workdir bulk;
  bulk.write("lumband.dat", deck_of("waveguide", {{2, "0 0.30 1.0 4 0.0"}, {4, "0 1"}, {7, npw}}));
  const RunResult b = bulk.run();
  ASSERT_EQ(b.status, 0) << b.err;
  std::vector<double> fx = at_point(b, last_point(b));
  std::sort(fx.begin(), fx.end());
  double lo = 0, hi = 0;
  for (size_t j = 0; j + 1 < fx.size() && fx[j + 1] < 0.3; ++j)
    if (fx[j + 1] - fx[j] > hi - lo) lo = fx[j], hi = fx[j + 1];
  ASSERT_GT(hi - lo, 0.05) << lo << " ... " << hi;

  // In both guides exactly one band at X lies in that gap, off its edges,
  // where the bulk's edge states stay (one sits 2e-4 below the upper edge):
  // the guided band.
  Workdir plain, shifted;
  const RunResult u = run_example(plain, "w1-shifted", "cell-unshifted.toml", {{7, npw}});
  const RunResult s = run_example(shifted, "w1-shifted", "cell.toml", {{7, npw}});
  ASSERT_EQ(u.status, 0) << u.err;
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<double> gu = bands_between(at_point(u, last_point(u)), lo + 0.005, hi - 0.005);
  const std::vector<double> gs = bands_between(at_point(s, last_point(s)), lo + 0.005, hi - 0.005);
  ASSERT_EQ(gu.size(), 1u);
  ASSERT_EQ(gs.size(), 1u);
  // The wider guide holds more dielectric: its band lies lower, by 0.006.
  EXPECT_LT(gs[0], gu[0] - 0.003) << "unshifted " << gu[0] << ", shifted " << gs[0];

  // Without --cell the deck runs its own jlattice 4 guide: the same holes as
  // the unshifted cell file, and so the same bands.
  Workdir deck;
  deck.write("lumband.dat", deck_of("w1-shifted", {{7, npw}}));
  const RunResult d = deck.run();
  ASSERT_EQ(d.status, 0) << d.err;
  expect_same_bands(d, u);
}

TEST(CellExamples, TheEllipsesMoveTheDiracPointOffK) {
  // nk 4: the corners Γ M K M′ K Γ are the points 0, 4, 8, 12, 16, 20.
  const Lines coarse{{6, "4"}};
  Workdir w;
  const RunResult e = run_example(w, "ellipse-honeycomb", "cell.toml", coarse);
  ASSERT_EQ(e.status, 0) << e.err;
  ASSERT_EQ(last_point(e), 20u);
  const std::vector<double> m = at_point(e, 4), k = at_point(e, 8), m2 = at_point(e, 12), k2 = at_point(e, 16);
  // bands 1 and 2 split at K; both corners of the path are alike (inversion
  // takes one into the other), the two edge centres are not: the three-fold
  // rotation is lost
  EXPECT_GT(k[1] - k[0], 0.002);
  EXPECT_NEAR(k2[0], k[0], 5e-6);
  EXPECT_NEAR(k2[1], k[1], 5e-6);
  EXPECT_GT(std::fabs(m2[0] - m[0]), 0.001);
  // but the mirrors stay, with the ellipses along the axes: M′ = (b1 + b2)/2
  // and its mirror image b1/2 have the same bands
  const std::string cell = read_file(w.dir() / "cell.toml");
  w.write("mirror.toml", cell.substr(0, cell.find("[path]")) +
                             "[path]\npoints = [[\"M′\", 0.5, 0.5], [\"M′ mirrored\", 0.5, 0.0]]\n");
  w.write("lumband.dat", deck_of("ellipse-honeycomb", {{6, "1"}}));
  const RunResult mirror = w.run(LUMBAND_EXE, "", "--cell=mirror.toml");
  ASSERT_EQ(mirror.status, 0) << mirror.err;
  const std::vector<double> a = at_point(mirror, 0), b = at_point(mirror, 1);
  for (size_t j = 0; j < 8; ++j) EXPECT_NEAR(a[j], b[j], 5e-6) << "band " << j + 1;
  EXPECT_NEAR(a[0], m2[0], 5e-6);

  // The same rods as circles of the same area (r = 0.15): the bands of the
  // deck's two-rods, with bands 1 and 2 meeting at K.
  Workdir c;
  c.write("circles.toml",
          "[lattice]\na1 = [1.0, 0.0]\na2 = [0.5, 0.8660254037844386]\nbackground = 1.0\n"
          "[[shape]]\ntype = \"circle\"\ncenter = [0.0, 0.28867513459481287]\nradius = 0.15\neps = 13.0\n"
          "[[shape]]\ntype = \"circle\"\ncenter = [0.0, -0.28867513459481287]\nradius = 0.15\neps = 13.0\n");
  c.write("lumband.dat", deck_of("ellipse-honeycomb", coarse));
  const RunResult circles = c.run(LUMBAND_EXE, "", "--cell=circles.toml");
  ASSERT_EQ(circles.status, 0) << circles.err;
  Workdir two_rods;
  two_rods.write("lumband.dat", deck_of("two-rods", coarse));
  const RunResult t = two_rods.run();
  ASSERT_EQ(t.status, 0) << t.err;
  expect_same_bands(circles, t);
  const std::vector<double> kc = at_point(circles, 8);  // jpath 1231: Γ M K Γ
  EXPECT_LT(kc[1] - kc[0], 1e-4);
}

// Every folder of examples/ with a cell file, and the figure lumband-plot draws
// of it with the labels of the file's path.
struct CellExample {
  const char* name;
  const char* plot_args;
  const char* ticks;  // the names on the ticks, in order
  int shaded;         // gaps shaded: in a supercell only those wider than 3 % of the range
};

const CellExample cell_examples[] = {
    {"w1-shifted", "--ymax 0.4", "'Γ' 'X'", 0},  // not the sliver 0.2068 ... 0.2071
    {"cavity-5x5", "--ymax 0.6", "\"Γ\" \"X\" \"M\" \"Γ\"", 2},  // no [path]: the deck's jpath
    {"ellipse-honeycomb", "", "'Γ' 'M' 'K' 'M′' 'K' 'Γ'", 5},  // two shapes: every gap below 1
};

bool have_gnuplot() { return std::system("command -v gnuplot > /dev/null 2>&1") == 0; }

TEST(CellExamples, EachRunsAsItsReadmeSaysAndDrawsItsFigure) {
  for (const CellExample& x : cell_examples) {
    SCOPED_TRACE(x.name);
    Workdir w;
    const RunResult r = run_example(w, x.name, "cell.toml");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (!have_gnuplot()) continue;
    const std::string cmd = "cd '" + w.dir().string() + "' && '" + plot_script.string() + "' --cell=cell.toml " +
                            x.plot_args + " --scripts gp > .out 2> .err";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(w.dir() / ".err");
    EXPECT_EQ(read_file(w.dir() / ".err"), "");
    EXPECT_EQ(read_file(w.dir() / ".out"), "./lumband_bands.png\n");
    // the names of the ticks, each with its quotes, in order
    std::string xtics;
    int shaded = 0;
    for (const std::string& l : split_lines(read_file(w.dir() / "gp" / "lumband_bands.gp"))) {
      if (l.rfind("set xtics (", 0) == 0) xtics = l;
      shaded += l.find("with filledcurves fc rgb \"#f5c242\"") != std::string::npos;
    }
    EXPECT_EQ(shaded, x.shaded);
    std::string names;
    for (size_t i = xtics.find('(') + 1; i < xtics.size();) {
      const size_t end = xtics.find(' ', i);
      if (end == std::string::npos) break;
      if (!names.empty()) names += ' ';
      names += xtics.substr(i, end - i);
      i = xtics.find(',', end);
      if (i == std::string::npos) break;
      ++i;
    }
    EXPECT_EQ(names, x.ticks) << xtics;
  }
}

TEST(CellExamples, EveryFolderWithACellFileIsInTheTable) {
  std::set<std::string> folders, listed;
  for (const auto& e : fs::directory_iterator(examples_dir))
    if (e.is_directory() && fs::exists(e.path() / "cell.toml")) folders.insert(e.path().filename().string());
  for (const CellExample& x : cell_examples) listed.insert(x.name);
  EXPECT_EQ(folders, listed);
}

}  // namespace
}  // namespace lumband::testing
