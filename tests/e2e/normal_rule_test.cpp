// Whole runs under the normal-vector rule (lumband --rule=normal): TM and the
// default rule are untouched, the console gains one line and no file changes
// its layout, a homogeneous medium keeps its free-photon bands, layers at
// oblique incidence and the crystals of the shared references converge much
// faster than under the inverse rule, the mirror blocks still hold the
// unsplit spectrum, and the threads change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../deck_text.hpp"
#include "band_file.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

constexpr double pi = 3.141592653589793;
const std::string normal = "--rule=normal";

RunResult run_with(const std::string& deck, const std::string& args, const std::string& env = "") {
  static std::vector<std::unique_ptr<Workdir>> dirs;  // kept for the files of the result
  dirs.push_back(std::make_unique<Workdir>());
  dirs.back()->write("lumband.dat", deck);
  return dirs.back()->run(LUMBAND_EXE, env, args);
}

// The bands of the first block: bands[j][ik].
std::vector<std::vector<double>> bands_of(const RunResult& r) {
  std::vector<std::vector<double>> out;
  const auto blocks = parse_band_file(r.file("lumband.out"));
  if (blocks.empty()) return out;
  for (const Band& b : blocks[0]) {
    out.emplace_back();
    for (const auto& p : b) out.back().push_back(p.second);
  }
  return out;
}

TEST(NormalRule, TmAndTheDefaultRuleAreTheRunsOfToday) {
  // TM: E along the rods is tangential to every interface, and the rule is
  // the inverse rule; every file, the console included, is the same.
  const DeckText tm[] = {
      DeckText().set(8, "1 5 2").set(6, "4"),  // field maps at X
      DeckText().set(1, "2").set(2, "1 0.4 0 0 0").set(3, "1.0 12.0").set(7, "37"),
      DeckText().set(12, "1 0.1 0.3 2"),  // a scan
  };
  for (const DeckText& d : tm) {
    const auto plain = everything(run_with(d.str(), ""));
    EXPECT_EQ(everything(run_with(d.str(), normal)), plain) << d.str();
    EXPECT_EQ(everything(run_with(d.str(), "--rule=inverse")), plain) << d.str();
  }
  const DeckText te = DeckText().set(4, "0 -1").set(8, "1 5 2");
  EXPECT_EQ(everything(run_with(te.str(), "--rule=inverse")), everything(run_with(te.str(), "")));
}

// Every line of b has the length and the number of fields of its line in a,
// and the comment lines are the same: the layout, whatever the numbers.
void expect_same_layout(const std::string& a, const std::string& b, const std::string& what) {
  const auto la = split_lines(a), lb = split_lines(b);
  ASSERT_EQ(la.size(), lb.size()) << what;
  auto fields = [](const std::string& s) {
    std::istringstream in(s);
    int n = 0;
    for (std::string t; in >> t;) ++n;
    return n;
  };
  for (size_t i = 0; i < la.size(); ++i) {
    EXPECT_EQ(la[i].size(), lb[i].size()) << what << " line " << i + 1;
    EXPECT_EQ(fields(la[i]), fields(lb[i])) << what << " line " << i + 1;
    if (!la[i].empty() && la[i][0] == '#') {
      EXPECT_EQ(la[i], lb[i]) << what << " line " << i + 1;
    }
  }
}

TEST(NormalRule, OneConsoleLineBeforeTheSetUpAndNoOtherLayoutChanges) {
  const DeckText decks[] = {
      DeckText().set(4, "0 -1").set(8, "1 5 2"),                                      // TE with field maps
      DeckText().set(4, "-1 -1").set(5, "0.0 2.0 2").set(8, "1 3 3").set(7, "13"),  // coupled, kz sweep
      DeckText().set(2, "98 0.3 0.5 3 0").set(4, "0 -1").set(7, "21"),             // the supercell period line
      DeckText().set(4, "0 -1").set(12, "1 0.1 0.3 2"),                              // a scan
  };
  for (const DeckText& d : decks) {
    const auto a = everything(run_with(d.str(), "")), b = everything(run_with(d.str(), normal));
    ASSERT_EQ(a.at("<status>"), "0") << a.at("<stderr>");
    ASSERT_EQ(b.at("<status>"), "0") << b.at("<stderr>");
    EXPECT_EQ(b.at("<stdout>"), " Fourier factorisation: normal-vector rule\n" + a.at("<stdout>")) << d.str();
    ASSERT_EQ(a.size(), b.size()) << "the same files";
    for (const auto& [name, text] : a) {
      if (name[0] == '<') continue;
      if (name == "lumband_gapedge.out") {
        // One record a pass with as many edges as the bands have gaps.
        const auto la = split_lines(text), lb = split_lines(b.at(name));
        for (size_t i = 0; i < la.size() && !la[i].empty() && la[i][0] == '#'; ++i) EXPECT_EQ(la[i], lb.at(i));
        continue;
      }
      expect_same_layout(text, b.at(name), name);
    }
  }
}

