#pragma once
// Plain executors for the blocks of the linear-algebra routines, for the
// tests and the benchmarks: a small pool of std::threads kept for the life of
// the object (the caller's thread takes blocks too), and one that runs the
// blocks backwards on the calling thread, so that a block that reads what a
// later block writes shows even without threads.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "linalg/block_executor.hpp"

namespace lumband::test {

class ThreadBlocks {
 public:
  // nthreads in all: the caller and nthreads - 1 pool threads.
  explicit ThreadBlocks(int nthreads) {
    for (int t = 1; t < nthreads; ++t) workers_.emplace_back([this] { work(); });
  }
  ~ThreadBlocks() {
    {
      std::lock_guard<std::mutex> lk(m_);
      quit_ = true;
    }
    start_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  ThreadBlocks(const ThreadBlocks&) = delete;
  ThreadBlocks& operator=(const ThreadBlocks&) = delete;

  const BlockExecutor* executor() const { return &ex_; }

 private:
  static void run(void* ctx, int nblocks, void (*body)(void*, int), void* arg) {
    auto* self = static_cast<ThreadBlocks*>(ctx);
    std::unique_lock<std::mutex> lk(self->m_);
    self->body_ = body;
    self->arg_ = arg;
    self->nblocks_ = nblocks;
    self->next_ = 0;
    self->done_count_ = 0;
    ++self->generation_;
    const long job = self->generation_;
    self->start_.notify_all();
    self->take(lk, job);
    // Only the blocks are waited for: a thread that wakes late finds none left.
    self->done_.wait(lk, [self] { return self->done_count_ == self->nblocks_; });
  }

  // Runs blocks of job while it has some left; lk is held between blocks.
  // A block is claimed under the lock, so a thread that wakes late can never
  // claim a block of a later job.
  void take(std::unique_lock<std::mutex>& lk, long job) {
    while (generation_ == job && next_ < nblocks_) {
      const int b = next_++;
      auto* body = body_;
      void* arg = arg_;
      lk.unlock();
      body(arg, b);
      lk.lock();
      if (++done_count_ == nblocks_) done_.notify_all();
    }
  }

  void work() {
    long seen = 0;
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
      start_.wait(lk, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
      take(lk, seen);
    }
  }

  BlockExecutor ex_{&ThreadBlocks::run, this};
  std::vector<std::thread> workers_;
  std::mutex m_;
  std::condition_variable start_, done_;
  long generation_ = 0;
  bool quit_ = false;
  int nblocks_ = 0, next_ = 0, done_count_ = 0;
  void (*body_)(void*, int) = nullptr;
  void* arg_ = nullptr;
};

// Every block on the calling thread, the last first.
inline const BlockExecutor* backwards() {
  static const BlockExecutor ex{[](void*, int nblocks, void (*body)(void*, int), void* arg) {
                                  for (int b = nblocks - 1; b >= 0; --b) body(arg, b);
                                },
                                nullptr};
  return &ex;
}

}  // namespace lumband::test
