// The user's side of lumband: the example decks and what each of them shows,
// the figures of lumband-plot, the command line and the installed tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace lumband::testing {
namespace {

const fs::path source_dir = LUMBAND_SOURCE_DIR;
const fs::path plot_script = source_dir / "tools" / "lumband-plot";

// A path as one word of a shell command, whatever characters it holds.
std::string q(const fs::path& p) {
  std::string s = "'";
  for (char c : p.string()) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
  s += "'";
  return s;
}

struct Shell {
  int status = -1;
  std::string out, err;
};

// Runs a shell command in folder dir and collects what it printed.
Shell sh(const fs::path& dir, const std::string& cmd) {
  const fs::path o = dir / ".sh-out", e = dir / ".sh-err";
  const std::string line = "cd " + q(dir) + " && { " + cmd + " ; } > " + q(o) + " 2> " + q(e) + " < /dev/null";
  const int rc = std::system(line.c_str());
  Shell r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = read_file(o);
  r.err = read_file(e);
  fs::remove(o);
  fs::remove(e);
  return r;
}

bool have_gnuplot() { return std::system("command -v gnuplot > /dev/null 2>&1") == 0; }

// The deck of an example with some of its thirteen lines replaced.
std::string example_deck(const std::string& name, const std::vector<std::pair<int, std::string>>& lines = {}) {
  std::vector<std::string> deck = split_lines(read_file(source_dir / "examples" / name / "lumband.dat"));
  for (const auto& [n, text] : lines) deck.at(n - 1) = text;
  std::string s;
  for (const std::string& l : deck) s += l + "\n";
  return s;
}

std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

// Gap edges of the records of a gap-edge file: a record of more than 20 edges
// goes on over lines that hold edges only (the record's first line has its
// two leading values, alength1 and the filling fraction, in wider fields).
std::vector<std::vector<double>> gap_records(const std::string& text) {
  std::vector<std::vector<double>> recs;
  for (const std::string& l : split_lines(text)) {
    if (l.empty() || l[0] == '#') continue;
    std::vector<double> v = numbers(l);
    if (l.size() > 11 && l[11] == ' ' && l.substr(0, 11).find('.') != std::string::npos)
      recs.push_back({v.begin() + 2, v.end()});
    else if (!recs.empty())
      recs.back().insert(recs.back().end(), v.begin(), v.end());
  }
  return recs;
}

// bands[j][ik]: the first block of a band file.
std::vector<std::vector<double>> band_table(const std::string& text) {
  std::vector<std::vector<double>> bands;
  int headers = 0;
  for (const std::string& l : split_lines(text)) {
    if (l.rfind("# jlattice=", 0) == 0 && ++headers > 1) break;
    if (l.rfind("#   band number=", 0) == 0) {
      bands.emplace_back();
    } else if (!l.empty() && l[0] != '#' && !bands.empty()) {
      bands.back().push_back(numbers(l).at(1));
    }
  }
  return bands;
}

// A PNG as a figure needs it: the signature, the header chunk first with a
// sensible size, and more data than a blank canvas (which compresses to about
// 4 KB at 1000 x 750).
void expect_figure(const fs::path& p) {
  SCOPED_TRACE(p.string());
  ASSERT_TRUE(fs::exists(p));
  const std::string b = read_file(p);
  ASSERT_GE(b.size(), 33u);
  EXPECT_EQ(b.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](size_t i) {
    return (std::uint32_t(std::uint8_t(b[i])) << 24) | (std::uint32_t(std::uint8_t(b[i + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[i + 2])) << 8) | std::uint32_t(std::uint8_t(b[i + 3]));
  };
  EXPECT_EQ(be32(8), 13u);
  EXPECT_EQ(b.substr(12, 4), "IHDR");
  EXPECT_GE(be32(16), 400u);
  EXPECT_LE(be32(16), 4000u);
  EXPECT_GE(be32(20), 300u);
  EXPECT_LE(be32(20), 4000u);
  EXPECT_GT(b.size(), 12000u);
}

std::set<std::string> pngs_in(const fs::path& dir) {
  std::set<std::string> s;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png") s.insert(e.path().filename().string());
  return s;
}

std::string line_starting(const std::string& text, const std::string& head) {
  for (const std::string& l : split_lines(text))
    if (l.rfind(head, 0) == 0) return l;
  return "";
}

// The text with one blank-separated field of a line put in place of what was
// there (both counted from 1); the rest of the file keeps its bytes.
std::string with_field(const std::string& text, int line, int field, const std::string& value) {
  size_t pos = 0;
  for (int l = 1; l < line; ++l) pos = text.find('\n', pos) + 1;
  for (int f = 1;; ++f) {
    pos = text.find_first_not_of(" \t", pos);
    const size_t end = text.find_first_of(" \t\n", pos);
    if (f == field) return text.substr(0, pos) + value + text.substr(end);
    pos = end;
  }
}

// ------------------------------------------------------------------ figures --

// The slow-light figure of a waveguide run with --group-velocity: |n_g|
// of the guide's points below the light line, none above it.
TEST(Plot, TheGroupIndexOfAWaveguideRun) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  Workdir w, keep;
  w.write("lumband.dat", example_deck("waveguide"));
  const RunResult run = w.run(LUMBAND_EXE, "", "--group-velocity");
  ASSERT_EQ(run.status, 0) << run.err;
  Shell p = sh(w.dir(), "LUMBAND=" + q(LUMBAND_EXE) + " " + q(plot_script) + " --scripts " + q(keep.dir()));
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(pngs_in(w.dir()),
            (std::set<std::string>{"lumband_bands.png", "lumband_ng.png", "lumband_projected.png"}));
  expect_figure(w.dir() / "lumband_ng.png");
  // Each point drawn: k_x (half the path coordinate), |n_g| >= 1, f below the light line of its point.
  std::map<double, double> light;  // path coordinate -> light line
  for (const std::string& l : run.lines("lumband_ll.out")) {
    std::istringstream in(l);
    double k, f;
    if (in >> k >> f) light.emplace(k, f);
  }
  int drawn = 0;
  for (const std::string& l : split_lines(read_file(keep.dir() / "lumband_ng.dat"))) {
    std::istringstream in(l);
    double kx, ng, f;
    if (!(in >> kx >> ng >> f)) continue;
    ++drawn;
    EXPECT_GE(ng, 1.0) << l;
    const auto at = light.lower_bound(2 * kx - 1e-6);
    ASSERT_NE(at, light.end()) << l;
    EXPECT_LT(f, at->second) << l;
  }
  EXPECT_GT(drawn, 20);
}

// The projected band diagram of the W1: the bulk crystal of the same holes,
// run by lumband-plot itself, its bands at every k_y of each k_x of the guide
// shaded as continua, and the guide's bands outside every continuum drawn in
// their own colour. nk 6 puts K (k_x = 1/3 on the zone edge) and M (k_x = 0)
// at corners of the zig-zag, so the gap common to every k_x must be the
// bulk's full TE gap, band 1 at K to band 2 at M, as a plain bulk run of the
// same plane waves finds it along Γ–M–K–Γ.
TEST(Plot, TheProjectedBandsOfTheWaveguide) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  Workdir w, keep, bulk;
  w.write("lumband.dat", example_deck("waveguide", {{6, "6"}, {7, "201"}}));
  const RunResult run = w.run(LUMBAND_EXE, "", "--rule=normal");
  ASSERT_EQ(run.status, 0) << run.err;
  w.write("lumband.log", run.out);  // names the rule the bulk run takes too
  Shell p = sh(w.dir(), "LUMBAND=" + q(LUMBAND_EXE) + " " + q(plot_script) + " --bulk-npw 61 --scripts " + q(keep.dir()));
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.out, "./lumband_bands.png\n./lumband_projected.png\n");
  expect_figure(w.dir() / "lumband_projected.png");

  // the continua filled, the guided points in a colour of their own
  const std::string gp = read_file(keep.dir() / "lumband_projected.gp");
  auto colour_of = [&](const std::string& data) {
    for (const std::string& l : split_lines(gp))
      if (const size_t at = l.find("rgb \"#"); l.find((keep.dir() / data).string() + "'") != std::string::npos &&
                                                at != std::string::npos)
        return l.substr(at + 5, 7);
    return std::string();
  };
  EXPECT_NE(gp.find("lumband_projected_bulk.dat' using 1:2:3 with filledcurves"), std::string::npos) << gp;
  EXPECT_NE(colour_of("lumband_projected_guided.dat"), "");
  EXPECT_NE(colour_of("lumband_projected_guided.dat"), colour_of("lumband_projected.dat"));

  std::map<double, std::vector<std::pair<double, double>>> continua;  // k_x -> edges, from below
  for (const std::string& l : split_lines(read_file(keep.dir() / "lumband_projected_continua.dat"))) {
    if (l.empty() || l[0] == '#') continue;
    const std::vector<double> v = numbers(l);
    continua[v.at(0)].emplace_back(v.at(1), v.at(2));
  }
  ASSERT_EQ(continua.size(), 7u);
  // each continuum the union of the bands' own ranges: every range of a band
  // lies inside one of them
  for (const std::string& l : split_lines(read_file(keep.dir() / "lumband_projected_bulk.dat"))) {
    const std::vector<double> v = numbers(l);
    if (v.size() != 3) continue;
    const auto& c = continua[v[0]];
    EXPECT_TRUE(std::any_of(c.begin(), c.end(), [&](auto e) { return e.first <= v[1] && v[2] <= e.second; })) << l;
  }
  // at k_x = 0 the bulk's light cone reaches down to 0; at the zone edge the
  // lowest bulk mode is far above it
  EXPECT_NEAR(continua.begin()->second.at(0).first, 0.0, 1e-6);
  EXPECT_GT(continua.rbegin()->second.at(0).first, 0.15);

  bulk.write("lumband.dat", example_deck("square-rods", {{1, "2"}, {2, "1 0.3 0 0 0"}, {3, "1.0 12.0"}, {4, "0 -1"},
                                                          {6, "6"}, {7, "61"}, {13, "1231"}}));
  const RunResult plain = bulk.run(LUMBAND_EXE, "", "--rule=normal");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::vector<std::vector<double>> bands = band_table(plain.file("lumband.out"));
  const double band1_top = *std::max_element(bands.at(0).begin(), bands.at(0).end());
  const double band2_bottom = *std::min_element(bands.at(1).begin(), bands.at(1).end());
  ASSERT_LT(band1_top, band2_bottom);
  double common_lo = 0, common_hi = 1e9;
  for (const auto& [kx, c] : continua) {
    ASSERT_GE(c.size(), 2u) << kx;
    common_lo = std::max(common_lo, c[0].second);
    common_hi = std::min(common_hi, c[1].first);
  }
  EXPECT_NEAR(common_lo, band1_top, 2e-6);
  EXPECT_NEAR(common_hi, band2_bottom, 2e-6);

  // a guided band of the W1 at the zone edge, in the bulk gap there: above
  // one continuum, below the next, in none
  std::vector<std::pair<double, double>> guided;
  for (const std::string& l : split_lines(read_file(keep.dir() / "lumband_projected_guided.dat"))) {
    const std::vector<double> v = numbers(l);
    if (v.size() == 2) guided.emplace_back(v[0], v[1]);
  }
  int in_gap = 0;
  for (const auto& [kx, f] : guided) {
    ASSERT_TRUE(continua.count(kx)) << kx;
    for (const auto& [lo, hi] : continua[kx]) EXPECT_FALSE(f >= lo && f <= hi) << kx << " " << f;
    if (std::fabs(kx - 0.5) < 1e-9 && f > common_lo && f < common_hi) ++in_gap;
  }
  EXPECT_GE(in_gap, 1);
}

