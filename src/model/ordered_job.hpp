#pragma once
// An ordered job: indices 1 ... count, each in up to two phases, handed out
// in increasing index to the threads that take part, and consumed by one
// caller in the same order (wait_for, then release). The caller's release
// opens the window: an index starts only within `window` of the last index
// released, so the results can live in a ring of that many slots; and an
// index with a gate starts only once its gate is released.
//
// Claims and releases are made under one mutex, held for a few
// instructions; whether index i is done is atomic, so that the caller's wait
// for an index that is done takes no lock, and a release that opens no new
// chunk of work wakes nobody.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

#include "model/wakeup.hpp"

namespace lumband {

class OrderedJob {
 public:
  using Task = std::function<void(int index, int worker)>;
  struct Tasks {
    Task first;
    Task second;                   // empty: one phase
    std::function<int(int)> gate;  // empty: no gates
  };
  struct Shape {
    int count = 0;
    int window = 1;
    int workers = 1;  // threads 0 ... workers - 1 take part
    int chunk = 1;    // first phases a thread claims at once
  };

  // A new job; no thread may be inside a task of the one before (idle()).
  void begin(const Tasks& tasks, const Shape& shape);
  // Claims and runs what worker may take now; false when there was nothing.
  // work is notified when a second phase becomes free, done when an index
  // has finished.
  bool run_some(int worker, Wakeup& work, Wakeup& done);

  bool finished(int index) const { return done_[index].load(std::memory_order_acquire) != 0; }
  bool all_finished() const { return finished_.load(std::memory_order_acquire) == shape_.count && idle(); }
  bool idle() const { return running_.load(std::memory_order_acquire) == 0; }
  // The caller is done with index and every one before; true when this lets
  // a chunk of first phases start (or the job's last ones).
  bool release(int index);
  // Lets nothing further start; the running tasks run on to their end.
  void cancel();

 private:
  // The next first phase may start; with m_ held.
  bool may_start(int index) const;

  Tasks tasks_;
  Shape shape_;
  std::mutex m_;
  int next_ = 1;  // the next first phase; with m_ held
  std::priority_queue<int, std::vector<int>, std::greater<int>> second_ready_;  // with m_ held
  std::atomic<int> released_{0};
  std::atomic<int> running_{0};
  std::atomic<int> finished_{0};
  std::atomic<bool> cancelled_{false};
  std::unique_ptr<std::atomic<unsigned char>[]> done_;
};

}  // namespace lumband
