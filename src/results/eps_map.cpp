#include "results/eps_map.hpp"

namespace lumband {

void write_eps_map(Files& files, const ModelState& st, const std::vector<std::complex<double>>& coef) {
  static const Format row("(2(1x,f8.4),1x,1x,e12.6)");
  const Deck& d = st.deck;
  double dx = 0.0, dy = 0.0;
  if (d.ngrid != 0) {
    dx = (d.xmax - d.xmin) / d.ngrid;
    dy = (d.ymax - d.ymin) / d.ngrid;
  }
  using cplx = std::complex<double>;
  std::string block;
  for (int ix = 0; ix <= d.ngrid; ++ix) {
    block.clear();
    for (int iy = 0; iy <= d.ngrid; ++iy) {
      // As the field maps: in units of the supercell period, the cell's
      // centre of inversion moved to the origin where the run moved it.
      const double x = (ix * dx + d.xmin) / st.supercellperiod;
      const double y = (iy * dy + d.ymin) / st.supercellperiod;
      cplx e = 0.0;
      for (std::size_t j = 0; j < coef.size(); ++j) {
        const double phi = st.gx[j + 1] * (x - st.map_origin[0]) + st.gy[j + 1] * (y - st.map_origin[1]);
        e += coef[j] * std::exp(cplx(0.0, phi));
      }
      // A set that cuts a shell of |G| may hold G without -G: the real part
      // is the series of the real function eps(r).
      block += row.write({x, y, e.real()});
    }
    block += '\n';
    files.write(eps_file, block);
  }
  files.write(eps_file, "\n");
}

}  // namespace lumband
