#include "model/interrupt.hpp"

#include <atomic>
#include <csignal>

namespace lumband {

namespace {

// Lock-free, so that storing from a signal handler is safe.
std::atomic<int> pending{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_signal(int sig) {
  pending.store(sig);
  // The next one of the same kind is not waited for.
  std::signal(sig, SIG_DFL);
}

}  // namespace

Interrupted::Interrupted(int sig) : Stop(interrupt_message(sig)), signal(sig) {}

void install_interrupt_handlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, on_signal);
}

int pending_interrupt() { return pending.load(); }

void check_interrupt() {
  if (const int sig = pending.load()) throw Interrupted(sig);
}

std::string interrupt_message(int sig) {
  switch (sig) {
    case SIGINT: return " stopped by signal SIGINT";
    case SIGTERM: return " stopped by signal SIGTERM";
    case SIGHUP: return " stopped by signal SIGHUP";
  }
  return " stopped by signal " + std::to_string(sig);
}

}  // namespace lumband
