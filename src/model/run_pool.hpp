#pragma once
// The one pool of threads of a run. Every parallel stage runs on it: the
// fixed blocks of the dielectric stage (the fill, the Cholesky panels, the
// check of the inverse, the products of the normal-vector rule) and the
// points of the band loop, every kz value of a pass in one queue.
//
// Threads are started when a job first needs them, never more than the job
// has indices, and then kept for the rest of the run. A thread that cannot
// be started stops the run (" cannot start a thread of the run: REASON")
// before any index of that job is handed out, so nothing ever waits for a
// thread that does not exist.
#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "linalg/block_executor.hpp"

namespace lumband {

class RunPool {
 public:
  using Task = std::function<void(int index, int worker)>;

  // At most max_threads threads (at least 1), none started yet.
  explicit RunPool(int max_threads);
  ~RunPool();
  RunPool(const RunPool&) = delete;
  RunPool& operator=(const RunPool&) = delete;

  int max_threads() const { return max_threads_; }
  int size() const;  // threads started so far

  // Fixed blocks: runs body(b) once for every b = 0 ... nblocks - 1, on the
  // calling thread and up to max_threads - 1 pool threads, and returns when
  // all have returned. Whichever thread runs a block, the block computes the
  // same thing, so the results do not depend on the number of threads. The
  // body must not throw.
  void for_blocks(int nblocks, const std::function<void(int)>& body);

  // An ordered job: task(index, worker) for index = 1 ... count on the pool
  // threads (worker = 0 ... max_threads - 1, one per thread), taken in
  // increasing index. An index starts only when it is within `window` of the
  // last index the caller released, so the slots of the job can be a ring of
  // that many entries. Starts threads up to min(max_threads, count, window).
  // The task must not throw.
  void start(const Task& task, int count, int window);
  // Waits until the task of index has returned, or a signal is pending.
  void wait_for(int index);
  // The caller is done with index (and every index before it).
  void release(int index);
  // For a task: waits until the caller has released index; false when the
  // job was cancelled meanwhile (the task should then return at once).
  bool wait_released(int index);
  // Lets no further index start and waits for the running ones.
  void cancel_and_wait();
  // Waits until every index of the job has returned.
  void wait_all();

 private:
  static void* thread_main(void* self);
  void worker_main(int worker);
  void grow(int nthreads);
  // Hands the pool threads 0 ... workers - 1 the indices 1 ... count.
  void begin(const Task& task, int workers, int count, int window);
  bool claimable(int worker) const;  // with m_ held; the caller is worker -1

  int max_threads_;
  std::vector<pthread_t> threads_;
  std::vector<void*> stacks_;  // the stacks of the threads, ours to give back
  mutable std::mutex m_;
  std::condition_variable cv_work_, cv_done_;
  const Task* task_ = nullptr;
  int job_workers_ = 0;  // pool threads 0 ... job_workers_ - 1 take part
  int count_ = 0;
  int next_ = 1;
  int window_ = 0;
  int released_ = 0;
  int finished_ = 0;
  int running_ = 0;
  bool cancelled_ = false;
  bool quit_ = false;
  std::vector<char> done_;
};

// The pool as the executor the linear-algebra routines take; nullptr runs
// their blocks on the calling thread.
class PoolExecutor {
 public:
  explicit PoolExecutor(RunPool* pool) : pool_(pool) {}
  const BlockExecutor* get() const { return pool_ && pool_->max_threads() > 1 ? &ex_ : nullptr; }

 private:
  static void run(void* ctx, int nblocks, void (*body)(void* arg, int block), void* arg);
  RunPool* pool_;
  BlockExecutor ex_{&PoolExecutor::run, this};
};

// Blocks on the pool when there is one, else one after another on the caller.
template <class Body>
void run_blocks(RunPool* pool, int nblocks, const Body& body) {
  if (pool && pool->max_threads() > 1 && nblocks > 1) {
    pool->for_blocks(nblocks, body);
  } else {
    for (int b = 0; b < nblocks; ++b) body(b);
  }
}

}  // namespace lumband
