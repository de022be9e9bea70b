/*
 * Announces the set-up stages on the console; the functions keep no state, so the order of the
 * lines is the order of the driver's calls.
 */
#include "results/setup_lines.hpp"

namespace lumband {

void write_normal_rule(Files& files) {
  files.write(console, free_form_text(" Fourier factorisation: normal-vector rule"));
}

void write_supercell_period(Files& files, double supercellperiod) {
  files.write(console, free_form_text("supercellperiod=", {supercellperiod}));
}

void write_filling_fraction(Files& files, double ffrac) {
  static const Format filling("(1x,'filling fraction=',f12.6)");
  files.record(console, filling, {ffrac});
}

// The driver also writes this line when the inverse was already made ahead, so the start and end
// lines do not time the inversion.
void write_inversion_start(Files& files) {
  files.write(console, free_form_text(" starts inversion of dielectric matrix"));
}

void write_inversion_end(Files& files) {
  files.write(console, free_form_text(" ends inversion of dielectric matrix"));
}

void write_scan_pass_start(Files& files) { files.write(console, free_form_text("loop variable is alength1")); }

void write_scan_band_file(Files& files, const std::string& name) {
  files.write(console, free_form_text("writing output on file " + name));
}

}  // namespace lumband
