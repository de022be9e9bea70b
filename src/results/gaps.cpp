/*
 * Reduces a band table to the lowest and highest frequency of each band over the path, then
 * compares neighbouring bands to find gaps. write_gaps calls find_gaps on the state's bands, which
 * calls extrema; write_gap_header labels the same two files. Band numbers count from 1, while the
 * table and the width list are stored from 0.
 */
#include "results/gaps.hpp"

#include <array>
#include <vector>

#include "model/stop.hpp"
#include "results/formats.hpp"

namespace lumband {

void extrema(const double* values, int ldv, int capbands, int nktot, int nbands, double* bmin,
             double* bmax) {
  // Both limits are checked before the loops, since find_gaps passes arrays with room for maxbands
  // bands only.
  if (nktot > ldv) stop(" from EXTREMA: nktot>maxk");
  if (nbands > capbands) stop(" from EXTREMA: nbands>maxbands");
  for (int j = 1; j <= nbands; ++j) {
    double lo = 1e10, hi = 0.0;
    const double* col = values + static_cast<std::size_t>(j - 1) * ldv;
    for (int ik = 1; ik <= nktot; ++ik) {
      if (col[ik - 1] < lo) lo = col[ik - 1];
      if (col[ik - 1] > hi) hi = col[ik - 1];
    }
    bmin[j] = lo;
    bmax[j] = hi;
  }
}

void write_gap_header(Files& files, const ModelState& st) {
  const Deck& d = st.deck;
  for (int unit : {28, 29}) {
    files.record(unit, lattice_header_format(), {d.jlattice, d.jbasis});
    files.record(unit, eps_header_format(), {st.eps.eps1, st.eps.eps2});
    files.record(unit, polarisation_header_format(), {d.jparxy, d.jparkz});
    // In the real form npw counts each plane wave twice, so the division gives the number of plane
    // waves.
    files.record(unit, planewave_header_format(), {d.npw / st.pair_factor, d.factor});
  }
}

GapList find_gaps(const double* values, int ld, int nktot, int nbands) {
  // The single-precision value of 1e-5, compared in double precision.
  constexpr double min_gap = 9.999999747378752e-06;

  std::array<double, maxbands + 1> bandmin{}, bandmax{};
  extrema(values, ld, maxbands, nktot, nbands, bandmin.data(), bandmax.data());

  GapList gaps;
  for (int j = 1; j <= nbands - 1; ++j) {
    // Negative when the bands overlap: a maximum of 0.30 under a minimum of 0.28 gives -0.02,
    // which stays in width but adds no edges.
    const double width = bandmin[j + 1] - bandmax[j];
    gaps.width.push_back(width);
    // A gap counts only with its lower edge below frequency 1.
    if (width > min_gap && bandmax[j] < 1.0) gaps.edges.emplace_back(bandmax[j], bandmin[j + 1]);
  }
  return gaps;
}

void write_gaps(Files& files, const ModelState& st, int nktot, int nbands) {
  static const Format widths("(1x,f9.5,1x,f9.5,1x,12(1x,f7.4))");
  static const Format edges("(1x,f9.5,1x,f9.5,1x,20(1x,f7.4))");
  const GapList gaps = find_gaps(st.bands.data(), maxk, nktot, nbands);
  std::vector<FmtValue> v{st.length.alength1, st.eps.ffrac};
  // The record has twelve widths whatever nbands is: five bands give four widths and eight zeros,
  // and widths after the twelfth are left out.
  for (int j = 1; j <= 12; ++j) v.emplace_back(j <= nbands - 1 ? gaps.width[j - 1] : 0.0);
  files.write(28, widths.write(v));
  v = {st.length.alength1, st.eps.ffrac};
  for (const auto& [lower, upper] : gaps.edges) {
    v.emplace_back(lower);
    v.emplace_back(upper);
  }
  files.write(29, edges.write(v));
}

}  // namespace lumband