// The same projection for a waveguide of a cell file, with the user's bulk
// cell: k_y over a whole period (no mirror assumed) gives the continua the
// deck's waveguide gets from half of it, to the truncation of 61 plane waves
// at k-points a reciprocal vector apart.
TEST(Plot, TheProjectedBandsOfACellFileWaveguide) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  Workdir deck, cell, keep_deck, keep_cell;
  const std::string lines = "LUMBAND=" + q(LUMBAND_EXE) + " " + q(plot_script) + " --bulk-npw 61 --scripts ";
  ASSERT_EQ(run_deck(deck, example_deck("waveguide", {{6, "6"}, {7, "101"}})).status, 0);
  ASSERT_EQ(sh(deck.dir(), lines + q(keep_deck.dir())).status, 0);
  cell.write("lumband.dat", example_deck("waveguide", {{6, "6"}, {7, "101"}}));
  fs::copy_file(source_dir / "examples" / "w1-shifted" / "cell-unshifted.toml", cell.dir() / "w1.toml");
  const std::string bulk = "[lattice]\na1 = [1.0, 0.0]\na2 = [0.5, 0.8660254037844386]\nbackground = 12.0\n\n"
                           "[[shape]]\ntype = \"circle\"\nradius = 0.3\neps = 1.0\n";
  cell.write("bulk.toml", bulk);
  cell.write("pathed.toml", bulk + "[path]\npoints = [[\"Γ\", 0, 0], [\"M\", 0, 0.5]]\n");
  cell.write("turned.toml", "[lattice]\na1 = [0.0, 1.0]\na2 = [0.8660254037844386, 0.5]\nbackground = 12.0\n");
  ASSERT_EQ(sh(cell.dir(), q(LUMBAND_EXE) + " --cell=w1.toml > lumband.log").status, 0);
  Shell p = sh(cell.dir(), lines + q(keep_cell.dir()) + " --cell=w1.toml --bulk-cell=bulk.toml");
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, "./lumband_bands.png\n./lumband_projected.png\n");
  expect_figure(cell.dir() / "lumband_projected.png");
  auto below = [](const fs::path& f) {  // the continua that start below 0.45, in file order
    std::vector<std::vector<double>> c;
    for (const std::string& l : split_lines(read_file(f)))
      if (!l.empty() && l[0] != '#' && numbers(l).at(1) < 0.45) c.push_back(numbers(l));
    return c;
  };
  const auto a = below(keep_deck.dir() / "lumband_projected_continua.dat");
  const auto b = below(keep_cell.dir() / "lumband_projected_continua.dat");
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GE(a.size(), 14u);
  EXPECT_EQ(b.front().at(1), 0.0);
  for (size_t i = 0; i < a.size(); ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], 2e-3) << i;

  struct Case {
    const char* args;
    int status;
    const char* err;
  } cases[] = {
      {"--bulk-cell=bulk.toml", 2, "lumband-plot: --bulk-cell needs --cell, the cell file of the waveguide's run\n"},
      {"--cell=w1.toml --bulk-cell=pathed.toml", 1,
       "lumband-plot: the bulk cell file pathed.toml has a [path]: leave it out, the path along the guide is made here\n"},
      {"--cell=w1.toml --bulk-cell=turned.toml", 1,
       "lumband-plot: the bulk cell file turned.toml has a1 = (0, 1), not the a1 = (1, 0) of w1.toml: the guide runs "
       "along a1 of both\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Shell e = sh(cell.dir(), "LUMBAND=" + q(LUMBAND_EXE) + " " + q(plot_script) + " " + c.args);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.err, c.err);
  }
}

