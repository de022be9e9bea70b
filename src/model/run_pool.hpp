#pragma once
// The one pool of threads of a run. Every parallel stage runs on it: the
// fixed blocks of the dielectric stage (the fill, the Cholesky panels, the
// check of the inverse, the products of the normal-vector rule) in batches,
// and the points of the band loop, every kz value of a pass, as one ordered
// job. The two are separate pieces (block_batch.hpp, ordered_job.hpp) that
// share the threads and the one way they sleep and wake (wakeup.hpp).
//
// What may nest:
//   - a batch may be started by the run's calling thread at any time, also
//     while a job runs (the job's threads take its blocks between tasks);
//   - a batch started inside a task or a block runs its blocks on that
//     thread, in turn: the same results, and no waiting on threads that may
//     all be inside tasks;
//   - a job is started, waited for and released by the calling thread only,
//     one job at a time.
//
// Threads are started when a batch or job first needs them, never more than
// it can keep busy, and then kept for the rest of the run. A thread that
// cannot be started stops the run (" cannot start a thread of the run:
// REASON") before any index of that job is handed out, so nothing ever
// waits for a thread that does not exist.
#include <pthread.h>

#include <atomic>
#include <functional>
#include <vector>

#include "linalg/blas_room.hpp"
#include "linalg/block_executor.hpp"
#include "model/block_batch.hpp"
#include "model/ordered_job.hpp"
#include "model/wakeup.hpp"

namespace lumband {

class RunPool {
 public:
  using Task = OrderedJob::Task;
  using Job = OrderedJob::Tasks;

  // At most max_threads threads (at least 1), none started yet.
  explicit RunPool(int max_threads);
  ~RunPool();
  RunPool(const RunPool&) = delete;
  RunPool& operator=(const RunPool&) = delete;

  int max_threads() const { return max_threads_; }
  int size() const { return static_cast<int>(threads_.size()); }  // threads started so far

  // The room made for the BLAS's buffers on the threads of this pool (the
  // stages hand their BLAS work to them from the calling thread).
  BlasRoom& blas_room() { return blas_room_; }

  // Fixed blocks: runs body(b) once for every b = 0 ... nblocks - 1, on the
  // calling thread and up to max_threads - 1 pool threads (and no more than
  // the cores of the affinity mask, less one), and returns when
  // all have returned. Whichever thread runs a block, the block computes the
  // same thing, so the results do not depend on the number of threads. The
  // body must not throw.
  void for_blocks(int nblocks, const std::function<void(int)>& body);

  // An ordered job in up to two phases, index = 1 ... count, on `threads`
  // pool threads (0: as many as may; never more than max_threads, count or
  // window), worker indices 0 ... threads - 1:
  //   first(index, worker), taken in increasing index, `chunk` consecutive
  //     indices at a claim; an index starts only when it is within `window`
  //     of the last index the caller released (so the slots of the job can
  //     be a ring of that many entries) and when its gate, gate(index) (an
  //     earlier index, or 0 for none), has been released;
  //   second(index, worker), when there is one: with chunk > 1 right after
  //     the first phase on the same thread; with chunk 1 once first(index)
  //     has returned, the lowest such index first, by whichever thread is free.
  // A free thread takes a first phase whenever one may start, and a second
  // phase otherwise: the first phases of the last indices start as early as
  // they can and the second phases fill the threads around them, so the job
  // ends with one second phase and not with a whole index alone. No task
  // waits inside the pool for another: a gate is a condition of the start.
  // Tasks must not throw.
  void start(const Job& job, int count, int window, int threads = 0, int chunk = 1);  // keeps a copy of job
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

  int max_threads_;
  BlasRoom blas_room_;
  int cores_;  // of the affinity mask: a batch takes no more threads
  std::vector<pthread_t> threads_;
  std::vector<void*> stacks_;  // the stacks of the threads, ours to give back
  std::atomic<bool> quit_{false};
  Wakeup work_;  // the pool threads wait here for a batch, a job, a free index
  Wakeup done_;  // the caller waits here for a block, an index, the running tasks
  BlockBatch batch_;
  OrderedJob job_;
  int job_workers_ = 0;  // the threads of the job in hand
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
