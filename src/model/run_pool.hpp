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

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <vector>

#include "linalg/blas_room.hpp"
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

  // The room made for the BLAS's buffers on the threads of this pool (the
  // stages hand their BLAS work to them from the calling thread).
  BlasRoom& blas_room() { return blas_room_; }

  // Fixed blocks: runs body(b) once for every b = 0 ... nblocks - 1, on the
  // calling thread and up to max_threads - 1 pool threads, and returns when
  // all have returned. Whichever thread runs a block, the block computes the
  // same thing, so the results do not depend on the number of threads. The
  // body must not throw.
  void for_blocks(int nblocks, const std::function<void(int)>& body);

  // An ordered job in up to two phases, index = 1 ... count, on the pool
  // threads (a worker index per thread, below):
  //   first(index, worker), taken in increasing index; an index starts only
  //     when it is within `window` of the last index the caller released (so
  //     the slots of the job can be a ring of that many entries) and when
  //     its gate, gate(index) (an earlier index, or 0 for none), has been
  //     released;
  //   second(index, worker), when there is one, once first(index) has
  //     returned, the lowest such index first.
  // A free thread takes a first phase whenever one may start, and a second
  // phase otherwise: the first phases of the last indices start as early as
  // they can and the second phases fill the threads around them, so the job
  // ends with one second phase and not with a whole index alone. No task
  // waits inside the pool for another: a gate is a condition of the start.
  // The threads 0 ... min(max_threads, count, window) - 1 take part, started
  // when not yet running; tasks see worker < that. Tasks must not throw.
  struct Job {
    Task first;
    Task second;                     // empty: one phase
    std::function<int(int)> gate;    // empty: no gates
  };
  void start(const Job& job, int count, int window);  // the pool keeps a copy of job
  void start(const Task& task, int count, int window) { start(Job{task, {}, {}}, count, window); }
  // Waits until index has finished (both phases), or a signal is pending.
  void wait_for(int index);
  // The caller is done with index (and every index before it).
  void release(int index);
  // Lets no further index start and waits for the running ones.
  void cancel_and_wait();
  // Waits until every index of the job has returned.
  void wait_all();

 private:
  static void* thread_main(void* self);
  void worker_main(int worker);
  void grow(int nthreads);
  // Hands the pool threads 0 ... workers - 1 the indices 1 ... count.
  void begin(const Job& job, int workers, int count, int window);
  bool claimable(int worker) const;         // a first phase; with m_ held; the caller is worker -1
  bool claimable_second(int worker) const;  // a second phase; with m_ held
  void finish(int index);                   // with m_ held
  // Runs blocks of the current batch until none is left to claim; returns
  // the batch's generation.
  unsigned help_with_batch();
  // Waits, m_ held by lk, until done(): first watching the epoch without
  // the lock for a moment, then asleep.
  template <class Done>
  void wait_done(std::unique_lock<std::mutex>& lk, const Done& done);

  int max_threads_;
  BlasRoom blas_room_;
  std::vector<pthread_t> threads_;
  std::vector<void*> stacks_;  // the stacks of the threads, ours to give back
  mutable std::mutex m_;
  std::condition_variable cv_work_, cv_done_;
  // Changed (with m_ held) whenever cv_work_ or cv_done_ is notified.
  std::atomic<unsigned> work_epoch_{0}, done_epoch_{0};
  // The batch of for_blocks: generation (bits 40 ...), count (20 ... 39)
  // and next block (0 ... 19) in one word, claimed by compare and swap; the
  // body, set before the generation is published; the blocks not yet returned.
  static constexpr std::uint64_t batch_field = (1u << 20) - 1;
  static unsigned batch_generation(std::uint64_t v) { return static_cast<unsigned>((v >> 40) & batch_field); }
  static std::uint64_t batch_count(std::uint64_t v) { return (v >> 20) & batch_field; }
  static std::uint64_t batch_next(std::uint64_t v) { return v & batch_field; }
  std::atomic<std::uint64_t> batch_{0};
  const std::function<void(int)>* batch_body_ = nullptr;
  std::atomic<int> batch_left_{0};
  const Job* job_ = nullptr;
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
  std::priority_queue<int, std::vector<int>, std::greater<int>> second_ready_;  // first phase done
  Job current_;  // the job job_ points to while there is one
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
