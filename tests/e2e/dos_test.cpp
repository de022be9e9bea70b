// Whole runs under --dos=N: the density of states of free photons, zero in
// the TM gap of square rods, the same whatever the threads and whether the
// cell's matrices are complex, its blocks for every pass and kz value, and
// the options and decks it refuses before any file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

#include "../deck_text.hpp"
#include "band_file.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

constexpr double pi = 3.141592653589793;

// One block of lumband_dos.out: its two header lines and its bins.
struct DosBlock {
  std::string head, grid;
  double df = 0;
  int bands = 0;
  std::vector<double> f, dos;  // bin middle, density
  double states() const {
    double s = 0;
    for (double d : dos) s += d;
    return s * df;
  }
};

std::vector<DosBlock> parse_dos(const std::string& text) {
  std::vector<DosBlock> blocks;
  for (const std::string& line : split_lines(text)) {
    if (line.rfind("# density of states", 0) == 0) {
      blocks.emplace_back();
      blocks.back().head = line;
    } else if (line.rfind("# grid=", 0) == 0) {
      DosBlock& b = blocks.back();
      b.grid = line;
      b.bands = std::atoi(line.substr(line.find("bands=") + 6).c_str());
      b.df = std::atof(line.substr(line.find("df=") + 3).c_str());
    } else if (!line.empty()) {
      char* end = nullptr;
      blocks.back().f.push_back(std::strtod(line.c_str(), &end));
      blocks.back().dos.push_back(std::strtod(end, nullptr));
    }
  }
  return blocks;
}

RunResult run_dos(const Workdir& w, const std::string& deck, const std::string& args, const std::string& env = "",
                  const std::string& cell = "") {
  w.write("lumband.dat", deck);
  if (!cell.empty()) w.write("c.toml", cell);
  return w.run(LUMBAND_EXE, env, args);
}

// Free photons, omega = c |k + G| / sqrt(eps): the states below f in a cell
// of area A are the disc of radius 2 pi f sqrt(eps) (k in radians per a)
// times A / (2 pi)^2, pi eps A f^2 per polarisation, so the density is
// 2 pi eps A f. Single bins carry a few per cent of the grid's own steps
// where folded bands cross inside a triangle (states move to the next bin);
// over 0.1 in frequency, some six bins, that has averaged out.
TEST(Dos, AHomogeneousMediumGivesTheFreePhotonDensity) {
  const std::string oblique = R"([lattice]
a1 = [1.0, 0.0]
a2 = [0.3, 0.9]
background = 2.0
[[shape]]
type = "circle"
center = [0.0, 0.0]
radius = 0.2
eps = 2.0
[path]
points = [["G", 0.0, 0.0], ["X", 0.5, 0.0]]
)";
  struct Case {
    const char* what;
    DeckText deck;
    std::string cell;
    double eps, area, polarisations, fmax;  // fmax: below it the 60 plane waves hold every state
  } cases[] = {
      {"square, TM", DeckText().set(3, "2.0 2.0").set(7, "60"), "", 2.0, 1.0, 1, 2.0},
      // frequencies in units of factor: f' = factor f, so the density is 2 pi eps A f' / factor^2
      {"square, TM, factor 0.5", DeckText().set(3, "2.0 2.0").set(7, "60").set(9, "0.5"), "", 2.0 / 0.25, 1.0, 1, 1.0},
      {"triangular, TE", DeckText().set(1, "2").set(3, "1.5 1.5").set(4, "0 -1").set(7, "60"), "", 1.5,
       0.8660254037844386, 1, 2.0},
      {"oblique cell, both polarisations", DeckText().set(4, "-1 -1").set(7, "60"), oblique, 2.0, 0.9, 2, 1.6},
  };
  for (const Case& c : cases) {
    Workdir w;
    const RunResult r = run_dos(w, c.deck.str(), c.cell.empty() ? "--dos=64" : "--dos=64 --cell=c.toml", "", c.cell);
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    const std::vector<DosBlock> blocks = parse_dos(r.file("lumband_dos.out"));
    ASSERT_EQ(blocks.size(), 1u) << c.what;
    const DosBlock& b = blocks[0];
    EXPECT_NEAR(b.states(), b.bands, 1e-4 * b.bands) << c.what;
    const double slope = c.polarisations * 2 * pi * c.eps * c.area;
    for (double f0 = 0.1; f0 + 0.1 <= c.fmax + 1e-9; f0 += 0.1) {
      double sum = 0, fsum = 0;
      int n = 0;
      for (std::size_t k = 0; k < b.f.size(); ++k)
        if (b.f[k] >= f0 && b.f[k] < f0 + 0.1) sum += b.dos[k], fsum += b.f[k], ++n;
      ASSERT_GT(n, 3) << c.what;
      EXPECT_NEAR(sum / n, slope * fsum / n, 0.01 * slope * fsum / n) << c.what << " over " << f0 << " ... " << f0 + 0.1;
    }
    // The states below f, bin by bin: pi eps A f^2 per polarisation.
    double count = 0;
    for (std::size_t k = 0; k < b.f.size(); ++k) {
      count += b.dos[k] * b.df;
      const double f = b.f[k] + b.df / 2;
      if (f >= 0.3 && f <= c.fmax) {
        EXPECT_NEAR(count, slope * f * f / 2, 0.01 * slope * f * f / 2) << c.what << " below " << f;
      }
    }
  }
}

