#pragma once
// A run ended by SIGINT, SIGTERM or SIGHUP keeps what it has written: the
// handler only records the signal; the run notices it at its next safe point
// (between path points, between stages), throws Interrupted through the stop
// funnel, and main flushes every file, names the signal on standard error
// and raises it again with its default action, so that the caller sees the
// signal. A second signal while that happens ends the process at once. A
// signal the process was started with ignored (nohup, a background job of a
// shell script) stays ignored.
#include <string>

#include "model/stop.hpp"

namespace lumband {

struct Interrupted : Stop {
  int signal;
  explicit Interrupted(int sig);
};

// Installs the handlers of those of SIGINT, SIGTERM and SIGHUP that are not
// ignored.
void install_interrupt_handlers();

// The signal received and not yet acted on, or 0.
int pending_interrupt();

// Throws Interrupted when a signal is pending; then, on the thread that
// registered it, runs the poll of the run's other processes (ranks.hpp),
// which throws the stop of another rank.
void check_interrupt();

// The poll of the run's processes, run by check_interrupt on the calling
// thread only (the one thread that talks to them); nullptr removes it.
void set_safe_point_poll(void (*poll)(void* context), void* context);

// " stopped by signal SIGINT" (or the signal's number).
std::string interrupt_message(int sig);

}  // namespace lumband
