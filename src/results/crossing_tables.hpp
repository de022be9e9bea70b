#pragma once
// lumband_kf.out (--at-frequency=F): per kz value the five header lines of
// lumband.out and a line naming F, then one line per crossing of F by a
// band: the band, k_x and k_y (radians per a), the effective index
// n = |k| a / (2 pi f) with f = F / factor (omega a / 2 pi c), and the group
// index c / (v_g . t) along the path; an empty line ends each kz value.
#include <vector>

#include "model/state.hpp"
#include "records/files.hpp"
#include "results/group_velocity_tables.hpp"

namespace lumband {

// One crossing of the frequency by a band.
struct Crossing {
  int band = 0;               // as sorted at each k, from 1
  double kx = 0.0, ky = 0.0;  // radians per a
  double f = 0.0;             // its frequency, as written: F to the accuracy of k
  double vx = 0.0, vy = 0.0;  // group velocity in units of c
};

// The file number of lumband_kf.out.
constexpr int kf_file = 27;

// The effective index |k| a / (2 pi F / factor) of a crossing.
double effective_index(const Crossing& c, double F, double factor);

void write_crossing_table(Files& files, const ModelState& st, double F, double kz, Direction t,
                          const std::vector<Crossing>& crossings);

}  // namespace lumband