// examples/square-rods: TM bands 1 and 2 leave a gap 0.3224 ... 0.4426 on
// the path (which holds the zone's extremes of both). Every bin within it
// holds no state, the bins at its edges do, and the bins hold every band.
TEST(Dos, TheSquareRodsHaveNoStatesInTheirTmGap) {
  Workdir w;
  const std::string deck = read_file(fs::path(LUMBAND_SOURCE_DIR) / "examples" / "square-rods" / "lumband.dat");
  const RunResult r = run_dos(w, deck, "--dos=32");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Block> bands = parse_band_file(r.file("lumband.out"));
  double top1 = 0, bottom2 = 1e9;
  for (const auto& [k, f] : bands.at(0).at(0)) top1 = std::max(top1, f);
  for (const auto& [k, f] : bands.at(0).at(1)) bottom2 = std::min(bottom2, f);
  ASSERT_NEAR(top1, 0.3224, 1e-3);
  ASSERT_NEAR(bottom2, 0.4426, 1e-3);
  const std::vector<DosBlock> blocks = parse_dos(r.file("lumband_dos.out"));
  ASSERT_EQ(blocks.size(), 1u);
  const DosBlock& b = blocks[0];
  EXPECT_EQ(b.grid, "# grid=   32  bands= 100  df=0.312500E-01  complete below=" + b.grid.substr(b.grid.size() - 12));
  int inside = 0;
  for (std::size_t k = 0; k < b.f.size(); ++k) {
    const double lo = b.f[k] - b.df / 2, hi = b.f[k] + b.df / 2;
    if (lo > top1 && hi < bottom2) {
      EXPECT_EQ(b.dos[k], 0.0) << "bin " << lo << " ... " << hi;
      ++inside;
    }
    if ((lo < top1 && hi > top1) || (lo < bottom2 && hi > bottom2)) {
      EXPECT_GT(b.dos[k], 0.0) << "edge bin at " << lo;
    }
  }
  EXPECT_EQ(inside, 3);
  EXPECT_NEAR(b.states(), 100.0, 1e-3);
}

// TE bands of triangular holes under the normal-vector rule: the grid
// solves the rule's matrix as the band loop does, so no bin inside the gap
// of the run's own band file holds a state; and the inverse rule, whose TE
// bands lie some per cent off, gives another density.
TEST(Dos, TheGridTakesTheFourierRuleOfTheRun) {
  const std::string deck = read_file(fs::path(LUMBAND_SOURCE_DIR) / "examples" / "triangular-holes-te" / "lumband.dat");
  std::string text;
  int line = 0;
  for (const std::string& l : split_lines(deck)) text += (++line == 7 ? std::string("120") : l) + "\n";
  Workdir normal, inverse;
  const RunResult a = run_dos(normal, text, "--rule=normal --dos=24");
  const RunResult b = run_dos(inverse, text, "--dos=24");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const std::vector<Block> bands = parse_band_file(a.file("lumband.out"));
  double top1 = 0, bottom2 = 1e9;
  for (const auto& [k, f] : bands.at(0).at(0)) top1 = std::max(top1, f);
  for (const auto& [k, f] : bands.at(0).at(1)) bottom2 = std::min(bottom2, f);
  ASSERT_GT(bottom2 - top1, 0.1);  // the TE gap, 0.36 ... 0.53 at 400 plane waves
  const DosBlock da = parse_dos(a.file("lumband_dos.out")).at(0), db = parse_dos(b.file("lumband_dos.out")).at(0);
  int inside = 0;
  for (std::size_t k = 0; k < da.f.size(); ++k) {
    const double lo = da.f[k] - da.df / 2, hi = da.f[k] + da.df / 2;
    if (lo > top1 && hi < bottom2) {
      EXPECT_EQ(da.dos[k], 0.0) << "bin " << lo << " ... " << hi;
      ++inside;
    }
  }
  EXPECT_GE(inside, 2);
  EXPECT_NE(da.dos, db.dos);
}