// Where the bulk run's program comes from, and what a missing or failing one
// does to the figures: the other figures are drawn all the same.
TEST(Plot, TheProgramOfTheBulkRun) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  Workdir w, bin;
  ASSERT_EQ(run_deck(w, example_deck("waveguide", {{6, "2"}, {7, "61"}})).status, 0);
  // an installed tree: lumband beside lumband-plot
  fs::copy_file(plot_script, bin.dir() / "lumband-plot");
  fs::create_symlink(fs::path(LUMBAND_EXE), bin.dir() / "lumband");
  const bool on_path = std::system("command -v lumband > /dev/null 2>&1") == 0;
  const std::string script = q(plot_script) + " --bulk-npw 31";
  const std::string both = "./lumband_bands.png\n./lumband_projected.png\n";
  struct Case {
    std::string cmd;
    int status;
    std::string out, err;
  } cases[] = {
      {q(bin.dir() / "lumband-plot") + " --bulk-npw 31", 0, both, ""},
      {"LUMBAND=" + q(LUMBAND_EXE) + " " + script, 0, both, ""},
      {"LUMBAND=" + q(w.dir()) + " " + script, 1, "./lumband_bands.png\n",
       "lumband-plot: LUMBAND names '" + w.dir().string() + "', which is no program to run: lumband_projected.png not drawn\n"},
      {"LUMBAND=false " + script, 1, "./lumband_bands.png\n", "lumband-plot: the bulk run for lumband_projected.png failed (status 1)\n"},
      {"LUMBAND=" + q(LUMBAND_EXE) + " " + q(plot_script) + " --bulk-npw 99999999", 1, "./lumband_bands.png\n",
       "lumband-plot: the bulk run for lumband_projected.png failed (status 1):\n npw>maxpw: line 7 asks for 99999999 "
       "plane waves, at most 4000 under --cell\n"},
      {"LUMBAND= " + script, 0, "./lumband_bands.png\n",
       "lumband-plot: no lumband beside lumband-plot or on PATH for the bulk run: lumband_projected.png skipped "
       "(LUMBAND=PROGRAM names it)\n"},
      {script + "0x", 2, "", "lumband-plot: --bulk-npw needs a positive whole number of plane waves, not '310x'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    if (on_path && c.cmd.rfind("LUMBAND= ", 0) == 0) continue;
    fs::remove(w.dir() / "lumband_projected.png");
    Shell p = sh(w.dir(), c.cmd);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.out, c.out);
    EXPECT_EQ(p.err, c.err);
    EXPECT_EQ(fs::exists(w.dir() / "lumband_projected.png"), c.out == both);
  }
}

TEST(Plot, FiguresOfAPlainRunAndAScan) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  Workdir plain, scan, keep;
  const RunResult plain_run = run_deck(plain, example_deck("square-rods", {{7, "40"}}));
  ASSERT_EQ(plain_run.status, 0);
  ASSERT_EQ(run_deck(scan, example_deck("gap-map", {{7, "40"}, {12, "1 0.1 0.4 3"}})).status, 0);

  Shell p = sh(plain.dir(), q(plot_script) + " --scripts " + q(keep.dir()));
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.out, "./lumband_bands.png\n");
  EXPECT_EQ(pngs_in(plain.dir()), std::set<std::string>{"lumband_bands.png"});
  expect_figure(plain.dir() / "lumband_bands.png");
  // every gap of the gap-edge file below the top of the figure is shaded
  std::vector<double> edges = gap_records(plain_run.file("lumband_gapedge.out")).at(0);
  size_t below = 0;
  for (size_t i = 0; i + 1 < edges.size(); i += 2) below += edges[i] < 1.0;
  const std::string script = read_file(keep.dir() / "lumband_bands.gp");
  size_t shaded = 0;
  for (const std::string& l : split_lines(script)) shaded += l.find("with filledcurves") != std::string::npos;
  EXPECT_GT(below, 0u);
  EXPECT_EQ(shaded, below);

  Shell s = sh(scan.dir(), q(plot_script) + " .");
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.err, "");
  const std::set<std::string> expect{"lumbd001_bands.png", "lumbd002_bands.png", "lumbd003_bands.png",
                                     "lumbd004_bands.png", "lumband_gapmap.png"};
  EXPECT_EQ(pngs_in(scan.dir()), expect);  // lumband.out of a scan is empty: no figure
  for (const std::string& f : expect) expect_figure(scan.dir() / f);
}

TEST(Plot, TheTitlesNameTheFourierRule) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  // The rule from the console log of the run, or from --rule; TM is the same
  // run under both rules.
  struct Case {
    const char* what;
    int jparxy;
    const char* run_args;  // of lumband, whose console goes to lumband.log
    const char* plot_args;
    const char* rule;
  } cases[] = {
      {"TE, normal rule", 0, "--rule=normal", "", "normal-vector rule"},
      {"TE, default rule", 0, "", "", "inverse rule"},
      {"TE, said on the command line", 0, "--rule=normal", "--rule inverse", "inverse rule"},
      {"TM, normal rule", 1, "--rule=normal", "--rule=normal", "inverse rule"},
      {"coupled, normal rule, field maps", -1, "--rule=normal", "", "normal-vector rule"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir w, keep;
    w.write("lumband.dat", example_deck("square-rods", {{4, std::to_string(c.jparxy) + " -1"},
                                                        {5, "1.0 1.0 0"},
                                                        {7, "21"},
                                                        {8, "1 5 1"}}));
    ASSERT_EQ(sh(w.dir(), q(LUMBAND_EXE) + " " + c.run_args + " > lumband.log").status, 0);
    Shell p = sh(w.dir(), q(plot_script) + " " + c.plot_args + " --scripts " + q(keep.dir()));
    ASSERT_EQ(p.status, 0) << p.err;
    for (const char* gp : {"lumband_bands.gp", "lumband_E2.gp", "lumband_H2.gp"}) {
      const std::string title = line_starting(read_file(keep.dir() / gp), "set title ");
      EXPECT_NE(title.find(c.rule), std::string::npos) << gp << ": " << title;
    }
  }
  Workdir w;
  w.write("lumband.dat", example_deck("square-rods", {{7, "9"}}));
  Shell p = sh(w.dir(), q(plot_script) + " --rule=li");
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.err, "lumband-plot: --rule needs inverse or normal, not 'li'\n");
}

TEST(Plot, TheGapMapHoldsEveryGapOfEveryPass) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  // The defect supercell folds its bands into many minigaps: each pass has
  // more than 20 edges, so its record goes on over a second line.
  Workdir w, keep;
  const RunResult r = run_deck(w, example_deck("defect-layer", {{12, "1 0.2 0.22 1"}}));
  ASSERT_EQ(r.status, 0);
  const std::vector<std::vector<double>> recs = gap_records(r.file("lumband_gapedge.out"));
  ASSERT_EQ(recs.size(), 2u);
  Shell p = sh(w.dir(), q(plot_script) + " --scripts " + q(keep.dir()));
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.err, "");
  expect_figure(w.dir() / "lumband_gapmap.png");

  // one box per gap: at alength1 of its pass, from its lower to its upper edge
  std::vector<std::vector<double>> boxes;
  for (const std::string& l : split_lines(read_file(keep.dir() / "lumband_gapmap.dat"))) boxes.push_back(numbers(l));
  size_t k = 0;
  for (size_t pass = 0; pass < recs.size(); ++pass) {
    ASSERT_GT(recs[pass].size(), 20u);
    for (size_t i = 0; i + 1 < recs[pass].size(); i += 2, ++k) {
      ASSERT_LT(k, boxes.size());
      EXPECT_NEAR(boxes[k][0], pass == 0 ? 0.2 : 0.22, 1e-9);
      EXPECT_NEAR(boxes[k][1] - boxes[k][3], recs[pass][i], 1e-9);
      EXPECT_NEAR(boxes[k][1] + boxes[k][3], recs[pass][i + 1], 1e-9);
    }
  }
  EXPECT_EQ(k, boxes.size());
}

