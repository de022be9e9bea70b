#include "results/gaps.hpp"

#include <array>
#include <vector>

#include "model/stop.hpp"
#include "results/formats.hpp"

namespace lumband {

void extrema(const double* values, int ldv, int capbands, int nktot, int nbands, double* bmin,
             double* bmax) {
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
    files.record(unit, planewave_header_format(), {d.npw / st.pair_factor, d.factor});
  }
}

void write_gaps(Files& files, const ModelState& st, int nktot, int nbands) {
  static const Format widths("(1x,f9.5,1x,f9.5,1x,12(1x,f7.4))");
  static const Format edges("(1x,f9.5,1x,f9.5,1x,20(1x,f7.4))");
  // The single-precision value of 1e-5, compared in double precision.
  constexpr double min_gap = 9.999999747378752e-06;

  std::array<double, maxbands + 1> bandmin{}, bandmax{};
  extrema(st.bands.data(), maxk, maxbands, nktot, nbands, bandmin.data(), bandmax.data());

  std::array<double, maxbands> gapwidth{};  // 1-based, up to 99 gaps
  std::array<double, 2 * maxbands + 1> gapedge{};
  int ngap = 0;
  for (int j = 1; j <= nbands - 1; ++j) {
    gapwidth[j] = bandmin[j + 1] - bandmax[j];
    // A gap counts only with its lower edge below frequency 1.
    if (gapwidth[j] > min_gap && bandmax[j] < 1.0) {
      ngap = ngap + 1;
      gapedge[2 * ngap - 1] = bandmax[j];
      gapedge[2 * ngap] = bandmin[j + 1];
    }
  }
  std::vector<FmtValue> v{st.length.alength1, st.eps.ffrac};
  for (int j = 1; j <= 12; ++j) v.emplace_back(j <= nbands - 1 ? gapwidth[j] : 0.0);
  files.write(28, widths.write(v));
  v = {st.length.alength1, st.eps.ffrac};
  for (int k = 1; k <= 2 * ngap; ++k) v.emplace_back(gapedge[k]);
  files.write(29, edges.write(v));
}

}  // namespace lumband
