// lumband --group-velocity on whole runs: the layout of lumband_vg.out beside
// the band file, free photons of a homogeneous medium, centred differences
// of the written bands, the band edges, the mirror blocks against the whole
// problem, and the same file on one thread and many.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../deck_text.hpp"
#include "run_program.hpp"

namespace lumband::testing {
namespace {

constexpr double pi = 3.141592653589793;

struct Row {
  double kpath, f, vx, vy, v, ng;
};
using Bands = std::vector<std::vector<Row>>;  // [band][point], one kz value

std::vector<Bands> parse_vg(const std::string& text) {
  std::vector<Bands> blocks;
  for (const std::string& line : split_lines(text)) {
    if (line.rfind("# jlattice=", 0) == 0) {
      blocks.emplace_back();
    } else if (line.rfind("#   band number=", 0) == 0) {
      blocks.back().emplace_back();
    } else if (!line.empty() && line[0] != '#') {
      std::istringstream in(line);
      Row r{};
      in >> r.kpath >> r.f >> r.vx >> r.vy >> r.v >> r.ng;
      EXPECT_TRUE(in && (in >> std::ws).eof()) << "not six numbers: " << line;
      blocks.back().back().push_back(r);
    }
  }
  return blocks;
}

RunResult run_vg(const Workdir& w, const std::string& deck, const std::string& env = "", const std::string& args = "") {
  w.write("lumband.dat", deck);
  return w.run(LUMBAND_EXE, env, "--group-velocity" + (args.empty() ? "" : " " + args));
}

// Half a unit in the last of the six digits E12.6 gives f.
double printed(double f) { return f == 0 ? 0 : 0.5e-6 * std::pow(10.0, std::floor(std::log10(std::fabs(f))) + 1); }

TEST(GroupVelocityRun, TheFileFollowsTheBandFileAndTheBandsStayAsTheyWere) {
  const std::string deck = DeckText().set(6, "3").str();
  Workdir plain, vg;
  const RunResult a = run_deck(plain, deck);
  const RunResult b = run_vg(vg, deck);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_FALSE(a.has("lumband_vg.out"));
  // Every other file and the console as without the option.
  std::map<std::string, std::string> fa = everything(a), fb = everything(b);
  fb.erase("lumband_vg.out");
  EXPECT_EQ(fa, fb);
  // Line by line: the header as the band file's, the band lines, then each
  // row beginning with the band file's row (coordinate F12.6, frequency
  // E12.6) and four E13.6 fields.
  const std::vector<std::string> band = a.lines("lumband.out"), v = b.lines("lumband_vg.out");
  ASSERT_EQ(v.size(), band.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (band[i].empty() || band[i][0] == '#') {
      EXPECT_EQ(v[i], band[i]) << "line " << i + 1;
    } else {
      EXPECT_EQ(v[i].substr(0, 27), band[i]) << "line " << i + 1;
      EXPECT_EQ(v[i].size(), 27u + 4 * 15) << v[i];
    }
  }
}

// Free photons: every band is a plane wave of speed c/sqrt(eps) (in the
// coupled problem its in-plane part |q|/|Q| of that, |Q| = 2 pi f sqrt(eps)),
// whatever the direction, at the degeneracies of the folded bands too.
TEST(GroupVelocityRun, AHomogeneousMediumGivesTheSpeedOfLightInIt) {
  const double r = 0.2, epsbar = 1.0 + pi * r * r * (8.9 - 1.0);
  for (const auto& [pol, kz] : {std::pair{"1 -1", 0.0}, {"0 -1", 0.0}, {"-1 -1", 1.3}}) {
    Workdir w;
    const RunResult run =
        run_vg(w, DeckText().set(4, pol).set(5, std::to_string(kz) + " 0 0").set(7, "21").set(11, "1").str());
    ASSERT_EQ(run.status, 0) << run.err;
    const Bands b = parse_vg(run.file("lumband_vg.out")).at(0);
    int checked = 0;
    for (std::size_t j = 0; j < b.size(); ++j)
      for (const Row& row : b[j]) {
        if (row.f == 0) continue;  // the apex of the light cone at Gamma
        // v^2 eps = 1 - kz^2/Q^2, Q known to the six digits of f (relative p).
        const double Q = 2 * pi * row.f * std::sqrt(epsbar), p = printed(row.f) / row.f;
        const double want = (1 - kz * kz / (Q * Q)) / epsbar;
        EXPECT_NEAR(row.v * row.v, want, 2 * kz * kz / (Q * Q) * 1.01 * p / epsbar + 2e-6 * want + 1e-12)
            << pol << " kz " << kz << " band " << j + 1 << " at " << row.kpath;
        // (each of the three written to six digits)
        EXPECT_NEAR(std::hypot(row.vx, row.vy), row.v, 2e-6 * row.v);
        ++checked;
      }
    EXPECT_GT(checked, 100) << pol;
  }
}

// The path 1231 with nk steps a segment: Gamma-X-M-Gamma, |dk| of a step on
// segment s, and its direction.
struct Segment {
  int first;  // index (0-based) of its first point
  double step, tx, ty;
};
std::vector<Segment> square_1231(int nk) {
  const double s = 1.0 / std::sqrt(2.0);
  return {{0, pi / nk, 1, 0}, {nk, pi / nk, 0, 1}, {2 * nk, pi * std::sqrt(2.0) / nk, -s, -s}};
}

// v . t against centred differences of f along the path, at the inner
// points of each segment. The differences' own error is some third of
// their change from twice the step (their error goes with the step
// squared); the bound takes six times that, and twice what printing f
// with six digits can add.
void expect_differences(const Bands& b, const std::vector<Segment>& segs, int nk, double factor,
                        const std::string& name) {
  int checked = 0;
  for (std::size_t j = 0; j < b.size() && j < 6; ++j)
    for (const Segment& s : segs)
      for (int i = s.first + 2; i <= s.first + nk - 2; ++i) {
        // Bands that come near another within the stencil are left out.
        bool apart = true;
        for (int d = -2; d <= 2; ++d) {
          const double f = b[j][i + d].f;
          if (j > 0 && f - b[j - 1][i + d].f < 0.01) apart = false;
          if (j + 1 < b.size() && b[j + 1][i + d].f - f < 0.01) apart = false;
        }
        if (!apart) continue;
        const double scale = 2 * pi / factor;  // d omega a/c per d(f)
        const double fd1 = scale * (b[j][i + 1].f - b[j][i - 1].f) / (2 * s.step);
        const double fd2 = scale * (b[j][i + 2].f - b[j][i - 2].f) / (4 * s.step);
        const double print = scale * 2 * printed(b[j][i].f) / (2 * s.step);
        const Row& r = b[j][i];
        EXPECT_NEAR(r.vx * s.tx + r.vy * s.ty, fd1, 2 * std::fabs(fd2 - fd1) + 2 * print + 1e-6)
            << name << " band " << j + 1 << " point " << i + 1;
        // The group index along the segment, from the velocity's six digits.
        const double along = r.vx * s.tx + r.vy * s.ty;
        if (std::fabs(along) > 1e-3) {
          EXPECT_NEAR(r.ng * along, 1.0, 1e-5 / std::fabs(along)) << name;
        }
        ++checked;
      }
  EXPECT_GT(checked, 50) << name;
}

TEST(GroupVelocityRun, AgreesWithDifferencesOfTheBandsAlongThePath) {
  const int nk = 40;
  const struct {
    const char* name;
    const char* pol;
    const char* kz;
    const char* args;
  } cases[] = {{"TM", "1 -1", "0 0 0", ""},
               {"TE", "0 -1", "0 0 0", ""},
               {"TE normal rule", "0 -1", "0 0 0", "--rule=normal"},
               {"coupled normal rule", "-1 -1", "1.0 0 0", "--rule=normal"}};
  for (const auto& c : cases) {
    Workdir w;
    const RunResult run =
        run_vg(w, DeckText().set(4, c.pol).set(5, c.kz).set(6, std::to_string(nk)).set(7, "37").set(9, "2.0").str(),
               "", c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    expect_differences(parse_vg(run.file("lumband_vg.out")).at(0), square_1231(nk), nk, 2.0, c.name);
  }
}

// One triangle in a square cell: no centre of inversion, the real form of
// the complex matrices, one of each pair of velocities written.
TEST(GroupVelocityRun, ACellWithoutACentreOfInversionAgreesWithDifferences) {
  const int nk = 40;
  const std::string cell =
      "[lattice]\na1 = [1.0, 0.0]\na2 = [0.0, 1.0]\nbackground = 1.0\n"
      "[[shape]]\ntype = \"polygon\"\nvertices = [[0.0, 0.3], [-0.26, -0.15], [0.26, -0.15]]\neps = 12.0\n"
      "[path]\npoints = [[\"G\", 0, 0], [\"X\", 0.5, 0], [\"M\", 0.5, 0.5], [\"G\", 0, 0]]\n";
  for (const char* pol : {"1 -1", "0 -1"}) {
    Workdir w;
    w.write("c.toml", cell);
    const RunResult run = run_vg(w, DeckText().set(4, pol).set(6, std::to_string(nk)).set(7, "37").str(), "",
                                 "--cell=c.toml");
    ASSERT_EQ(run.status, 0) << run.err;
    expect_differences(parse_vg(run.file("lumband_vg.out")).at(0), square_1231(nk), nk, 1.0, pol);
  }
}

// The group index is taken along the segment that arrives at a point: at
// an inner corner the one that ends there, at the first point the first.
// A path G -> A -> B through no point of symmetry, where every band moves.
TEST(GroupVelocityRun, AtACornerTheGroupIndexFollowsTheArrivingSegment) {
  const std::string cell =
      "[lattice]\na1 = [1.0, 0.0]\na2 = [0.0, 1.0]\nbackground = 1.0\n"
      "[[shape]]\ntype = \"circle\"\ncenter = [0.0, 0.0]\nradius = 0.2\neps = 8.9\n"
      "[path]\npoints = [[\"G\", 0, 0], [\"A\", 0.2, 0.1], [\"B\", 0.1, 0.4]]\n";
  Workdir w;
  w.write("c.toml", cell);
  const RunResult run = run_vg(w, DeckText().set(6, "2").set(7, "21").str(), "", "--cell=c.toml");
  ASSERT_EQ(run.status, 0) << run.err;
  const Bands b = parse_vg(run.file("lumband_vg.out")).at(0);
  // Directions of G -> A and A -> B (the reciprocal basis is 2 pi x, 2 pi y).
  const double s5 = std::sqrt(5.0), s10 = std::sqrt(10.0);
  const struct {
    int ik;
    double tx, ty;
  } points[] = {{0, 2 / s5, 1 / s5}, {1, 2 / s5, 1 / s5}, {2, 2 / s5, 1 / s5}, {3, -1 / s10, 3 / s10}};
  for (std::size_t j = 1; j < b.size() && j < 6; ++j)
    for (const auto& p : points) {
      const Row& r = b[j][static_cast<std::size_t>(p.ik)];
      const double along = r.vx * p.tx + r.vy * p.ty;
      if (std::fabs(along) < 1e-2) continue;
      EXPECT_NEAR(r.ng * along, 1.0, 1e-5 / std::fabs(along)) << "band " << j + 1 << " point " << p.ik + 1;
    }
}

// Gamma is a centre of the square lattice's point group: every band there
// is flat (written 0), but for degenerate ones. At X and M the zone
// boundary's mirrors hold only for the whole plane-wave basis, not for the
// set cut by |G|: the slopes there are of the basis's truncation, not
// zero (at 197 plane waves, a set closed under the point group, up to
// 4e-5 c for TM, 1.6e-3 c for TE's second band at M, slow as TE
// converges under the inverse rule).
TEST(GroupVelocityRun, BandsAreFlatAtTheCornersOfTheSquareZone) {
  const int nk = 4;
  for (const char* pol : {"1 -1", "0 -1"}) {
    Workdir w;
    const RunResult run = run_vg(w, DeckText().set(4, pol).set(6, std::to_string(nk)).set(7, "197").str());
    ASSERT_EQ(run.status, 0) << run.err;
    const Bands b = parse_vg(run.file("lumband_vg.out")).at(0);
    for (std::size_t j = 0; j < b.size() && j < 8; ++j)
      for (const auto& [ik, bound] : {std::pair{0, 0.0}, {nk, 3e-3}, {2 * nk, 3e-3}, {3 * nk, 0.0}}) {
        if (bound > 0 && j >= 2) continue;
        const double f = b[j][ik].f;
        const bool degenerate = (j > 0 && f - b[j - 1][ik].f < 1e-4) || (j + 1 < b.size() && b[j + 1][ik].f - f < 1e-4);
        if (degenerate) continue;
        EXPECT_LE(b[j][ik].v, bound) << pol << " band " << j + 1 << " point " << ik + 1;
        if (bound == 0.0) {
          EXPECT_EQ(b[j][ik].ng, 0.0);  // flat: no finite group index
        }
      }
  }
}

// The even and the odd block hold the bands of the whole problem, with
// their velocities; and the file is the same on one thread and on four.
TEST(GroupVelocityRun, MirrorBlocksAndThreadsGiveTheWholeProblemsVelocities) {
  for (const char* jparxy : {"1", "0"}) {
    const auto deck = [&](const char* jparkz, const char* line8 = "0 1 1") {
      return DeckText()
          .set(4, std::string(jparxy) + " " + jparkz)
          .set(6, "6")
          .set(7, "37")
          .set(8, line8)
          .set(13, "21")
          .str();
    };
    Workdir whole;
    const RunResult all = run_vg(whole, deck("-1"), "OMP_NUM_THREADS=1");
    ASSERT_EQ(all.status, 0) << all.err;
    const Bands ref = parse_vg(all.file("lumband_vg.out")).at(0);
    for (const char* jparkz : {"0", "1"}) {
      Workdir one, four;
      const RunResult a = run_vg(one, deck(jparkz), "OMP_NUM_THREADS=1");
      const RunResult b = run_vg(four, deck(jparkz), "OMP_NUM_THREADS=4 LUMBAND_JOB_PLAN=4,1");
      ASSERT_EQ(a.status, 0) << a.err;
      ASSERT_EQ(b.status, 0) << b.err;
      EXPECT_EQ(a.file("lumband_vg.out"), b.file("lumband_vg.out")) << jparxy << " " << jparkz;
      // Field maps of a point: its eigenvectors, restored whole, give the same.
      if (std::string(jparkz) == "0") {
        Workdir maps;
        const RunResult m = run_vg(maps, deck(jparkz, "1 3 1"));
        ASSERT_EQ(m.status, 0) << m.err;
        EXPECT_EQ(m.file("lumband_vg.out"), a.file("lumband_vg.out")) << jparxy << " with field maps";
      }
      const Bands block = parse_vg(a.file("lumband_vg.out")).at(0);
      for (std::size_t j = 0; j < block.size(); ++j)
        for (std::size_t ik = 0; ik < block[j].size(); ++ik) {
          const Row& r = block[j][ik];
          if (r.f == 0) continue;
          // The band of the whole problem at this frequency (a lone one).
          int match = -1, near = 0;
          for (std::size_t i = 0; i < ref.size(); ++i)
            if (std::fabs(ref[i][ik].f - r.f) <= 2 * printed(r.f)) ++near, match = static_cast<int>(i);
          if (near != 1) continue;
          const Row& o = ref[static_cast<std::size_t>(match)][ik];
          EXPECT_NEAR(r.vx, o.vx, 1e-5) << jparxy << " " << jparkz << " band " << j + 1 << " point " << ik + 1;
          EXPECT_NEAR(r.vy, o.vy, 1e-5) << jparxy << " " << jparkz << " band " << j + 1 << " point " << ik + 1;
        }
    }
  }
}

}  // namespace
}  // namespace lumband::testing
