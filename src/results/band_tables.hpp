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
// The five header lines of a block of the band file (lattice, lengths,
// dielectric constants, polarisation, plane waves and factor) into file
// `unit`: lumband.out, and the files in its layout.
void write_band_header(Files& files, int unit, const ModelState& st);

int write_band_tables(Files& files, const ModelState& st, const Path& path, int nham);

// Console line with the path coordinates of the corners as plot ticks.
void write_tick_line(Files& files, const Path& path, int nk);

}  // namespace lumband
