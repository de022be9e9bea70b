#pragma once
// A fixed pool of threads that works through the points of one kz value in
// any order, while the caller takes the finished points in path order.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumband {

class PointPool {
 public:
  using Task = std::function<void(int index, int worker)>;

  explicit PointPool(int nthreads);
  ~PointPool();
  PointPool(const PointPool&) = delete;
  PointPool& operator=(const PointPool&) = delete;

  int size() const { return static_cast<int>(threads_.size()); }

  // Starts task(index, worker) for index = 1 ... count on the pool threads.
  // The task must not throw.
  void start(const Task& task, int count);
  // Waits until the task of index has returned.
  void wait_for(int index);
  // Lets no further index start and waits for the running ones.
  void cancel_and_wait();
  // Waits until every index of the current job has returned.
  void wait_all();

 private:
  void worker_main(int worker);

  std::vector<std::thread> threads_;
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
