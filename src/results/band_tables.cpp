/*
 * Writes the band curves to file 2 under a parameter header, with a summary on the console, and
 * prints the tick line for the path's corners. Curves and ticks both take their positions from
 * path.kpath, so they line up.
 */
#include "results/band_tables.hpp"

#include <vector>

#include "results/formats.hpp"

namespace lumband {

void write_band_header(Files& files, int unit, const ModelState& st) {
  static const Format lengths("('# alength1=',f10.4,' alength2=',f10.4,' alength3=',f10.4)");
  const Deck& d = st.deck;
  files.record(unit, lattice_header_format(), {d.jlattice, d.jbasis});
  files.record(unit, lengths, {st.length.alength1, st.length.alength2, st.length.alength3});
  files.record(unit, eps_header_format(), {st.eps.eps1, st.eps.eps2});
  files.record(unit, polarisation_header_format(), {d.jparxy, d.jparkz});
  files.record(unit, planewave_header_format(), {d.npw / st.pair_factor, d.factor});
}

int write_band_tables(Files& files, const ModelState& st, const Path& path, int nham) {
  static const Format counts("(1x,'number of wavevectors=',i3,/,' number of bands=',i4)");
  static const Format band_header("('#   band number=',i3)");
  const Format& row = curve_format();

  const Deck& d = st.deck;
  files.write(console, free_form_text(" NORMALIZATION FACTOR FOR BANDS=", {d.factor}));
  // Keeps the band index within maxbands when nham is larger; the count printed and returned is
  // this capped one.
  const int nbands = nham < maxbands ? nham : maxbands;
  files.record(console, counts, {path.nktot, nbands});

  write_band_header(files, 2, st);
  std::string block;
  // Bands and points count from 1. The blank line closing each block separates one curve from the
  // next.
  for (int j = 1; j <= nbands; ++j) {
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
  // A negative step would never pass nktot and would index below 1. With nk = 10 and nktot = 31
  // the corners are points 1, 11, 21 and 31.
  if (nk > 0)
    for (int ik = 1; ik <= path.nktot; ik += nk) corners.emplace_back(path.kpath[ik]);
  files.write(console, ticks.write(corners));
}

}  // namespace lumband
