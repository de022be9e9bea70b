// The panels' product and rank-2k update cut into tiles, as the reduction of
// a large matrix runs them on several threads: the same bits on any
// executor, and the reduction of the whole BLAS calls up to rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fixtures.hpp"
#include "linalg/householder_panel.hpp"
#include "thread_blocks.hpp"

namespace lumband {
namespace {

using test::Dense;
using test::eps;

struct Reduced {
  Dense a;
  std::vector<double> d, e, e2;
  int m = 0;
};

// The panels of a random matrix of order n (leading dimension n + 3, so a
// slip between the order and ld shows), nb rows a panel, with the cut.
Reduced panels(int n, int nb, detail::Keep keep, detail::PanelCut cut) {
  Reduced r{test::random_symmetric(n, n + 3, 7, 9.0), std::vector<double>(n + 1), std::vector<double>(n + 1),
            std::vector<double>(n + 1)};
  std::vector<double> work(detail::panel_workspace(n, nb, cut.width));
  r.m = detail::reduce_in_panels(r.a.data(), r.a.ld, n, 32, nb, keep, r.d.data(), r.e.data(), r.e2.data(),
                                 work.data(), cut);
  return r;
}

bool same_bits(const Reduced& x, const Reduced& y) {
  return x.m == y.m && x.a.v == y.a.v && x.e == y.e && x.e2 == y.e2 && (x.d == y.d);
}

// Orders with a ragged last block and tile, widths that give several tiles
// a strip and one; both kinds of reduction.
TEST(ReductionCut, SameBitsOnEveryExecutorAndTheWholeCallsUpToRounding) {
  struct Case {
    int n, nb, width;
  } cases[] = {{300, 16, 16}, {333, 16, 24}, {301, 32, 64}, {260, 16, 256}};
  test::ThreadBlocks four(4);
  for (detail::Keep keep : {detail::Keep::values, detail::Keep::vectors})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "n " << c.n << " width " << c.width << " keep " << int(keep));
      const Reduced alone = panels(c.n, c.nb, keep, {c.width, nullptr});
      EXPECT_TRUE(same_bits(alone, panels(c.n, c.nb, keep, {c.width, four.executor()})));
      EXPECT_TRUE(same_bits(alone, panels(c.n, c.nb, keep, {c.width, test::backwards()})));
      // Against the whole calls: the same reduction summed in another
      // order, each entry within a few rounding errors of the entries it
      // is made of, c n eps |A|_F.
      const Reduced whole = panels(c.n, c.nb, keep, {});
      ASSERT_EQ(alone.m, whole.m);
      const double bound = 8.0 * c.n * eps * test::frobenius(whole.a);
      double worst = 0.0;
      for (int j = 1; j <= c.n; ++j)
        for (int i = 1; i <= c.n + 3; ++i) worst = std::max(worst, std::abs(alone.a(i, j) - whole.a(i, j)));
      for (int i = 1; i <= c.n; ++i)
        worst = std::max({worst, std::abs(alone.d[i] - whole.d[i]), std::abs(alone.e[i] - whole.e[i])});
      EXPECT_LE(worst, bound);
    }
}

// The cut hands its tiles to the executor, several at a time.
TEST(ReductionCut, TheTilesGoToTheExecutor) {
  struct Count {
    long calls = 0, blocks = 0;
  } count;
  const BlockExecutor counting{[](void* ctx, int nblocks, void (*body)(void*, int), void* arg) {
                                 auto* c = static_cast<Count*>(ctx);
                                 ++c->calls;
                                 c->blocks += nblocks;
                                 for (int b = 0; b < nblocks; ++b) body(arg, b);
                               },
                               &count};
  panels(300, 16, detail::Keep::values, {16, &counting});
  // A product every step and an update every panel, most of them in several tiles.
  EXPECT_GE(count.calls, 300 - 48);
  EXPECT_GT(count.blocks, 4 * count.calls);
}

}  // namespace
}  // namespace lumband