// A scan of two passes with two kz values: a block for each pass and kz
// value in turn, each holding every band; the same file on one thread and
// on three; and every other file as a run without the option writes it.
TEST(Dos, EveryPassAndKzValueHasItsBlockWhateverTheThreads) {
  const std::string deck = DeckText().set(4, "-1 -1").set(5, "0.0 1.5 1").set(12, "1 0.15 0.25 1").str();
  Workdir one, three, plain;
  const RunResult a = run_dos(one, deck, "--dos=16", "OMP_NUM_THREADS=1");
  const RunResult b = run_dos(three, deck, "--dos 16", "OMP_NUM_THREADS=3");
  const RunResult c = run_dos(plain, deck, "", "OMP_NUM_THREADS=3");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_EQ(c.status, 0) << c.err;
  const std::string dos = a.file("lumband_dos.out");
  EXPECT_EQ(dos, b.file("lumband_dos.out"));
  const std::vector<DosBlock> blocks = parse_dos(dos);
  ASSERT_EQ(blocks.size(), 4u);
  const char* heads[] = {"pass=  1  kz=    0.000000", "pass=  1  kz=    1.500000", "pass=  2  kz=    0.000000",
                         "pass=  2  kz=    1.500000"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(blocks[i].head, std::string("# density of states per unit frequency and unit cell, ") + heads[i]);
    EXPECT_EQ(blocks[i].bands, 18) << i;  // 2 npw: both polarisations
    EXPECT_NEAR(blocks[i].states(), 18.0, 1e-4) << i;
  }
  EXPECT_NE(blocks[0].dos, blocks[2].dos);  // each pass its own crystal
  EXPECT_NE(blocks[0].dos, blocks[1].dos);  // kz couples the polarisations
  EXPECT_EQ(dos.back(), '\n');
  auto with = everything(b), without = everything(c);
  with.erase("lumband_dos.out");
  EXPECT_EQ(with, without);
  EXPECT_FALSE(c.has("lumband_dos.out"));
}

// Without kz coupling the grid's problem does not depend on kz, and the
// mirror split of the path holds on its mirror line only: TM with its even
// modes split off along X-Gamma counts the same states as the whole problem,
// at every kz value.
TEST(Dos, TheGridCountsEveryModeOfThePolarisation) {
  const DeckText deck = DeckText().set(5, "0.0 1.0 1").set(7, "21").set(13, "21");
  Workdir whole, split;
  const RunResult a = run_dos(whole, DeckText(deck).set(4, "1 -1").str(), "--dos=10");
  const RunResult b = run_dos(split, DeckText(deck).set(4, "1 0").str(), "--dos=10");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.file("lumband_dos.out"), b.file("lumband_dos.out"));
  const std::vector<DosBlock> blocks = parse_dos(a.file("lumband_dos.out"));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].bands, 21);
  EXPECT_EQ(blocks[0].dos, blocks[1].dos);
  EXPECT_NE(blocks[0].head, blocks[1].head);
}

// A cell without a centre of inversion at the origin runs in the real form,
// each eigenvalue twice: the density of states counts each once and does not
// see the rods moved off the origin.
TEST(Dos, ACellMovedOffItsCentreHasTheSameDensity) {
  auto cell = [](const char* center) {
    return std::string("[lattice]\na1 = [1.0, 0.0]\na2 = [0.3, 0.9]\nbackground = 1.0\n[[shape]]\ntype = \"circle\"\n") +
           "center = " + center + "\nradius = 0.25\neps = 8.9\n[path]\npoints = [[\"G\", 0.0, 0.0], [\"X\", 0.5, 0.0]]\n";
  };
  const std::string deck = DeckText().set(7, "30").str();
  Workdir centred, moved;
  const RunResult a = run_dos(centred, deck, "--dos=12 --cell=c.toml", "", cell("[0.0, 0.0]"));
  const RunResult b = run_dos(moved, deck, "--dos=12 --cell=c.toml", "", cell("[0.21, 0.13]"));
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const DosBlock da = parse_dos(a.file("lumband_dos.out")).at(0), db = parse_dos(b.file("lumband_dos.out")).at(0);
  EXPECT_EQ(da.bands, 30);
  EXPECT_EQ(db.bands, 30);
  ASSERT_EQ(da.dos.size(), db.dos.size());
  // The same bands to rounding; a bin takes a state's rounding only where
  // a corner sits on its edge, which the printed digits do not show.
  for (std::size_t k = 0; k < da.dos.size(); ++k) EXPECT_NEAR(da.dos[k], db.dos[k], 1e-6 * (1 + da.dos[k])) << k;
}