TEST(Plot, TheCornersOfThePathAreTheTicksOfTheBandFigure) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  // Positions: the corners' path coordinates, every nk-th point and the last;
  // the names follow the lattice (square: 2 = X, 3 = M; triangular: 2 = M, 3 = K).
  struct Case {
    const char *lattice, *basis, *nk, *jpath, *ticks;
  } cases[] = {
      {"1", "1 0.2 0 0 0", "4", "1231", R"(("Γ" 0.000000,"X" 0.292893,"M" 0.585786,"Γ" 1.000000))"},
      {"1", "1 0.2 0 0 0", "5", "2132", R"(("X" 0.000000,"Γ" 0.292893,"M" 0.707107,"X" 1.000000))"},
      {"1", "1 0.2 0 0 0", "4", "21", R"(("X" 0.000000,"Γ" 0.414214))"},
      {"1", "99 0.3 0 0 0", "4", "1231", R"(("Γ" 0.000000,"X" 1.000000))"},
      {"2", "1 0.2 0 0 0", "4", "213", R"(("M" 0.000000,"Γ" 0.464102,"K" 1.000000))"},
      {"2", "1 0.2 0 0 0", "3", "32", R"(("K" 0.000000,"M" 1.000000))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lattice) + " " + c.basis + " jpath " + c.jpath);
    Workdir w, keep;
    ASSERT_EQ(run_deck(w, example_deck("square-rods", {{1, c.lattice},
                                                       {2, c.basis},
                                                       {6, c.nk},
                                                       {7, "9"},
                                                       {13, c.jpath}}))
                  .status,
              0);
    Shell p = sh(w.dir(), q(plot_script) + " --scripts " + q(keep.dir()));
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(line_starting(read_file(keep.dir() / "lumband_bands.gp"), "set xtics "),
              std::string("set xtics ") + c.ticks);
  }
}

// A rectangular cell (b1 = 2 pi x, b2 = pi y): Γ–X is two thirds of the path
// Γ–X–Y, whose coordinate runs from 0 to 1.
const std::string rectangle_cell = R"([lattice]
a1 = [1.0, 0.0]
a2 = [0.0, 2.0]
background = 1.0
[[shape]]
type = "circle"
radius = 0.2
eps = 8.9
)";

TEST(Plot, TheTicksOfARunOfACellFileAreTheLabelsOfItsPath) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  // A label is the user's text: quotes, a backslash, a backquote and a dollar
  // reach gnuplot inside single quotes and are drawn as they are.
  const std::string labels = R"([path]
points = [["Γ", 0, 0], ["X's \"`touch hacked`\" $HOME \\", 0.5, 0], ["Y_1", 0.5, 0.5]]
)";
  struct Case {
    const char* what;
    std::string cell;
    const char* plot_args;
    const char* xtics;
    const char* xlabel;
    const char* err;
  } cases[] = {
      {"the labels of the cell file's path", rectangle_cell + labels, "--cell=cell.toml",
       R"(set xtics ('Γ' 0.000000,'X''s "`touch hacked`" $HOME \' 0.666667,'Y_1' 1.000000) noenhanced)",
       R"(set xlabel 'wavevector along Γ–X''s "`touch hacked`" $HOME \–Y_1' noenhanced)", ""},
      {"a cell without a path: the deck's jpath on the lattice of the cell",
       "[lattice]\na1 = [1.0, 0.0]\na2 = [1.0, 1.0]\nbackground = 1.0\n", "--cell=cell.toml",
       R"(set xtics ("Γ" 0.000000,"X" 0.292893,"M" 0.585786,"Γ" 1.000000))", R"(set xlabel "wavevector along Γ–X–M–Γ")",
       ""},
      {"a run of a cell file plotted without it", rectangle_cell + labels, "",
       R"(set xtics ("" 0.000000,"" 0.666667,"" 1.000000))", R"(set xlabel "wavevector along the path")",
       "lumband-plot: the run in . is one of a cell file (its band file names jlattice 0): name the file with "
       "--cell=FILE for the labels of the path and the shapes in the titles\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir w, keep;
    w.write("cell.toml", c.cell);
    w.write("lumband.dat", example_deck("square-rods", {{6, "4"}, {7, "20"}}));
    ASSERT_EQ(w.run(LUMBAND_EXE, "", "--cell=cell.toml").status, 0);
    Shell p = sh(w.dir(), q(plot_script) + " " + c.plot_args + " --scripts " + q(keep.dir()));
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err, c.err);
    expect_figure(w.dir() / "lumband_bands.png");
    const std::string script = read_file(keep.dir() / "lumband_bands.gp");
    EXPECT_EQ(line_starting(script, "set xtics ("), c.xtics);
    EXPECT_EQ(line_starting(script, "set xlabel "), c.xlabel);
    EXPECT_FALSE(fs::exists(w.dir() / "hacked"));
    EXPECT_FALSE(fs::exists(keep.dir() / "hacked"));
    // the title names the shapes of the cell, none of the deck's rods
    const std::string title = line_starting(script, "set title ");
    EXPECT_EQ(title.find("square lattice"), std::string::npos) << title;
    if (*c.plot_args) {
      EXPECT_NE(title.find("ε = 1"), std::string::npos) << title;
    }
  }
}

TEST(Plot, TheFiguresOfAScanOfACellFileNameItsScannedNumber) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  Workdir w, keep;
  w.write("cell.toml", rectangle_cell + "[path]\npoints = [[\"Γ\", 0, 0], [\"X\", 0.5, 0]]\n[scan]\nshape = 1\nkey = \"radius\"\n");
  w.write("lumband.dat", example_deck("square-rods", {{6, "4"}, {7, "20"}, {12, "1 0.1 0.3 1"}}));
  ASSERT_EQ(w.run(LUMBAND_EXE, "", "--cell=cell.toml").status, 0);
  Shell p = sh(w.dir(), q(plot_script) + " --cell=cell.toml --scripts " + q(keep.dir()));
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, "./lumbd001_bands.png\n./lumbd002_bands.png\n./lumband_gapmap.png\n");
  EXPECT_EQ(line_starting(read_file(keep.dir() / "lumband_gapmap.gp"), "set xlabel "),
            R"(set xlabel "radius of [[shape]] 1")");
  for (const auto& [gp, r] : {std::pair{"lumbd001_bands.gp", "0.1"}, {"lumbd002_bands.gp", "0.3"}}) {
    const std::string title = line_starting(read_file(keep.dir() / gp), "set title ");
    EXPECT_NE(title.find(std::string("radius of [[shape]] 1 = ") + r + "\\n"), std::string::npos) << title;
  }
}

TEST(Plot, ACellFileThatIsNotTheRunsIsRefusedInOneLine) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  // The run in run/ (9 points: two segments of nk 4); the cell file is named
  // from the folder lumband-plot starts in, as any file of its command line.
  Workdir w;
  const fs::path run = w.dir() / "run";
  fs::create_directory(run);
  std::ofstream(run / "cell.toml") << rectangle_cell << "[path]\npoints = [[\"Γ\", 0, 0], [\"X\", 0.5, 0], [\"Y\", 0.5, 0.5]]\n";
  std::ofstream(run / "lumband.dat") << example_deck("square-rods", {{6, "4"}, {7, "20"}});
  ASSERT_EQ(sh(run, q(LUMBAND_EXE) + " --cell=cell.toml > lumband.log").status, 0);
  w.write("other.toml", rectangle_cell + "[path]\npoints = [[\"Γ\", 0, 0], [\"X\", 0.5, 0], [\"Y\", 0.5, 0.5], [\"Γ\", 0, 0]]\n");
  w.write("bad.toml", "[lattice\n");
  w.write("nolattice.toml", "[[shape]]\ntype = \"circle\"\nradius = 0.2\neps = 2.0\n");
  Workdir guide;  // a deck's waveguide supercell
  ASSERT_EQ(run_deck(guide, example_deck("waveguide", {{6, "2"}, {7, "61"}})).status, 0);
  fs::copy_file(run / "cell.toml", guide.dir() / "cell.toml");
  struct Case {
    fs::path dir;
    const char* args;
    int status;
    std::string err;  // its start when it ends in "..."
  } cases[] = {
      {w.dir(), "--cell=run/cell.toml run", 0, ""},
      {w.dir(), "--cell=cell.toml run", 1, "lumband-plot: cannot read the cell file cell.toml: No such file or directory\n"},
      {w.dir(), "--cell run run", 1, "lumband-plot: cannot read the cell file run: it is a folder\n"},
      {w.dir(), "--cell=bad.toml run", 1, "lumband-plot: bad.toml is not a cell file: ..."},
      {w.dir(), "--cell=nolattice.toml run", 1, "lumband-plot: nolattice.toml is not a cell file lumband runs: no [lattice] table\n"},
      {w.dir(), "--cell=other.toml run", 1,
       "lumband-plot: the [path] of other.toml has 4 corners, but lumband.out has 9 points, not 13 for nk = 4: not the "
       "cell file of this run\n"},
      {guide.dir(), "--cell=cell.toml", 1,
       "lumband-plot: cell.toml is not the cell file of the run in .: its band file names jlattice 4, the waveguide "
       "supercell of the deck\n"},
      {w.dir(), "run --cell", 2, "usage: lumband-plot ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Shell p = sh(c.dir, q(plot_script) + " " + c.args);
    EXPECT_EQ(p.status, c.status);
    if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(p.err.substr(0, c.err.size() - 3), c.err.substr(0, c.err.size() - 3)) << p.err;
    } else {
      EXPECT_EQ(p.err, c.err);
    }
    if (c.status == 1) {
      EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
    }
  }
}

