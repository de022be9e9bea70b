/*
 * Prints the run's counts on the console and writes unit 2 as '#' header lines followed by one
 * block per band, path coordinate against band value. The tick line reads the same path
 * coordinates, so the path must be sampled first, and the state's bands filled for it.
 */
#include "output/band_tables.hpp"

#include <vector>

namespace lumband {

int write_band_tables(Files& files, const ModelState& st, const Path& path) {
  static const Format counts("(1x,'number of wavevectors=',i3,/,' number of bands=',i4)");
  static const Format h1("('# jlattice=',i2,'  jbasis=',i2)");
  static const Format h2("('# alength1=',f10.4,' alength2=',f10.4,' alength3=',f10.4)");
  static const Format h3("('# eps1=',f10.4,'     eps2=',f10.4)");
  static const Format h4("('# jparxy=',i2,'  jparkz=',i2)");
  static const Format h5("('# npw=',i3,'  factor=',f10.4)");
  static const Format band_header("('#   band number=',i3)");
  static const Format row("(1x,f12.6,3(2x,e12.6))");

  const Deck& d = st.deck;
  files.write(console, free_form_text(" NORMALIZATION FACTOR FOR BANDS=", {d.factor}));
  // The band array has maxbands columns; a larger count would index past them.
  const int nbands = d.nham < maxbands ? d.nham : maxbands;
  files.record(console, counts, {path.nktot, nbands});

  files.record(2, h1, {d.jlattice, d.jbasis});
  files.record(2, h2, {st.length.alength1, st.length.alength2, st.length.alength3});
  files.record(2, h3, {st.eps.eps1, st.eps.eps2});
  files.record(2, h4, {d.jparxy, d.jparkz});
  files.record(2, h5, {d.npw, d.factor});
  std::string block;
  for (int j = 1; j <= nbands; ++j) {
    // Clearing keeps the buffer's capacity for the next band.
    block.clear();
    block += band_header.write({j});
    for (int ik = 1; ik <= path.nktot; ++ik) block += row.write({path.kpath[ik], st.band(ik, j)});
    block += '\n';
    files.write(2, block);
  }
  return nbands;
}

void write_tick_line(Files& files, const Path& path, int nk) {
  static const Format ticks("(' set xtics (',6(f8.5,','),f8.5,')')");
  if (nk == 0) return;
  std::vector<FmtValue> corners;
  // Ticks fall nk points apart: nk = 10 with nktot = 31 takes points 1, 11, 21 and 31.
  if (nk > 0)
    for (int ik = 1; ik <= path.nktot; ik += nk) corners.emplace_back(path.kpath[ik]);
  files.write(console, ticks.write(corners));
}

}  // namespace lumband
