#pragma once
// A pool of threads that works through the points of one kz value in any
// order, while the caller takes the finished points in path order. Threads
// are started when a job needs them, never more than the job has points,
// and then kept for the rest of the run.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace lumband {

class PointPool {
 public:
  using Task = std::function<void(int index, int worker)>;

  // At most max_threads threads, none started yet.
  explicit PointPool(int max_threads);
  ~PointPool();
  PointPool(const PointPool&) = delete;
  PointPool& operator=(const PointPool&) = delete;

  int size() const { return static_cast<int>(threads_.size()); }

  // Starts task(index, worker) for index = 1 ... count on the pool threads,
  // first starting threads up to min(max_threads, count). A thread that
  // cannot be started stops the run (" cannot start a thread of the run:
  // REASON") before any index is handed out. The task must not throw.
  void start(const Task& task, int count);
  // Waits until the task of index has returned, or a signal is pending.
  void wait_for(int index);
  // Lets no further index start and waits for the running ones.
  void cancel_and_wait();
  // Waits until every index of the current job has returned.
  void wait_all();

 private:
  static void* thread_main(void* self);
  void worker_main(int worker, long seen);
  void grow(int nthreads);

  int max_threads_;
  std::vector<pthread_t> threads_;
  std::mutex m_;
  std::condition_variable cv_work_, cv_done_;
  const Task* task_ = nullptr;
  int count_ = 0;
  int finished_ = 0;
  int running_ = 0;
  long generation_ = 0;
  bool quit_ = false;
  std::atomic<int> next_{1};
  std::vector<char> done_;
};

}  // namespace lumband
