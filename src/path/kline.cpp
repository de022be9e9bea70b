#include "path/kline.hpp"

#include <cmath>

#include "model/stop.hpp"
#include "records/message_values.hpp"

namespace lumband {

void kline(Point start, Point end, double* kx, double* ky, double* kpath, int maxk, int nk,
           int jstart) {
  // Tested before anything is written, so an overlong path never touches
  // memory beyond the capacity.
  if (static_cast<long long>(jstart) + nk > maxk)
    stop(" from kline: jstart+nk>maxk: a segment of " + value_text(nk) + " steps from point " + value_text(jstart) +
         " ends past point " + value_text(maxk) + "; a smaller nk on line 6");
  // With nk = 0 only the start point is written and no step is needed;
  // 0 keeps the i = 0 product finite.
  const double step = nk != 0 ? 1.0 / nk : 0.0;
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  for (int i = 0; i <= nk; ++i) {
    const double di = i;
    // i * difference first, then the step, the start value last: the first
    // point is the start corner exactly and the last one lands on the end
    // corner to rounding.
    kx[jstart + i] = di * dx * step + start.x;
    ky[jstart + i] = di * dy * step + start.y;
    kpath[jstart + i] = di * len * step + kpath[jstart];
  }
}

}  // namespace lumband
