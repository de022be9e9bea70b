#include "results/group_velocity_tables.hpp"

#include <cmath>
#include <string>

#include "results/band_tables.hpp"
#include "results/formats.hpp"

namespace lumband {

namespace {

// The unit vector of k(j) - k(j - 1), or false for two equal points.
bool step_direction(const Path& path, int j, Direction& t) {
  const double dx = path.kx[j] - path.kx[j - 1], dy = path.ky[j] - path.ky[j - 1];
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len == 0.0) return false;
  t = {dx / len, dy / len};
  return true;
}

}  // namespace

Direction path_direction(const Path& path, int ik) {
  Direction t;
  for (int j = ik; j >= 2; --j)
    if (step_direction(path, j, t)) return t;
  for (int j = ik + 1; j <= path.nktot; ++j)
    if (step_direction(path, j, t)) return t;
  return Direction{};
}

double group_index(double vx, double vy, Direction t) {
  const double along = vx * t.x + vy * t.y;
  if (std::fabs(along) < velocity_floor) return 0.0;
  return 1.0 / along;
}

void write_group_velocity_tables(Files& files, const ModelState& st, const Path& path, int nham) {
  static const Format band_header("('#   band number=',i3)");
  // E13.6 keeps the zero before the point of a negative velocity; the group
  // index, up to 1e8 in magnitude, fits it too.
  static const Format row("(1x,f12.6,2x,e12.6,4(2x,e13.6))");

  const int nbands = nham < maxbands ? nham : maxbands;
  write_band_header(files, vg_file, st);
  std::string block;
  for (int j = 1; j <= nbands; ++j) {
    block.clear();
    block += band_header.write({j});
    for (int ik = 1; ik <= path.nktot; ++ik) {
      const double vx = st.vg_x(ik, j), vy = st.vg_y(ik, j);
      block += row.write(
          {path.kpath[ik], st.band(ik, j), vx, vy, std::hypot(vx, vy), group_index(vx, vy, path_direction(path, ik))});
    }
    block += '\n';
    files.write(vg_file, block);
  }
}

}  // namespace lumband
