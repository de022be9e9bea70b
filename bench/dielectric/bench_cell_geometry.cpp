// The coefficients of cells drawn from shapes: the set-up of a cell (its
// pieces and filling fractions) and the cost per G of its coefficients, on
// the distinct differences of the plane waves of a run (the box of
// differences of the first npw reciprocal vectors by length).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "dielectric/cell_geometry.hpp"
#include "dielectric/shape_fixtures.hpp"

namespace {

using namespace lumband;
using std::numbers::pi;

// A 5 x 5 supercell of rods of radius 0.06 on a square lattice of spacing 0.2
// (a1 = (1, 0): the supercell side is the unit of length); with crossing bars,
// each rod cut by a thin rectangle: arcs and straight pieces.
Cell rods5x5(bool bars) {
  Cell c;
  c.a1 = {1.0, 0.0};
  c.a2 = {0.0, 1.0};
  c.background = 1.0;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      c.shapes.push_back(circle(0.2 * i - 0.4, 0.2 * j - 0.4, 0.06, 8.9));
      if (bars) c.shapes.push_back(rectangle(0.2 * i - 0.4, 0.2 * j - 0.4, 0.16, 0.03, 30.0, 4.0));
    }
  return c;
}

// A W1-like supercell: 31 rows of holes (r = 0.3) of a triangular lattice in
// eps 12, the centre row left out, 16 sqrt(3) high.
Cell w1(int rows) {
  Cell c;
  const double h = 0.8660254037844386;
  c.a1 = {1.0, 0.0};
  c.a2 = {0.0, (rows + 1) * h};
  c.background = 12.0;
  for (int k = -rows / 2; k <= rows / 2 + 1; ++k)
    if (k != 0) c.shapes.push_back(circle((k % 2 != 0) ? 0.5 : 0.0, k * h, 0.3, 1.0));
  return c;
}

// The distinct differences G_i - G_j of the first npw reciprocal vectors.
std::vector<std::pair<double, double>> differences(const Cell& c, int npw) {
  const double det = c.a1[0] * c.a2[1] - c.a1[1] * c.a2[0];
  const double b1x = 2 * pi * c.a2[1] / det, b1y = -2 * pi * c.a2[0] / det;
  const double b2x = -2 * pi * c.a1[1] / det, b2y = 2 * pi * c.a1[0] / det;
  struct G {
    int n1, n2;
    double len;
  };
  std::vector<G> all;
  for (int n1 = -80; n1 <= 80; ++n1)
    for (int n2 = -400; n2 <= 400; ++n2)
      all.push_back({n1, n2, std::hypot(n1 * b1x + n2 * b2x, n1 * b1y + n2 * b2y)});
  std::stable_sort(all.begin(), all.end(), [](const G& a, const G& b) { return a.len < b.len; });
  int m1 = 0, m2 = 0;
  for (int i = 0; i < npw; ++i) m1 = std::max(m1, std::abs(all[i].n1)), m2 = std::max(m2, std::abs(all[i].n2));
  std::vector<std::pair<double, double>> g;
  for (int d1 = -2 * m1; d1 <= 2 * m1; ++d1)
    for (int d2 = -2 * m2; d2 <= 2 * m2; ++d2) g.push_back({d1 * b1x + d2 * b2x, d1 * b1y + d2 * b2y});
  return g;
}

void coefficients(benchmark::State& state, const Cell& cell) {
  const CellGeometry geo(cell);
  const auto g = differences(cell, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::complex<double> sum = 0.0;
    for (const auto& [gx, gy] : g) sum += geo.coefficient(gx, gy);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * g.size()));
  state.counters["G"] = static_cast<double>(g.size());
  state.counters["pieces"] = static_cast<double>(geo.pieces().size());
}

void BM_Rods5x5(benchmark::State& state) { coefficients(state, rods5x5(false)); }
void BM_Rods5x5WithBars(benchmark::State& state) { coefficients(state, rods5x5(true)); }
void BM_W1Supercell(benchmark::State& state) { coefficients(state, w1(31)); }
BENCHMARK(BM_Rods5x5)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rods5x5WithBars)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_W1Supercell)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_SetUp(benchmark::State& state) {
  const Cell cell = state.range(0) == 0 ? rods5x5(true) : w1(31);
  for (auto _ : state) {
    CellGeometry geo(cell);
    benchmark::DoNotOptimize(geo.average());
  }
}
BENCHMARK(BM_SetUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
