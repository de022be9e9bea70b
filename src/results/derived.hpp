#pragma once
// The small files that help to read a band structure: light line (31),
// effective index (9), off-plane dispersion (30) and the vertical lines at
// the path corners (7).
#include "records/files.hpp"
#include "path/path.hpp"
#include "model/state.hpp"

namespace lumband {

// One light-line record: path coordinate and |k|/(2 pi) * factor.
void write_light_line(Files& files, double kpath, double klight);

// The effective-index record of one kz value; neff keeps its value when the
// lowest band at the first point is zero.
void write_refrindex(Files& files, const ModelState& st, double kz, double& neff);

// Bands 1 ... 20 at path point iksel against kz, one block per band.
void write_offplane(Files& files, const ModelState& st, int nkz, int iksel);

// Reopens the vertical-line file, writes a line at every inner path corner,
// and closes it. The console tick line goes between the reopening and the table.
void reopen_vertical_lines(Files& files);
void write_vertical_lines(Files& files, const Path& path, int nk);

}  // namespace lumband
