#include "model/progress.hpp"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace lumband {

namespace {

// Seconds as m:ss, or h:mm:ss from an hour on.
std::string clock_text(double seconds) {
  if (seconds < 0) seconds = 0;
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

}  // namespace

void ProgressLine::pass(int pass, int npass) {
  pass_ = pass;
  npass_ = npass < 1 ? 1 : npass;
}

double ProgressLine::done() const {
  // The passes cost alike, and so do the points of a pass.
  const double per_pass = static_cast<double>(nkz_ + 1) * nktot_;
  return (pass_ - 1) + (static_cast<double>(ikz_) * nktot_ + ik_) / per_pass;
}

void ProgressLine::point(double t, int ikz, int nkz, int ik, int nktot) {
  ikz_ = ikz;
  nkz_ = nkz;
  ik_ = ik;
  nktot_ = nktot < 1 ? 1 : nktot;
  if (!started_) {
    started_ = true;
    first_t_ = t;
    first_done_ = done();
  }
  last_t_ = t;
}

bool ProgressLine::at_end() const { return ik_ == nktot_ && ikz_ == nkz_ && pass_ == npass_; }

std::string ProgressLine::text(double t, int columns) const {
  char buf[200];
  if (!started_) {
    std::snprintf(buf, sizeof buf, " pass %d/%d  setting up  %s elapsed", pass_, npass_, clock_text(t).c_str());
  } else {
    int n = std::snprintf(buf, sizeof buf, " pass %d/%d  kz %d/%d  point %d/%d  %s elapsed", pass_, npass_, ikz_ + 1,
                          nkz_ + 1, ik_, nktot_, clock_text(t).c_str());
    // The rate of the points done since the first one; the first alone
    // gives none (on several threads its neighbours end with it).
    const double span = done() - first_done_;
    if (span > 0) {
      const double left = (last_t_ - first_t_) / span * (npass_ - done()) - (t - last_t_);
      std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ", about %s left", clock_text(left).c_str());
    }
  }
  std::string s = buf;
  if (columns > 1 && s.size() > static_cast<std::size_t>(columns - 1)) s.resize(static_cast<std::size_t>(columns - 1));
  return s;
}

namespace {

using Clock = std::chrono::steady_clock;

struct Terminal {
  bool checked = false;
  bool terminal = false;      // standard error is a terminal
  bool console_here = false;  // and standard output is that terminal too
  bool shown = false;
  Clock::time_point start, last_draw;
  ProgressLine line;
};

bool same_terminal(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

Terminal& tty() {
  static Terminal l;
  if (!l.checked) {
    l.checked = true;
    l.terminal = isatty(2) == 1;  // descriptor 2, standard error
    l.console_here = l.terminal && isatty(1) == 1 && same_terminal(1, 2);
    l.start = Clock::now();
  }
  return l;
}

// In the terminal's foreground process group: a background job that writes
// there stops (stty tostop) or writes over the prompt of the user's shell. A
// terminal that is not this process's controlling one has no job control.
bool in_foreground() {
  const pid_t fg = tcgetpgrp(2);
  return fg < 0 || fg == getpgrp();
}

// The width of the terminal now (it may be resized during a run), 0 when unknown.
int columns() {
  winsize ws{};
  if (ioctl(2, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

// Standard error is unbuffered: the line reaches the terminal at once. A
// terminal that went away is not worth a stop, so a failure is ignored.
void put(const std::string& text) { std::fputs(text.c_str(), stderr); }

void draw(Terminal& l, Clock::time_point now) {
  if (!in_foreground()) return;
  const double t = std::chrono::duration<double>(now - l.start).count();
  std::string s = "\r";
  s += l.line.text(t, columns());
  s += "\033[K";
  put(s);
  l.shown = true;
  l.last_draw = now;
}

}  // namespace

void progress_pass(int pass, int npass) {
  Terminal& l = tty();
  l.line.pass(pass, npass);
  if (l.terminal && !l.line.started()) draw(l, Clock::now());
}

void progress_point(int ikz, int nkz, int ik, int nktot) {
  Terminal& l = tty();
  const Clock::time_point now = Clock::now();
  const bool first = !l.line.started();
  l.line.point(std::chrono::duration<double>(now - l.start).count(), ikz, nkz, ik, nktot);
  if (!l.terminal) return;
  // A few updates a second are enough for the eye; the first point ends the
  // set-up, and a line that a console line erased comes back at once.
  if (l.shown && !first && !l.line.at_end() && now - l.last_draw < std::chrono::milliseconds(200)) return;
  draw(l, now);
}

void progress_clear() {
  Terminal& l = tty();
  if (!l.shown) return;
  l.shown = false;
  // From the background the line stays rather than stop the run at its end.
  if (in_foreground()) put("\r\033[K");
}

void progress_before_console() {
  Terminal& l = tty();
  if (!l.shown || !l.console_here) return;
  // The console line itself goes to this terminal now, foreground or not.
  put("\r\033[K");
  l.shown = false;
}

void progress_off() {
  Terminal& l = tty();
  l.terminal = false;
  l.console_here = false;
}

}  // namespace lumband
