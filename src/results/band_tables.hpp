#pragma once
// The band file: one block per kz value (five header lines, then one table
// per band), the console summary before it, and the tick line of the pass.
#include "records/files.hpp"
#include "path/path.hpp"
#include "model/state.hpp"

namespace lumband {

// Console summary and the band block of the current kz value on the band
// file (2); nham is the order of the problem at the last point of the path.
// Returns nbands = min(100, nham).
int write_band_tables(Files& files, const ModelState& st, const Path& path, int nham);

// Console line with the path coordinates of the corners as plot ticks.
void write_tick_line(Files& files, const Path& path, int nk);

}  // namespace lumband
