#pragma once
// lumband_vg.out (--group-velocity): the group velocity of every band along
// the path, in the layout of the band file. Per kz value the five header
// lines of lumband.out, then per band its number line and one line per path
// point: path coordinate, frequency, v_x, v_y and |v_g| in units of c, and the
// group index c / (v_g . t) along the direction t of the path; an empty line
// ends each band.
#include "model/state.hpp"
#include "path/path.hpp"
#include "records/files.hpp"

namespace lumband {

// The file number of lumband_vg.out.
constexpr int vg_file = 26;

// Velocities below this (in units of c) are the rounding of the products
// that give them, not a property of the crystal: a band edge, a cone apex.
// The Hellmann-Feynman products are exact to some n eps |dH/dk| / (2 omega),
// below 1e-10 c at the largest orders; 1e-8 keeps a margin of 100, and a
// group index beyond 1e8 means nothing for a device. They are written as 0.
constexpr double velocity_floor = 1e-8;

struct Direction {
  double x = 1.0, y = 0.0;
};

// The unit direction of the path at point ik: that of the segment ending
// there, so at a corner the segment that arrives; at the first point the
// first segment. A point that repeats its predecessor (the empty last
// segment of a path with nk 1) takes the direction before it; a path
// without any length, x.
Direction path_direction(const Path& path, int ik);

// c / (v . t) for the velocity (vx, vy) in units of c; 0 where |v . t| is
// below velocity_floor (a flat band: the group index is infinite there, and
// no finite group index is 0, since no velocity exceeds c by much).
double group_index(double vx, double vy, Direction t);

// The tables of one kz value from the state's band and velocity rows;
// nham: the order of the problem at the last point (min(nham, 100) bands,
// as the band file).
void write_group_velocity_tables(Files& files, const ModelState& st, const Path& path, int nham);

}  // namespace lumband
