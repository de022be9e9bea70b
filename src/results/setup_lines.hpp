#pragma once
// The console lines of the set-up stages of a run: the Fourier rule when it
// is not the default, the supercell period, the
// filling fraction and the inversion of the dielectric matrix of each pass,
// and the announcement of each scan pass.
#include <string>

#include "records/files.hpp"

namespace lumband {

// The run computes with the normal-vector rule: said once, before the first
// set-up line.
void write_normal_rule(Files& files);

void write_supercell_period(Files& files, double supercellperiod);
void write_filling_fraction(Files& files, double ffrac);
void write_inversion_start(Files& files);
void write_inversion_end(Files& files);

// A scan pass: the scanned length, then the band file it writes.
void write_scan_pass_start(Files& files);
void write_scan_band_file(Files& files, const std::string& name);

}  // namespace lumband
