#include "eigenproblem/band_loop.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "eigenproblem/decouple.hpp"
#include "eigenproblem/defham.hpp"
#include "linalg/eigen.hpp"
#include "output/derived.hpp"

namespace lumband {

namespace {
constexpr double pi = 3.141592653589793;
}

BandScratch::BandScratch()
    : w(maxham), freq(maxham), fv1(maxham), fv2(maxham), kmod(maxk + 1), klight(maxk + 1) {}

double band_frequency(double w, double factor) {
  // An eigenvalue is (omega a / c)^2, lengths in units of the lattice
  // constant a, so sqrt(w)/(2 pi) is the normalised frequency omega a/(2 pi c).
  // A slightly negative eigenvalue is the rounding of a zero frequency; a
  // clearly negative one (or a NaN) is flagged with -99.
  if (w >= 0) return std::sqrt(w) / 2.0 / pi * factor;
  if (w > -1e-8) return 0.0;
  return -99.0;
}

void band_loop_kz(ModelState& st, const Path& path, double kz, BandScratch& s, Files& files,
                  const SelectedPointHook& at_selected_point) {
  static const Format progress("(1x,i3,2x,f12.6,2x,f12.6,2x,i4)");
  Deck& d = st.deck;
  const double factor = d.factor;
  const bool split = (d.jparxy == 0 || d.jparxy == 1) && (d.jparkz == 0 || d.jparkz == 1);
  const MatView h = st.h_view();
  const int nktot = path.nktot;  // taken once at the start of the kz step
  std::string report;
  for (int ik = 1; ik <= nktot; ++ik) {
    const double qx = path.kx[ik], qy = path.ky[ik];
    s.kmod[ik] = std::sqrt(qx * qx + qy * qy);
    s.klight[ik] = s.kmod[ik] / 2.0 / pi * factor;

    defham(qx, qy, kz, d.jparxy, h, d.npw, st.ftinv_view(), st.gx.data(), st.gy.data());
    if (split)
      decouple(qx, qy, d.npw, h, d.jlattice, d.jparxy, d.jparkz, path.DIR.data(), d.nham,
               st.gx.data(), st.gy.data(), st.iarray.data(), st.matrix_view(),
               st.decouple_work_view());
    files.record(console, progress, {ik, qx, qy, d.nham});
    if (d.nham == 0) continue;  // an empty mirror block: nothing to solve here

    report.clear();
    checksym(h, ldh, d.nham, report);
    if (!report.empty()) files.write(console, report);
    int ierr = 0;
    rs(ldh, d.nham, h.p, s.w.data(), d.jeigenv, st.eigenv.data(), s.fv1.data(), s.fv2.data(), ierr);
    if (ierr != 0) {
      // The eigenvalues from index ierr on are not valid; the run goes on,
      // but the band table of this point must not pass silently.
      std::fflush(stdout);
      std::fprintf(stderr, " warning: eigensolver did not converge at path point %d, kz= %.17g (ierr= %d)\n",
                   ik, kz, ierr);
    }
    if (d.jeigenv == 1 && split)
      restore(st.eigenv_view(), d.nham, d.nhamfull, st.iarray.data(), st.matrix_view(),
              st.restore_work_view());

    for (int j = 1; j <= d.nham; ++j) s.freq[j - 1] = band_frequency(s.w[j - 1], factor);
    const int nkeep = d.nham < maxbands ? d.nham : maxbands;
    for (int j = 1; j <= nkeep; ++j) st.band(ik, j) = s.freq[j - 1];
    for (int j = nkeep + 1; j <= maxbands; ++j) st.band(ik, j) = 0.0;

    write_light_line(files, path.kpath[ik], s.klight[ik]);
    if (d.jeigenv == 1 && ik == d.iksel && at_selected_point) at_selected_point(ik, kz, s);
  }
}

}  // namespace lumband
