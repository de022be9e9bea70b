#pragma once
// How the threads of the pool wait for each other: a waiter first watches
// the state it waits for without any lock for a short while (work follows
// work within microseconds, and a sleeping thread of a virtual machine takes
// tens of them to wake: its processor halts), then sleeps on a condition
// variable. A notifier takes the lock only when somebody sleeps, so the
// common case, nobody asleep, is one fence and one load: a point handed on
// costs no system call.
//
// The rule that makes it safe: the notifier changes the state first, then
// calls notify; the sleeper counts itself asleep, then tests the state. The
// fences between the two steps on both sides mean at least one of them sees
// the other's step: either the sleeper sees the new state, or the notifier
// sees the sleeper, and then the lock it takes orders its notification
// after the sleeper's test.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumband {

class Wakeup {
 public:
  // How long a waiter watches before it sleeps.
  static constexpr auto watch_time = std::chrono::microseconds(200);

  // Returns once ready() holds. poll(), when given, is tested beside it at
  // every wake and every 20 ms of sleep, for what cannot notify (a signal):
  // wait then returns false as soon as poll() holds and ready() does not.
  template <class Ready>
  void wait(const Ready& ready) {
    wait(ready, [] { return false; }, false);
  }
  template <class Ready, class Poll>
  bool wait(const Ready& ready, const Poll& poll) {
    return wait(ready, poll, true);
  }

  // After a change of the state a waiter may wait for.
  void notify_all() { notify(true); }
  void notify_one() { notify(false); }

  // A waiter for news of any kind: it reads epoch(), looks for what it
  // wants, and when there is nothing, waits for the epoch to move on; a
  // notifier moves it after its change of the state, and wakes one sleeper
  // or every one.
  unsigned epoch() const { return epoch_.load(std::memory_order_acquire); }
  void wait_past(unsigned seen) {
    wait([&] { return epoch_.load(std::memory_order_acquire) != seen; });
  }
  void news_for_one() {
    epoch_.fetch_add(1, std::memory_order_release);
    notify(false);
  }
  void news_for_all() {
    epoch_.fetch_add(1, std::memory_order_release);
    notify(true);
  }

 private:
  template <class Ready, class Poll>
  bool wait(const Ready& ready, const Poll& poll, bool timed);
  void notify(bool all);

  std::atomic<unsigned> epoch_{0};
  std::atomic<int> sleepers_{0};
  std::mutex m_;
  std::condition_variable cv_;
};

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

template <class Ready, class Poll>
bool Wakeup::wait(const Ready& ready, const Poll& poll, bool timed) {
  const auto deadline = std::chrono::steady_clock::now() + watch_time;
  for (unsigned i = 1; !ready(); ++i) {
    cpu_relax();
    if (i % 64 == 0 && std::chrono::steady_clock::now() > deadline) {
      std::unique_lock<std::mutex> lk(m_);
      sleepers_.fetch_add(1, std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_seq_cst);
      bool ok = true;
      while (!ready()) {
        if (!timed) {
          cv_.wait(lk);
          continue;
        }
        // Tested at every wake, not only at the timeouts: other changes may
        // wake the waiter again and again before the one it waits for.
        cv_.wait_for(lk, std::chrono::milliseconds(20));
        if (!ready() && poll()) {
          ok = false;
          break;
        }
      }
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
      return ok;
    }
  }
  return true;
}

inline void Wakeup::notify(bool all) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_relaxed) == 0) return;
  { std::lock_guard<std::mutex> lk(m_); }
  if (all)
    cv_.notify_all();
  else
    cv_.notify_one();
}

}  // namespace lumband