TEST(NormalRule, AHomogeneousMediumKeepsItsFreePhotonBands) {
  // No interface, no correction: the bands of the inverse rule, which the
  // physics tests hold to the folded free-photon lines.
  const DeckText decks[] = {
      DeckText().set(4, "0 -1").set(11, "1").set(7, "21"),
      DeckText().set(4, "-1 -1").set(5, "1.3 1.3 0").set(11, "1").set(7, "13"),
      DeckText().set(1, "2").set(3, "2.5 2.5").set(4, "0 -1").set(7, "19"),
      DeckText().set(3, "3.0 3.0").set(4, "-1 -1").set(5, "0.7 0.7 0").set(7, "21"),
  };
  for (const DeckText& d : decks) {
    const auto a = bands_of(run_with(d.str(), "")), b = bands_of(run_with(d.str(), normal));
    ASSERT_EQ(a.size(), b.size()) << d.str();
    ASSERT_FALSE(a.empty());
    for (size_t j = 0; j < a.size(); ++j)
      for (size_t ik = 0; ik < a[j].size(); ++ik)
        EXPECT_NEAR(b[j][ik], a[j][ik], 1e-6 * std::max(1.0, a[j][ik])) << d.str() << " band " << j + 1;
  }
}

// Layers of eps1 (width w) and eps2 in a period 1, normal to x: the modes
// with the wavevector (kx, 0, kz) by the transfer matrix. With
// k_i^2 = eps_i k0^2 - kz^2, cos kx = cos(k1 w) cos(k2 (1-w))
//   - (a/2)(k1 sin(k1 w)) (sin(k2 (1-w))/k2) - (1/(2a))(sin(k1 w)/k1)(k2 sin(k2 (1-w)))
// with a = 1 for E along the layers (s) and a = eps2/eps1 for E in the plane
// of incidence (p); each factor stays real when k_i^2 < 0.
double transfer_mismatch(double k0, double kx, double kz, double w, double e1, double e2, bool p) {
  auto layer = [&](double eps, double d, double& c, double& s_over_k, double& k_s) {
    const double q = eps * k0 * k0 - kz * kz;
    if (q >= 0) {
      const double k = std::sqrt(q);
      c = std::cos(k * d);
      s_over_k = k > 0 ? std::sin(k * d) / k : d;
      k_s = k * std::sin(k * d);
    } else {
      const double k = std::sqrt(-q);
      c = std::cosh(k * d);
      s_over_k = std::sinh(k * d) / k;
      k_s = -k * std::sinh(k * d);
    }
  };
  double c1, sk1, ks1, c2, sk2, ks2;
  layer(e1, w, c1, sk1, ks1);
  layer(e2, 1 - w, c2, sk2, ks2);
  const double a = p ? e2 / e1 : 1.0;
  return std::cos(kx) - (c1 * c2 - 0.5 * (a * ks1 * sk2 + sk1 * ks2 / a));
}

// The lowest n frequencies k0/(2 pi) of both polarisations below fmax: every
// sign change of the mismatch on a fine scan, refined by bisection.
std::vector<double> transfer_bands(double kx, double kz, double w, double e1, double e2, int n, double fmax) {
  std::vector<double> f;
  for (bool p : {false, true}) {
    const int steps = 20000;
    double k_prev = 0.0, v_prev = 0.0;
    for (int i = 1; i <= steps; ++i) {
      const double k = 2 * pi * fmax * i / steps;
      const double v = transfer_mismatch(k, kx, kz, w, e1, e2, p);
      if (i > 1 && (v > 0) != (v_prev > 0)) {
        double lo = k_prev, hi = k;
        for (int it = 0; it < 60; ++it) {
          const double mid = 0.5 * (lo + hi);
          if ((transfer_mismatch(mid, kx, kz, w, e1, e2, p) > 0) == (v_prev > 0)) lo = mid; else hi = mid;
        }
        f.push_back(0.5 * (lo + hi) / (2 * pi));
      }
      k_prev = k;
      v_prev = v;
    }
  }
  std::sort(f.begin(), f.end());
  f.resize(std::min<size_t>(f.size(), n));
  return f;
}

