#include "model/progress.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace lumband {

namespace {

using Clock = std::chrono::steady_clock;

struct Line {
  bool checked = false, terminal = false, shown = false;
  Clock::time_point start, last;
  int pass = 1, npass = 1;
};

Line& line() {
  static Line l;
  if (!l.checked) {
    l.checked = true;
    l.terminal = isatty(2) == 1;  // descriptor 2, standard error
    l.start = Clock::now();
  }
  return l;
}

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

// Standard error is unbuffered: the line reaches the terminal at once. A
// terminal that went away is not worth a stop, so a failure is ignored.
void put(const char* text) { std::fputs(text, stderr); }

}  // namespace

void progress_pass(int pass, int npass) {
  Line& l = line();
  l.pass = pass;
  l.npass = npass < 1 ? 1 : npass;
}

void progress_point(int ikz, int nkz, int ik, int nktot) {
  Line& l = line();
  if (!l.terminal) return;
  const Clock::time_point now = Clock::now();
  const bool last = ik == nktot && ikz == nkz && l.pass == l.npass;
  // A few updates a second are enough for the eye.
  if (l.shown && !last && now - l.last < std::chrono::milliseconds(200)) return;
  l.last = now;
  const double elapsed = std::chrono::duration<double>(now - l.start).count();
  // The passes cost alike, and so do the points of a pass.
  const double per_pass = static_cast<double>(nkz + 1) * nktot;
  const double done = (l.pass - 1) + (static_cast<double>(ikz) * nktot + ik) / per_pass;
  const double left = done > 0 ? elapsed * (l.npass - done) / done : 0.0;
  char buf[200];
  std::snprintf(buf, sizeof buf, "\r pass %d/%d  kz %d/%d  point %d/%d  %s elapsed, about %s left\033[K", l.pass,
                l.npass, ikz + 1, nkz + 1, ik, nktot, clock_text(elapsed).c_str(), clock_text(left).c_str());
  put(buf);
  l.shown = true;
}

void progress_clear() {
  Line& l = line();
  if (!l.shown) return;
  put("\r\033[K");
  l.shown = false;
}

}  // namespace lumband

namespace lumband {

void progress_off() {
  Line& l = line();
  l.terminal = false;
}

}  // namespace lumband