// A signal during the grid ends the run soon, by that signal, with its line:
// the grid passes a safe point between its batches of rows. (A million
// points of order 200, twenty minutes on two threads; the bound only
// catches a run that does not stop.)
TEST(Dos, ASignalStopsTheGrid) {
  Workdir w;
  w.write("lumband.dat", DeckText().set(7, "200").str());
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(w.dir().c_str()) != 0) _exit(120);
    const int out = open("console.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(121);
    signal(SIGINT, SIG_DFL);
    setenv("OMP_NUM_THREADS", "2", 1);
    execl(LUMBAND_EXE, LUMBAND_EXE, "--dos=1000", static_cast<char*>(nullptr));
    _exit(123);
  }
  using Clock = std::chrono::steady_clock;
  const auto seconds_since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
  const Clock::time_point start = Clock::now();
  // The band tables' console lines come before the grid.
  while (read_file(w.dir() / "console.log").find(" number of bands=") == std::string::npos && seconds_since(start) < 60)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(pid, SIGINT);
  const Clock::time_point sent = Clock::now();
  int ws = 0;
  while (waitpid(pid, &ws, WNOHANG) == 0 && seconds_since(sent) < 60)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double took = seconds_since(sent);
  if (took >= 60) {
    kill(pid, SIGKILL);
    waitpid(pid, &ws, 0);
  }
  EXPECT_LT(took, 20.0);
  ASSERT_TRUE(WIFSIGNALED(ws));
  EXPECT_EQ(WTERMSIG(ws), SIGINT);
  EXPECT_EQ(read_file(w.dir() / "stderr.log"), " stopped by signal SIGINT\n");
  EXPECT_TRUE(fs::exists(w.dir() / "lumband_dos.out"));
  EXPECT_EQ(read_file(w.dir() / "lumband_dos.out"), "");  // no block of a grid cut short
}

// Refused before any file: a malformed grid size (exit status 2, the line
// and the usage), and what the deck does not allow with the option (1).
TEST(Dos, RefusesWhatItCannotCountBeforeAnyFile) {
  const char* bad = " --dos takes the grid size N, a whole number from 1 to 1000: not \"";
  struct Case {
    std::string args;
    DeckText deck;
    int status;
    std::string err;
  } cases[] = {
      {"--dos=0", DeckText(), 2, bad + std::string("0\"\n")},
      {"--dos=abc", DeckText(), 2, bad + std::string("abc\"\n")},
      {"--dos=", DeckText(), 2, bad + std::string("\"\n")},
      {"--dos=1001", DeckText(), 2, bad + std::string("1001\"\n")},
      {"--dos=-4", DeckText(), 2, bad + std::string("-4\"\n")},
      {"--dos=12x", DeckText(), 2, bad + std::string("12x\"\n")},
      {"--dos=4 --dos=8", DeckText(), 2, " --dos is given twice\n"},
      {"--dos", DeckText(), 2, " --dos needs a value: --dos=VALUE\n"},
      {"--dos=8", DeckText().set(2, "99 0.5 0 0 0").set(1, "1").set(7, "21").set(13, "21"), 1,
       " --dos needs plane waves in two dimensions: the stripes of jbasis 99 (lumband.dat line 2) have them along one\n"},
      {"--dos=8", DeckText().set(9, "0.0"), 1, " --dos needs a positive factor: lumband.dat line 9 has 0\n"},
  };
  for (const Case& c : cases) {
    Workdir w;
    const RunResult r = run_dos(w, c.deck.str(), c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args;
    if (c.status == 2) {
      EXPECT_EQ(r.err.substr(c.err.size(), 15), "usage: lumband ") << c.args;
    } else {
      EXPECT_EQ(r.err, c.err) << c.args;
    }
    int files = 0;
    for (const auto& e : fs::directory_iterator(w.dir())) files += e.path().filename() != "lumband.dat";
    EXPECT_EQ(files, 0) << c.args;
  }
}

}  // namespace
}  // namespace lumband::testing