// Two finished runs that give every kind of figure between them: a plain
// one (band diagram with the light line) and a scan with a kz sweep and
// field maps.
void two_finished_runs(const Workdir& plain, const Workdir& scan) {
  ASSERT_EQ(run_deck(plain, example_deck("square-rods", {{7, "40"}})).status, 0);  // nk 10
  ASSERT_EQ(run_deck(scan, example_deck("field-map", {{4, "-1 -1"},
                                                      {5, "0 3.14159 2"},
                                                      {6, "4"},
                                                      {7, "40"},
                                                      {8, "1 5 1"},
                                                      {10, "-0.5 0.5 -0.5 0.5 20"},
                                                      {12, "1 0.2 0.3 1"}}))
                .status,
            0);
}

TEST(Plot, AnyFolderNameReachesGnuplotAsItIs) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  Workdir plain, scan;
  two_finished_runs(plain, scan);
  if (HasFatalFailure()) return;
  const std::pair<const Workdir*, std::vector<std::string>> runs[] = {
      {&plain, {"lumband_bands.png"}},
      {&scan,
       {"lumbd001_bands.png", "lumbd002_bands.png", "lumband_gapmap.png", "lumband_offplane.png", "lumband_E2.png",
        "lumband_Ez.png", "lumband_H2.png"}},
  };
  // Names that the shell, awk or gnuplot would read as code or cut short.
  const std::string names[] = {
      "Bob's runs",
      "say \"cheese\"",
      "$(touch PWNED) `touch PWNED` $HOME @HOME",
      "C:\\runs\\new\\",
      "two\nlines\n",
      "-odd folder",
      "x'; system(\"touch PWNED\"); print '",
  };
  for (const std::string& name : names) {
    for (const auto& [run, figures] : runs) {
      SCOPED_TRACE(name);
      Workdir tree;
      std::error_code ec;
      if (!fs::create_directory(tree.dir() / name, ec)) {
        ASSERT_NE(name.find('\n'), std::string::npos) << ec.message();
        continue;  // a file system that allows no newline in a name
      }
      for (const auto& e : fs::directory_iterator(run->dir()))
        fs::copy_file(e.path(), tree.dir() / name / e.path().filename());
      // the scripts go to a folder of the same name inside the run's: a path
      // that starts and ends as the name does
      const fs::path scripts = fs::path(name) / name;
      Shell p = sh(tree.dir(), q(plot_script) + " --scripts " + q(scripts) + " -- " + q(name));
      EXPECT_EQ(p.status, 0) << p.err;
      EXPECT_EQ(p.err, "");
      std::string out;
      for (const std::string& f : figures) {
        out += name + "/" + f + "\n";
        expect_figure(tree.dir() / name / f);
        EXPECT_TRUE(fs::exists(tree.dir() / scripts / fs::path(f).replace_extension(".gp"))) << f;
      }
      EXPECT_EQ(p.out, out);
      for (const auto& e : fs::recursive_directory_iterator(tree.dir()))
        EXPECT_NE(e.path().filename().string(), "PWNED") << e.path().string();
    }
  }
}

TEST(Plot, ValuesOfTheFilesOfARunReachAwkAndGnuplotOnlyAsData) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  // A run downloaded from someone else: one value of one file is code for
  // awk or gnuplot. Where the value only feeds gnuplot as a data point the
  // figure is drawn; where it would become part of a script the run is
  // refused with one line. Nothing the value asks for is ever done.
  Workdir plain, scan;
  two_finished_runs(plain, scan);
  if (HasFatalFailure()) return;
  const std::string awk_cmd = R"x(system("touch\tPWNED"))x";
  struct Case {
    const char* what;
    const Workdir* run;
    const char* file;
    int line, field;
    std::string value;
    const char* figure;  // drawn all the same; nullptr: the run is refused
  } cases[] = {
      {"alength1 of the header", &plain, "lumband.out", 2, 3, "0.2+" + awk_cmd, nullptr},
      {"alength1 of the header, with blanks", &plain, "lumband.out", 2, 3, R"x(0.2); system("touch PWNED"); (1)x",
       nullptr},
      {"first point of the path", &plain, "lumband.out", 7, 1, awk_cmd, nullptr},
      {"corner X of the path", &plain, "lumband.out", 17, 1, "`touch${IFS}PWNED`", nullptr},
      {"point of the path between corners", &plain, "lumband.out", 8, 1, awk_cmd, "lumband_bands.png"},
      {"frequency", &plain, "lumband.out", 8, 2, awk_cmd, "lumband_bands.png"},
      {"lower gap edge", &plain, "lumband_gapedge.out", 1, 3, "0+" + awk_cmd, nullptr},
      {"upper gap edge", &plain, "lumband_gapedge.out", 1, 4, awk_cmd, nullptr},
      {"light line", &plain, "lumband_ll.out", 1, 2, awk_cmd, "lumband_bands.png"},
      {"jpath of the deck", &plain, "lumband.dat", 13, 1, "`touch PWNED`", nullptr},
      {"factor of the deck", &plain, "lumband.dat", 9, 1, "1+" + awk_cmd, nullptr},
      {"alength1 of a pass in the gap map", &scan, "lumband_gapedge.out", 5, 1, awk_cmd, "lumband_gapmap.png"},
      {"light line at the point of the kz table", &scan, "lumband_ll.out", 5, 2, awk_cmd, nullptr},
      {"edge of the window of a field map", &scan, "lumband_map18.out", 1, 1, awk_cmd, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.value);
    Workdir tree;
    for (const auto& e : fs::directory_iterator(c.run->dir())) fs::copy_file(e.path(), tree.dir() / e.path().filename());
    const fs::path f = tree.dir() / c.file;
    const std::string planted = with_field(read_file(f), c.line, c.field, c.value);
    ASSERT_NE(planted.find(c.value), std::string::npos);
    tree.write(c.file, planted);
    Shell p = sh(tree.dir(), q(plot_script));
    for (const auto& e : fs::recursive_directory_iterator(tree.dir()))
      EXPECT_NE(e.path().filename().string(), "PWNED") << e.path().string();
    if (c.figure) {
      EXPECT_EQ(p.status, 0) << p.err;
      EXPECT_EQ(p.err, "");
      expect_figure(tree.dir() / c.figure);
    } else {
      EXPECT_EQ(p.status, 1) << p.err;
      EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
      EXPECT_NE(p.err.find(c.file), std::string::npos) << p.err;
    }
  }
}

