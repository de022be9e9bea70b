#include "results/derived.hpp"

#include <numbers>

#include "results/formats.hpp"

namespace lumband {

void write_light_line(Files& files, double kpath, double klight) {
  files.record(31, curve_format(), {kpath, klight});
}

void write_refrindex(Files& files, const ModelState& st, double kz, double& neff) {
  static const Format f("(1x,f12.6,10(2x,e10.4),2x,f12.6)");
  const double b11 = st.band(1, 1);
  // kz in frequency units over the frequency of the lowest band at the first point.
  if (b11 != 0) neff = st.deck.factor * kz / b11 / 2.0 / std::numbers::pi;
  files.record(9, f,
               {kz, st.band(1, 1), st.band(1, 2), st.band(1, 3), st.band(1, 4), st.band(1, 5),
                st.band(1, 6), st.band(1, 7), st.band(1, 8), st.band(1, 9), st.band(1, 10), neff});
}

void write_offplane(Files& files, const ModelState& st, int nkz, int iksel) {
  const Format& f = curve_format();
  for (int j = 1; j <= 20; ++j) {
    for (int ikz = 0; ikz <= nkz; ++ikz)
      files.record(30, f, {st.kzval[ikz], st.band_store(iksel, j, ikz)});
    files.write(30, "\n");
  }
}

void reopen_vertical_lines(Files& files) { files.open(7, "lumband_vl.out"); }

void write_vertical_lines(Files& files, const Path& path, int nk) {
  const Format& f = curve_format();
  if (nk > 0) {  // (a negative nk has no corners to mark)
    // Every inner corner of the path: a line from frequency 0 to 10.
    for (int ik = nk + 1; ik <= path.nktot - 2; ik += nk) {
      files.record(7, f, {path.kpath[ik], 0.0});
      files.record(7, f, {path.kpath[ik], 10.0});
      files.record(7, f, {});
    }
  }
  files.close(7);
}

}  // namespace lumband
