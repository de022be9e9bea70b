#include "results/crossing_tables.hpp"

#include <cmath>
#include <numbers>

#include "results/band_tables.hpp"
#include "results/formats.hpp"

namespace lumband {

double effective_index(const Crossing& c, double F, double factor) {
  // n = c |k| / omega = |k| a / (2 pi f), f the normalised frequency.
  return std::hypot(c.kx, c.ky) / (2.0 * std::numbers::pi * (F / factor));
}

void write_crossing_table(Files& files, const ModelState& st, double F, double kz, Direction t,
                          const std::vector<Crossing>& crossings) {
  static const Format frequency("('# frequency=',e17.10,'  kz=',f12.6)");
  // k to 1e-10 and more: eleven digits; the index as the band file writes
  // a frequency; the group index as lumband_vg.out does.
  static const Format row("(1x,i4,2(2x,e18.11),2x,f12.6,2x,e13.6)");
  const Deck& d = st.deck;
  write_band_header(files, kf_file, st);
  files.record(kf_file, frequency, {F, kz});
  for (const Crossing& c : crossings)
    files.record(kf_file, row, {c.band, c.kx, c.ky, effective_index(c, F, d.factor), group_index(c.vx, c.vy, t)});
  files.write(kf_file, "\n");
}

}  // namespace lumband