TEST(NormalRule, LayersAtObliqueIncidenceConvergeToTheTransferMatrixBands) {
  // The quarter-wave stack of the example, kz = 2/a: the p modes have E_x,
  // normal to the layers, which the inverse rule gets slowly. Under the rule
  // the layers are exact in 1D (eta_xx = [[1/eps]], eta_yy = [[eps]]^-1).
  const double w = 0.21713, e1 = 13.0, e2 = 1.0, kz = 2.0;
  auto largest_error = [&](const std::string& args, int npw) {
    const DeckText d = DeckText().set(2, "99 0.21713 0 0 0").set(3, "13.0 1.0").set(4, "-1 -1")
                           .set(5, "2.0 2.0 0").set(7, std::to_string(npw)).set(13, "21");
    const auto b = bands_of(run_with(d.str(), args));
    double e = 0.0;
    for (int ik : {2, 3, 4}) {  // kx = pi/4, pi/2, 3 pi/4: off the band edges
      const auto ref = transfer_bands(pi / 4 * (ik - 1), kz, w, e1, e2, 8, 3.0);
      for (int j = 0; j < 8; ++j) e = std::max(e, std::fabs(b.at(j).at(ik - 1) - ref.at(j)) / ref[j]);
    }
    return e;
  };
  // Measured: the inverse rule 7.1e-3 at 41 plane waves and 2.8e-3 at 101,
  // the rule 1.7e-4 and 1.1e-5.
  const double inv41 = largest_error("", 41), inv101 = largest_error("", 101);
  const double rule41 = largest_error(normal, 41), rule101 = largest_error(normal, 101);
  EXPECT_LT(rule41, 4e-4);
  EXPECT_LT(rule101, 4e-5);
  EXPECT_GT(inv41, 20 * rule41);
  EXPECT_GT(inv101, 50 * rule101);
}

// The largest and the mean relative error of bands 1 ... 8 against a
// reference table (kx ky kz f1 ... f8 a line), frequencies below 1e-3 left out.
struct BandError {
  double largest = 0.0, mean = 0.0;
};
BandError errors_against(const std::vector<std::vector<double>>& b, const std::string& table) {
  std::ifstream in(fs::path(LUMBAND_SOURCE_DIR) / "tests/data/refs" / table);
  BandError e;
  int ik = 0, n = 0;
  for (std::string line; std::getline(in, line); ++ik) {
    std::istringstream s(line);
    double x[11];
    for (double& v : x) s >> v;
    for (int j = 0; j < 8; ++j)
      if (x[3 + j] > 1e-3) {
        const double r = std::fabs(b.at(j).at(ik) - x[3 + j]) / x[3 + j];
        e.largest = std::max(e.largest, r);
        e.mean += r;
        ++n;
      }
  }
  EXPECT_EQ(ik, 13) << table;
  if (n > 0) e.mean /= n;
  return e;
}

double error_against(const std::vector<std::vector<double>>& b, const std::string& table) {
  return errors_against(b, table).largest;
}