// A run with --dos: the figure of the density of states, one curve for each
// kz value; a header value of its file that is not a number is refused, and
// nothing it asks for is done.
TEST(Plot, TheDensityOfStatesHasItsFigure) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  Workdir w, keep;
  w.write("lumband.dat", example_deck("square-rods", {{7, "40"}, {4, "-1 -1"}, {5, "0.0 2.0 2"}}));
  ASSERT_EQ(w.run(LUMBAND_EXE, "", "--dos=8").status, 0);
  Shell p = sh(w.dir(), q(plot_script) + " --scripts " + q(keep.dir()));
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(pngs_in(w.dir()), (std::set<std::string>{"lumband_bands.png", "lumband_dos.png", "lumband_offplane.png"}));
  expect_figure(w.dir() / "lumband_dos.png");
  const std::string script = read_file(keep.dir() / "lumband_dos.gp");
  for (const char* curve : {"every :::0::0", "every :::1::1", "every :::2::2"})
    EXPECT_NE(script.find(curve), std::string::npos) << curve;
  EXPECT_EQ(script.find("every :::3::3"), std::string::npos);

  const std::string awk_cmd = R"x(system("touch\tPWNED"))x";
  for (const auto& [line, field] : {std::pair{1, 14}, std::pair{2, 9}}) {  // kz, and where every band is counted
    Workdir tree;
    for (const auto& e : fs::directory_iterator(w.dir())) fs::copy_file(e.path(), tree.dir() / e.path().filename());
    tree.write("lumband_dos.out", with_field(read_file(w.dir() / "lumband_dos.out"), line, field, awk_cmd));
    Shell d = sh(tree.dir(), q(plot_script));
    EXPECT_EQ(d.status, 1) << d.err;
    EXPECT_NE(d.err.find("lumband_dos.out: not a number where"), std::string::npos) << d.err;
    EXPECT_FALSE(fs::exists(tree.dir() / "PWNED"));
  }
}

// The signed field along the rods, on a scale centred at zero, and the
// dielectric function of --eps-map: TM draws Re E_z, TE Re H_z.
TEST(Plot, TheSignedFieldAndTheDielectricFunctionHaveTheirFigures) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  for (const auto& [pol, field] : {std::pair{"1 -1", "lumband_Ez"}, std::pair{"0 -1", "lumband_Hz"}}) {
    Workdir w, keep;
    w.write("lumband.dat", example_deck("square-rods", {{4, pol}, {7, "60"}, {8, "1 3 2"}, {10, "0.0 1.0 0.0 1.0 8"}}));
    ASSERT_EQ(w.run(LUMBAND_EXE, "", "--eps-map").status, 0);
    Shell p = sh(w.dir(), q(plot_script) + " --scripts " + q(keep.dir()));
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err, "");
    expect_figure(w.dir() / (std::string(field) + ".png"));
    expect_figure(w.dir() / "lumband_eps.png");
    // The colour range is symmetric about 0: -m to m, m the largest |value|.
    const std::string script = read_file(keep.dir() / (std::string(field) + ".gp"));
    const auto at = script.find("set cbrange [-");
    ASSERT_NE(at, std::string::npos) << script;
    const std::string range = script.substr(at + 14, script.find(']', at) - at - 14);
    const auto colon = range.find(':');
    ASSERT_NE(colon, std::string::npos) << range;
    EXPECT_EQ(range.substr(0, colon), range.substr(colon + 1)) << range;
    double m = 0.0;
    for (const std::string& l : split_lines(read_file(w.dir() / "lumband_map15.out")))
      if (const auto v = numbers(l); v.size() >= 3) m = std::max(m, std::fabs(v[2]));
    EXPECT_NEAR(std::stod(range.substr(0, colon)), m, 1e-12 + 1e-9 * m);
  }
}

// A cell file's shapes are drawn over its maps, with their images in the
// window: here an ellipse whose images reach into three corners, and a
// rectangle.
TEST(Plot, TheMapsOfACellRunCarryTheOutlinesOfItsShapes) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  if (std::system("python3 -c 'import tomllib' 2>/dev/null") != 0) GTEST_SKIP() << "no Python 3.11";
  Workdir w, keep;
  w.write("lumband.dat", example_deck("square-rods", {{7, "60"}, {8, "1 3 2"}, {10, "0.0 1.0 0.0 1.0 8"}}));
  w.write("c.toml",
          "[lattice]\na1 = [1.0, 0.0]\na2 = [0.0, 1.0]\nbackground = 1.0\n"
          "[[shape]]\ntype = \"ellipse\"\ncenter = [0.13, 0.07]\nsemi_axes = [0.3, 0.15]\nangle = 25.0\neps = 8.9\n"
          "[[shape]]\ntype = \"rectangle\"\ncenter = [0.6, 0.6]\nsize = [0.2, 0.1]\nangle = 10.0\neps = 3.0\n");
  ASSERT_EQ(w.run(LUMBAND_EXE, "", "--cell=c.toml --eps-map").status, 0);
  Shell p = sh(w.dir(), q(plot_script) + " --cell=c.toml --scripts " + q(keep.dir()));
  ASSERT_EQ(p.status, 0) << p.err;
  for (const char* gp : {"lumband_eps.gp", "lumband_Ez.gp", "lumband_E2.gp"}) {
    const std::string script = read_file(keep.dir() / gp);
    std::size_t n = 0;
    for (auto at = script.find("set object polygon"); at != std::string::npos; at = script.find("set object polygon", at + 1))
      ++n;
    // the ellipse at (0.13, 0.07) and its images by a1, a2, a1 + a2 (the
    // window's four corners), the rectangle once
    EXPECT_EQ(n, 5u) << gp;
  }
}

TEST(Plot, WithoutGnuplotItSaysHowToInstallIt) {
  Workdir w;
  ASSERT_EQ(run_deck(w, example_deck("square-rods", {{7, "9"}})).status, 0);
  Shell p = sh(w.dir(), "LUMBAND_GNUPLOT=/nonexistent/gnuplot " + q(plot_script));
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
  EXPECT_NE(p.err.find("apt-get install gnuplot-nox"), std::string::npos) << p.err;
  EXPECT_TRUE(pngs_in(w.dir()).empty());
}

