#include "model/interrupt.hpp"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace lumband {

namespace {

// Lock-free, so that storing from a signal handler is safe.
std::atomic<int> pending{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The poll of the other processes and the thread it belongs to; set once
// when the processes start, before any pool thread exists.
void (*safe_point_poll)(void*) = nullptr;
void* safe_point_context = nullptr;
std::thread::id safe_point_thread;

extern "C" void on_signal(int sig) {
  pending.store(sig);
  // The next one of the same kind is not waited for.
  std::signal(sig, SIG_DFL);
}

}  // namespace

Interrupted::Interrupted(int sig) : Stop(interrupt_message(sig)), signal(sig) {}

void install_interrupt_handlers() {
  // Without SA_RESTART: a system call that waits (a console write whose
  // reader has stopped reading, as mpirun's does when it is signalled) ends
  // with EINTR instead of going on waiting, and the run acts on the signal.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int pending_interrupt() { return pending.load(); }

void check_interrupt() {
  if (const int sig = pending.load()) throw Interrupted(sig);
  if (safe_point_poll && std::this_thread::get_id() == safe_point_thread) safe_point_poll(safe_point_context);
}

void set_safe_point_poll(void (*poll)(void* context), void* context) {
  safe_point_poll = poll;
  safe_point_context = context;
  safe_point_thread = std::this_thread::get_id();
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