TEST(NormalRule, TheSharedReferenceCrystalsConvergeFaster) {
  // At 301 plane waves (a closed shell on both lattices). Measured (largest
  // error of 8 bands on 13 points, inverse rule and normal rule): square rods
  // TE 2.50 % and 0.17 %, coupled at kz = 0.6 pi 1.60 % and 0.050 %,
  // triangular holes TE 0.65 % and 0.083 %.
  struct Case {
    const char* table;
    DeckText deck;
  } cases[] = {
      {"square-rods-eps12-r025-te.txt", DeckText().set(2, "1 0.25 0 0 0").set(3, "12.0 1.0").set(4, "0 -1")},
      {"square-rods-eps12-r025-kz03.txt",
       DeckText().set(2, "1 0.25 0 0 0").set(3, "12.0 1.0").set(4, "-1 -1")
           .set(5, "1.8849555921538759 1.8849555921538759 0")},
      {"triangular-holes-eps12-r035-te.txt",
       DeckText().set(1, "2").set(2, "1 0.35 0 0 0").set(3, "1.0 12.0").set(4, "0 -1")},
  };
  for (Case& c : cases) {
    c.deck.set(7, "301");
    const double inverse = error_against(bands_of(run_with(c.deck.str(), "")), c.table);
    const double rule = error_against(bands_of(run_with(c.deck.str(), normal)), c.table);
    EXPECT_LT(rule, 2.5e-3) << c.table;
    EXPECT_GT(inverse, 5 * rule) << c.table;
  }
}

// The windows of the rule are tuned constants (the Gaussian's width about
// rods and about holes, the blend of the holes' fields and its reach): each
// crystal's error against the references is held just above the error
// measured with the tuned values, so that a changed constant shows. The
// figures were measured with this program (BLIS and the reference BLAS give
// the same): square rods TE at 301 plane waves 1.714e-3 largest and 5.704e-4
// mean, coupled 5.024e-4 and 2.478e-4; the triangular holes, whose blend
// barely shows at 301, at 601: 2.888e-4 and 1.881e-4. The widths swapped
// give 2.40e-3 / 8.21e-4 and 7.13e-4 / 3.50e-4 on the rods; the blend's
// reach cut tenfold 2.94e-4 / 1.920e-4 on the holes. The errors lie a
// hundred times and more above the rounding of the printed frequencies.
TEST(NormalRule, TheTunedWindowsKeepTheirMeasuredErrors) {
  struct Case {
    const char* table;
    DeckText deck;
    const char* npw;
    double largest, mean;  // just above the measured errors
  } cases[] = {
      {"square-rods-eps12-r025-te.txt", DeckText().set(2, "1 0.25 0 0 0").set(3, "12.0 1.0").set(4, "0 -1"), "301",
       1.75e-3, 5.80e-4},
      {"square-rods-eps12-r025-kz03.txt",
       DeckText().set(2, "1 0.25 0 0 0").set(3, "12.0 1.0").set(4, "-1 -1")
           .set(5, "1.8849555921538759 1.8849555921538759 0"),
       "301", 5.15e-4, 2.52e-4},
      {"triangular-holes-eps12-r035-te.txt",
       DeckText().set(1, "2").set(2, "1 0.35 0 0 0").set(3, "1.0 12.0").set(4, "0 -1"), "601", 2.93e-4, 1.895e-4},
  };
  for (Case& c : cases) {
    c.deck.set(7, c.npw);
    const RunResult r = run_with(c.deck.str(), normal);
    ASSERT_EQ(r.status, 0) << c.table << r.err;
    const BandError e = errors_against(bands_of(r), c.table);
    EXPECT_LT(e.largest, c.largest) << c.table;
    EXPECT_LT(e.mean, c.mean) << c.table;
  }
}

TEST(NormalRule, TheMirrorBlocksHoldTheUnsplitSpectrum) {
  struct Case {
    const char* name;
    DeckText deck;
  } cases[] = {
      {"square rods X-G", DeckText().set(4, "0 -1").set(7, "21").set(13, "21")},
      {"square rods G-M", DeckText().set(4, "0 -1").set(7, "45").set(13, "13")},
      {"square rod X-G", DeckText().set(2, "2 0.5 0 0 0").set(4, "0 -1").set(7, "21").set(13, "21")},
      {"turned square rod G-M", DeckText().set(2, "3 0.5 0 0 0").set(4, "0 -1").set(7, "45").set(13, "13")},
      {"triangular holes G-K", DeckText().set(1, "2").set(2, "1 0.4 0 0 0").set(3, "1.0 12.0").set(4, "0 -1")
                                    .set(7, "37").set(13, "13")},
      {"two rods M-G", DeckText().set(1, "2").set(2, "2 0.2 0 0 0").set(4, "0 -1").set(7, "19").set(13, "21")},
      {"waveguide", DeckText().set(1, "4").set(2, "1 0.3 1.0 2 0").set(3, "1.0 12.0").set(4, "0 -1").set(7, "31")},
  };
  for (Case& c : cases) {
    auto with = [&](const char* jparkz) {
      c.deck.set(4, std::string("0 ") + jparkz);
      const RunResult r = run_with(c.deck.str(), normal);
      EXPECT_EQ(r.status, 0) << c.name << r.err;
      return bands_of(r);
    };
    const auto full = with("-1"), even = with("0"), odd = with("1");
    ASSERT_FALSE(full.empty()) << c.name;
    ASSERT_EQ(even.size() + odd.size(), full.size()) << c.name;
    for (size_t ik = 0; ik < full[0].size(); ++ik) {
      std::vector<double> u;
      for (const auto& b : even) u.push_back(b[ik]);
      for (const auto& b : odd) u.push_back(b[ik]);
      std::sort(u.begin(), u.end());
      for (size_t j = 0; j < u.size(); ++j)
        EXPECT_NEAR(u[j], full[j][ik], 1e-6 * std::max(1.0, full[j][ik]) + 1e-6)
            << c.name << " point " << ik + 1 << " band " << j + 1;
    }
  }
}