TEST(Plot, RefusesWhatIsNotAFinishedRun) {
  struct Case {
    const char* name;
    const char* deck;  // nullptr: no deck at all
    const char* args;
    int status;
  } cases[] = {
      {"empty folder", nullptr, "", 1},
      {"deck but no run", "square-rods", "", 1},
      {"no such folder", nullptr, "/nonexistent/run", 1},
      {"unknown option", "square-rods", "--colour", 2},
      {"two folders", "square-rods", ". .", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir w;
    if (c.deck) w.write("lumband.dat", example_deck(c.deck));
    Shell p = sh(w.dir(), q(plot_script) + " " + c.args);
    EXPECT_EQ(p.status, c.status) << p.err;
    EXPECT_EQ(p.out, "");
    EXPECT_FALSE(p.err.empty());
    EXPECT_TRUE(pngs_in(w.dir()).empty());
  }
}

// Every failure says why, in one line on standard error and with a status
// that is not 0: a folder, a FIFO or a broken link in place of a file of the
// run (awk stopped at a folder without a word; the others passed for missing
// files), an empty deck, no temporary folder, and any other command that fails.
TEST(Plot, EveryFailureSaysWhyInOneLine) {
  Workdir done;
  ASSERT_EQ(run_deck(done, example_deck("square-rods", {{7, "9"}})).status, 0);
  auto replace_by = [](const char* kind) {
    return [kind](const fs::path& f) {
      fs::remove(f);
      if (std::string(kind) == "folder") fs::create_directory(f);
      if (std::string(kind) == "fifo") mkfifo(f.c_str(), 0644);
      if (std::string(kind) == "link") fs::create_symlink("/nonexistent/file", f);
      if (std::string(kind) == "empty") std::ofstream{f};
    };
  };
  struct Case {
    const char* name;
    const char* file;
    std::function<void(const fs::path&)> spoil;
    std::string env;
    bool needs_gnuplot;
    const char* says;
  } cases[] = {
      {"a folder for the band file", "lumband.out", replace_by("folder"), "", false,
       "lumband-plot: lumband.out in . is a folder, not a file of a run\n"},
      {"a FIFO for the band file", "lumband.out", replace_by("fifo"), "", false,
       "lumband-plot: lumband.out in . is a FIFO, not a file of a run\n"},
      {"a folder for the light line", "lumband_ll.out", replace_by("folder"), "", false,
       "lumband-plot: lumband_ll.out in . is a folder, not a file of a run\n"},
      {"a broken link for the gap edges", "lumband_gapedge.out", replace_by("link"), "", false,
       "lumband-plot: lumband_gapedge.out in . is a broken link, not a file of a run\n"},
      {"a folder for the deck", "lumband.dat", replace_by("folder"), "", false,
       "lumband-plot: lumband.dat in . is a folder, not a file of a run\n"},
      {"an empty deck", "lumband.dat", replace_by("empty"), "", false,
       "lumband-plot: lumband.dat in . is empty: not the deck of a run\n"},
      {"no temporary folder", "lumband.out", [](const fs::path&) {}, "TMPDIR=/nonexistent/tmp", false,
       "lumband-plot: cannot create a temporary folder in /nonexistent/tmp\n"},
      // wc on the PATH a program that fails: the catch-all names the command.
      {"a tool that fails", "bin/wc",
       [](const fs::path& f) {
         fs::create_directory(f.parent_path());
         std::ofstream(f) << "#!/bin/sh\nexit 3\n";
         fs::permissions(f, fs::perms::owner_all);
       },
       "PATH=./bin:$PATH", true, "lumband-plot: failed (status 3): nkt=$(wc -l < \"$tmp/$base.kpath\")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_gnuplot && !have_gnuplot()) continue;
    Workdir w;
    for (const auto& e : fs::directory_iterator(done.dir())) fs::copy(e.path(), w.dir() / e.path().filename());
    c.spoil(w.dir() / c.file);
    // Bounded: a plotter that waits on a FIFO is a failure too.
    Shell p = sh(w.dir(), (c.env.empty() ? "" : "export " + c.env + "; ") + "timeout 60 " + q(plot_script));
    EXPECT_NE(p.status, 0);
    EXPECT_NE(p.status, 124) << "still running after a minute";
    EXPECT_EQ(p.err, c.says);
  }
}

// ------------------------------------------------------------- command line --

TEST(CommandLine, HelpAndVersionPrintAndAnythingElseIsRefusedWithoutARun) {
  struct Case {
    const char* args;
    int status;
    const char* out_has;  // nullptr: standard output stays empty
    bool usage_on_stderr;
  } cases[] = {
      {"--help", 0, "lumband.dat", false},
      {"--version", 0, "lumband " LUMBAND_VERSION "\n", false},
      {"-h", 0, "lumband.dat", false},
      {"-h -h", 2, nullptr, true},
      {"--help --version", 2, nullptr, true},
      {"lumband.dat", 2, nullptr, true},
      {"''", 2, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Workdir w;
    w.write("lumband.dat", example_deck("square-rods", {{7, "9"}}));
    Shell r = sh(w.dir(), q(LUMBAND_EXE) + " " + c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.out_has) {
      EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err.rfind("usage: lumband", 0) == 0, c.usage_on_stderr) << r.err;
    if (!c.usage_on_stderr) {
      EXPECT_EQ(r.err, "");
    }
    // none of them runs the deck: the folder holds only what was put there
    EXPECT_EQ(std::distance(fs::directory_iterator(w.dir()), fs::directory_iterator()), 1);
  }
}

TEST(CommandLine, HelpNamesTheOutputFilesAndTheExamples) {
  Workdir w;
  Shell r = sh(w.dir(), q(LUMBAND_EXE) + " --help");
  ASSERT_EQ(r.status, 0);
  for (const char* f : {"lumband.out", "lumbd001.out", "lumband_gvec.out", "lumband_gapwidth.out",
                        "lumband_gapedge.out", "lumband_ll.out", "lumband_refrindex.out", "lumband_offplane.out",
                        "lumband_vl.out", "lumband_map15.out", "lumband_map19.out", "lumband_dos.out"})
    EXPECT_NE(r.out.find(f), std::string::npos) << f;
  // a program in the build tree points at the examples of its sources
  EXPECT_NE(r.out.find(fs::weakly_canonical(source_dir / "examples").string()), std::string::npos) << r.out;
}

// ----------------------------------------------------------------- install --

TEST(Install, PutsTheProgramThePlotterTheExamplesAndTheDocsUnderThePrefix) {
  Workdir w;
  const fs::path prefix = w.dir() / "prefix";
  Shell i = sh(w.dir(), q(LUMBAND_CMAKE) + " --install " + q(LUMBAND_BUILD_DIR) + " --prefix " + q(prefix));
  ASSERT_EQ(i.status, 0) << i.out << i.err;
  for (const char* p : {"bin/lumband", "bin/lumband-plot"}) {
    struct stat st {};
    ASSERT_EQ(stat((prefix / p).c_str(), &st), 0) << p;
    EXPECT_TRUE(st.st_mode & S_IXUSR) << p;
  }
  size_t examples = 0;
  for (const auto& e : fs::directory_iterator(source_dir / "examples")) {
    if (!e.is_directory()) continue;
    ++examples;
    const fs::path installed = prefix / "share/lumband/examples" / e.path().filename();
    EXPECT_EQ(read_file(installed / "lumband.dat"), read_file(e.path() / "lumband.dat")) << installed;
    EXPECT_TRUE(fs::exists(installed / "README.md")) << installed;
  }
  EXPECT_GE(examples, 11u);
  // The README and the messages, with the figures and the links between them.
  for (const char* doc : {"README.md", "LICENSE", "docs/messages.md", "docs/square-rods-bands.png"})
    EXPECT_EQ(read_file(prefix / "share/doc/lumband" / doc), read_file(source_dir / doc)) << doc;

  // The installed program finds its examples beside itself, also after the
  // whole tree has been moved.
  const fs::path moved = w.dir() / "moved";
  fs::rename(prefix, moved);
  Shell h = sh(w.dir(), q(moved / "bin/lumband") + " --help");
  ASSERT_EQ(h.status, 0);
  EXPECT_NE(h.out.find((moved / "share/lumband/examples").string()), std::string::npos) << h.out;
  EXPECT_NE(h.out.find((moved / "share/doc/lumband/docs/messages.md").string()), std::string::npos) << h.out;
}

// ---------------------------------------------------------------- examples --

// The frequency edges of the first gap of a quarter-wave-or-any two-layer
// stack at normal incidence, from its transfer matrix: the gap is where the
// half trace cos(phi1) cos(phi2) - (n1/n2 + n2/n1)/2 sin(phi1) sin(phi2)
// falls below -1 (phi = 2 pi (omega a / 2 pi c) n d for each layer).
std::pair<double, double> stack_first_gap(double eps1, double eps2, double w) {
  const double pi = 3.141592653589793, n1 = std::sqrt(eps1), n2 = std::sqrt(eps2);
  auto half_trace = [&](double f) {
    const double p1 = 2 * pi * f * n1 * w, p2 = 2 * pi * f * n2 * (1 - w);
    return std::cos(p1) * std::cos(p2) - 0.5 * (n1 / n2 + n2 / n1) * std::sin(p1) * std::sin(p2) + 1.0;
  };
  auto root = [&](double a, double b) {
    for (int i = 0; i < 200; ++i) {
      const double m = 0.5 * (a + b);
      ((half_trace(a) > 0) == (half_trace(m) > 0) ? a : b) = m;
    }
    return 0.5 * (a + b);
  };
  double f = 1e-4;
  while (half_trace(f) > 0) f += 1e-4;
  const double lo = root(f - 1e-4, f);
  while (half_trace(f) <= 0) f += 1e-4;
  return {lo, root(f - 1e-4, f)};
}

using Check = std::function<void(const RunResult&)>;

struct Example {
  const char* name;
  Check check;
};

// gtest names a case by its example
void PrintTo(const Example& e, std::ostream* os) { *os << e.name; }

std::vector<double> first_gap_edges(const RunResult& r) { return gap_records(r.file("lumband_gapedge.out")).at(0); }

const Example examples[] = {
    {"square-rods",
     [](const RunResult& r) {
       std::vector<double> e = first_gap_edges(r);
       ASSERT_GE(e.size(), 2u);
       EXPECT_NEAR(e[0], 0.322, 0.005);
       EXPECT_NEAR(e[1], 0.443, 0.005);
     }},
    {"square-rods-te",
     [](const RunResult& r) {
       std::vector<double> e = first_gap_edges(r);
       if (!e.empty()) {
         EXPECT_GT(e[0], 0.85);  // nothing where the TM gap is
       }
     }},
    {"triangular-holes-te",
     [](const RunResult& r) {
       std::vector<double> e = first_gap_edges(r);
       ASSERT_GE(e.size(), 2u);
       EXPECT_NEAR(e[0], 0.361, 0.005);
       EXPECT_NEAR(e[1], 0.526, 0.005);
     }},
    {"triangular-holes-tm",
     [](const RunResult& r) {
       std::vector<double> e = first_gap_edges(r);
       ASSERT_GE(e.size(), 2u);
       EXPECT_NEAR(e[0], 0.430, 0.005);
       EXPECT_NEAR(e[1], 0.520, 0.005);
     }},
    {"two-rods",
     [](const RunResult& r) {
       // Dirac point: bands 1 and 2 meet at K, point 1 + 2 nk of Γ-M-K-Γ
       std::vector<std::vector<double>> b = band_table(r.file("lumband.out"));
       ASSERT_GE(b.size(), 2u);
       ASSERT_GE(b[0].size(), 25u);
       EXPECT_NEAR(b[0][24], b[1][24], 1e-4);
       std::vector<double> e = first_gap_edges(r);
       ASSERT_GE(e.size(), 2u);
       EXPECT_NEAR(e[0], 0.399, 0.005);
       EXPECT_NEAR(e[1], 0.541, 0.005);
     }},
    {"bragg-stack",
     [](const RunResult& r) {
       const auto [lo, hi] = stack_first_gap(13.0, 1.0, 0.21713);
       std::vector<double> e = first_gap_edges(r);
       ASSERT_GE(e.size(), 2u);
       EXPECT_NEAR(e[0], lo, 5e-4);
       EXPECT_NEAR(e[1], hi, 5e-4);
     }},
    {"defect-layer",
     [](const RunResult& r) {
       // one band, and only one, inside the gap of the stack: the defect mode
       const auto [lo, hi] = stack_first_gap(13.0, 1.0, 0.21713);
       int inside = 0;
       for (const std::vector<double>& band : band_table(r.file("lumband.out"))) {
         const auto [mn, mx] = std::minmax_element(band.begin(), band.end());
         if (*mx > lo + 0.01 && *mn < hi - 0.01) {
           ++inside;
           EXPECT_NEAR(*mn, 0.5 * (lo + hi), 0.01);
           EXPECT_NEAR(*mx, 0.5 * (lo + hi), 0.01);
         }
       }
       EXPECT_EQ(inside, 1);
     }},
    {"waveguide",
     [](const RunResult& r) {
       // at the zone edge k = pi/a a guided band lies in the bulk TE gap
       // (0.207 ... 0.274 for these holes), far below the light line there
       std::vector<std::string> ll = r.lines("lumband_ll.out");
       ASSERT_EQ(ll.size(), 17u);
       const double light = numbers(ll.back()).at(1);
       EXPECT_NEAR(light, 0.5, 1e-6);
       int guided = 0;
       for (const std::vector<double>& band : band_table(r.file("lumband.out")))
         guided += band.back() > 0.21 && band.back() < 0.27 && band.back() < light;
       EXPECT_GE(guided, 1);
     }},
    {"gap-map",
     [](const RunResult& r) {
       std::vector<std::vector<double>> rows = gap_records(r.file("lumband_gapedge.out"));
       ASSERT_EQ(rows.size(), 17u);
       for (int p = 1; p <= 17; ++p) {
         char name[16];
         std::snprintf(name, sizeof name, "lumbd%03d.out", p);
         EXPECT_TRUE(r.has(name)) << name;
       }
       EXPECT_EQ(r.file("lumband.out"), "");
       EXPECT_TRUE(rows[0].empty());  // r = 0.05a: no gap yet
       // r = 0.2a is the square-rods crystal; its gap edges lie at corners of the path
       ASSERT_GE(rows[6].size(), 2u);
       EXPECT_NEAR(rows[6][0], 0.3224, 1e-9);
       EXPECT_NEAR(rows[6][1], 0.4426, 1e-9);
     }},
    {"off-plane",
     [](const RunResult& r) {
       std::vector<std::string> rows = r.lines("lumband_refrindex.out");
       ASSERT_EQ(rows.size(), 11u);
       for (size_t i = 1; i < rows.size(); ++i) {
         const double neff = numbers(rows[i]).back();
         EXPECT_GT(neff, 1.10) << rows[i];
         EXPECT_LT(neff, 1.25) << rows[i];
       }
       EXPECT_EQ(split_lines(r.file("lumband_offplane.out")).size(), 20u * 12u);
     }},
    {"field-map",
     [](const RunResult& r) {
       // band 1 at X, E along the rods: |E|^2 peaks in the rod at the origin
       // and vanishes on the nodal line x = a/2
       double centre = -1, node = -1;
       int records = 0;
       for (const std::string& l : r.lines("lumband_map18.out")) {
         std::vector<double> v = numbers(l);
         if (v.size() != 3) continue;
         ++records;
         if (std::fabs(v[0]) < 1e-6 && std::fabs(v[1]) < 1e-6) centre = v[2];
         if (std::fabs(v[0] - 0.5) < 1e-6 && std::fabs(v[1]) < 1e-6) node = v[2];
       }
       EXPECT_EQ(records, 61 * 61);
       EXPECT_GT(centre, 0.0);
       EXPECT_GE(node, 0.0);
       EXPECT_LT(node, 0.05 * centre);
     }},
};

class Examples : public ::testing::TestWithParam<Example> {};

TEST_P(Examples, RunsAndShowsWhatItsReadmeSays) {
  const Example& e = GetParam();
  const fs::path folder = source_dir / "examples" / e.name;
  EXPECT_EQ(split_lines(read_file(folder / "README.md")).size(), 3u);
  Workdir w;
  RunResult r = run_deck(w, read_file(folder / "lumband.dat"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("not symmetric"), std::string::npos);
  e.check(r);
  if (!have_gnuplot()) return;
  // and its figures draw without a word from gnuplot (the waveguide's
  // projected figure runs the program on its bulk crystal)
  Shell p = sh(w.dir(), "LUMBAND=" + q(LUMBAND_EXE) + " " + q(plot_script));
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err, "");
  for (const std::string& f : split_lines(p.out)) expect_figure(w.dir() / f);
}

INSTANTIATE_TEST_SUITE_P(Decks, Examples, ::testing::ValuesIn(examples),
                         [](const ::testing::TestParamInfo<Example>& i) {
                           std::string n = i.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// (the folders with a cell file run under --cell: cell_examples_test.cpp)
TEST(Examples, EveryFolderIsInTheTable) {
  std::set<std::string> folders, listed;
  for (const auto& e : fs::directory_iterator(source_dir / "examples"))
    if (e.is_directory() && !fs::exists(e.path() / "cell.toml")) folders.insert(e.path().filename().string());
  for (const Example& e : examples) listed.insert(e.name);
  EXPECT_EQ(folders, listed);
}

}  // namespace
}  // namespace lumband::testing
