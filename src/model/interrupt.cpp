#include "model/interrupt.hpp"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <iterator>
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

// The signals that end a run, and which of them this process handles: a
// signal the caller left ignored (nohup for SIGHUP, a shell's background job
// for SIGINT) stays ignored. Written before any handler is installed.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
bool handled[std::size(stop_signals)] = {};

extern "C" void on_signal(int sig) {
  pending.store(sig);
  // The run may be deep in a long stage (the dielectric inversion, an
  // eigenproblem of order 2000) before its next safe point: a second signal
  // is not waited for, it ends the process at once by its default action.
  // This one's own action is already the default (SA_RESETHAND).
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (std::size_t i = 0; i < std::size(stop_signals); ++i)
    if (handled[i] && stop_signals[i] != sig) sigaction(stop_signals[i], &dfl, nullptr);
}

}  // namespace

Interrupted::Interrupted(int sig) : Stop(interrupt_message(sig)), signal(sig) {}

void install_interrupt_handlers() {
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  // The handler only records the signal. Without SA_RESTART a system call
  // that waits (a console write whose reader has stopped reading, as
  // mpirun's does when it is signalled; a record for a full pipe) ends with
  // EINTR instead of going on waiting, and the run acts on the signal: main
  // names the pending signal, not the write that it cut short.
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : stop_signals) sigaddset(&sa.sa_mask, sig);
  for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
    struct sigaction old = {};
    if (sigaction(stop_signals[i], nullptr, &old) != 0) continue;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    handled[i] = sigaction(stop_signals[i], &sa, nullptr) == 0;
  }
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
