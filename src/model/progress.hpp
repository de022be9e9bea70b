#pragma once
// Where a long run is, on one self-overwriting line of standard error when
// that is a terminal: pass p/P, kz value q/Q, point k/K, the time since the
// start and an estimate of the time left. Nothing of it reaches a redirected
// standard error, standard output or any file, so every record stays as it is.
// The line belongs to the terminal of the process: one state for the run,
// written only by the thread that writes the records.
namespace lumband {

// The scan pass now starting (1 ... npass).
void progress_pass(int pass, int npass);
// Point ik of nktot at kz value ikz (0 ... nkz) has been written.
void progress_point(int ikz, int nkz, int ik, int nktot);
// Erases the line, before any other line on standard error and at the end.
void progress_clear();
// No line from this process at all: an MPI rank other than 0 writes nothing.
void progress_off();

}  // namespace lumband