TEST(NormalRule, EveryOutputIsTheSameWithOneThreadOrMany) {
  const DeckText decks[] = {
      DeckText().set(4, "0 -1").set(8, "1 5 2").set(7, "69"),
      DeckText().set(4, "-1 -1").set(5, "0.0 2.0 2").set(7, "45"),
      DeckText().set(2, "2 0.4 0 0 0").set(4, "0 -1").set(7, "69"),  // the grid of the square rods
      DeckText().set(1, "4").set(2, "1 0.3 1.0 2 0").set(3, "1.0 12.0").set(4, "0 -1").set(7, "101").set(6, "3"),
  };
  for (const DeckText& d : decks) {
    const auto one = everything(run_with(d.str(), normal, "OMP_NUM_THREADS=1"));
    EXPECT_EQ(one.at("<status>"), "0") << one.at("<stderr>");
    EXPECT_EQ(everything(run_with(d.str(), normal, "OMP_NUM_THREADS=5")), one) << d.str();
  }
}

TEST(NormalRule, CommandLineAndRefusals) {
  const DeckText te = DeckText().set(4, "0 -1");
  EXPECT_EQ(everything(run_with(te.str(), "--rule normal")), everything(run_with(te.str(), normal)));
  {
    const RunResult r = run_with(te.str(), "--rule=ho");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(" unknown Fourier rule \"ho\": inverse or normal\nusage: lumband ", 0), 0u) << r.err;
    EXPECT_EQ(r.file("lumband.out"), "") << "nothing is run";
    EXPECT_FALSE(r.has("lumband.out"));
  }
  // A fault of the command line: the line that says what is wrong, if any,
  // then the usage.
  const std::pair<const char*, const char*> faults[] = {
      {"--rule", " --rule needs a value: --rule=VALUE\n"},
      {"--rule=normal --rule=normal", " --rule is given twice\n"},
      {"--rule=normal extra", ""},
      {"--cell=", " --cell needs the name of a cell file: --cell=FILE\n"},
      {"--cell=a.toml --rule=normal --cell b.toml", " --cell is given twice\n"},
  };
  for (const auto& [args, line] : faults) {
    const RunResult r = run_with(te.str(), args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.err.rfind(std::string(line) + "usage: lumband ", 0), 0u) << args << ": " << r.err;
    EXPECT_FALSE(r.has("lumband.out")) << args;
  }
  const RunResult help = run_with("", "--help");
  EXPECT_NE(help.out.find("--rule=normal"), std::string::npos);
  // 1/eps has no meaning for a dielectric constant of zero, which this small
  // matrix still inverts under the inverse rule.
  const DeckText zero = DeckText().set(3, "0.0 1.0").set(4, "0 -1").set(7, "20");
  EXPECT_EQ(run_with(zero.str(), "").status, 0);
  const RunResult r = run_with(zero.str(), normal);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " the normal-vector rule needs eps1 > 0 and eps2 > 0\n");
  // A refusal the deck alone decides: no output file was made.
  for (const auto& e : fs::directory_iterator(r.dir)) EXPECT_EQ(e.path().filename(), "lumband.dat");
}

}  // namespace
}  // namespace lumband::testing
