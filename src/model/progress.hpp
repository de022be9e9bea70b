#pragma once
// Where a long run is, on one self-overwriting line of standard error when
// that is a terminal: pass p/P, kz value q/Q, point k/K, the time since the
// start and an estimate of the time left. Nothing of it reaches a redirected
// standard error, standard output or any file, so every record stays as it is.
// The line belongs to the terminal of the process: one state for the run,
// written only by the thread that writes the records. It is drawn only while
// the process is in the terminal's foreground: a run sent to the background
// neither writes over the user's prompt nor stops for terminal output
// (stty tostop).
#include <string>

namespace lumband {

// The scan pass now starting (1 ... npass).
void progress_pass(int pass, int npass);
// Point ik of nktot at kz value ikz (0 ... nkz) has been written.
void progress_point(int ikz, int nkz, int ik, int nktot);
// Erases the line, before any other line on standard error and at the end.
void progress_clear();
// No line from this process at all: an MPI rank other than 0 writes nothing.
void progress_off();
// A console line is about to go to standard output: when that is the same
// terminal, the line is erased first, so that the console line starts at the
// left margin instead of after the progress text (the next point draws it
// again, below).
void progress_before_console();

// What the line says. The set-up (plane waves, dielectric matrix, its
// inverse) is no point's work and may take as long as a hundred points or as
// one, so the time left is estimated from the points alone: the time from the
// first point done to the last, over the fraction of the run between them;
// until the first point the line says "setting up".
class ProgressLine {
 public:
  void pass(int pass, int npass);
  // Point ik of nktot at kz value ikz (0 ... nkz) was done t seconds after the start.
  void point(double t, int ikz, int nkz, int ik, int nktot);
  bool started() const { return started_; }
  // The last point of the last pass.
  bool at_end() const;
  // The text at t seconds, at most columns - 1 characters (columns 0: any
  // length), so that a terminal never wraps it onto a second row.
  std::string text(double t, int columns) const;

 private:
  double done() const;  // passes done, a fraction
  int pass_ = 1, npass_ = 1;
  int ikz_ = 0, nkz_ = 0, ik_ = 0, nktot_ = 1;
  bool started_ = false;
  double first_t_ = 0, first_done_ = 0, last_t_ = 0;
};

}  // namespace lumband
