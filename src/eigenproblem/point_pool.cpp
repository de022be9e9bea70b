#include "eigenproblem/point_pool.hpp"

namespace lumband {

PointPool::PointPool(int nthreads) {
  for (int w = 0; w < nthreads; ++w) threads_.emplace_back([this, w] { worker_main(w); });
}

PointPool::~PointPool() {
  {
    std::lock_guard<std::mutex> lk(m_);
    quit_ = true;
  }
  cv_work_.notify_all();
  for (auto& t : threads_) t.join();
}

void PointPool::start(const Task& task, int count) {
  {
    // A thread still inside the previous job holds that job's task and count:
    // let it leave before the counter is reset for the new one.
    std::unique_lock<std::mutex> lk(m_);
    cv_done_.wait(lk, [&] { return running_ == 0; });
    task_ = &task;
    count_ = count;
    finished_ = 0;
    done_.assign(static_cast<size_t>(count) + 1, 0);
    next_.store(1);
    ++generation_;
  }
  cv_work_.notify_all();
}

void PointPool::worker_main(int worker) {
  long seen = 0;
  for (;;) {
    const Task* task;
    int count;
    {
      std::unique_lock<std::mutex> lk(m_);
      cv_work_.wait(lk, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
      task = task_;
      count = count_;
      ++running_;
    }
    for (;;) {
      const int i = next_.fetch_add(1);
      if (i > count) break;
      (*task)(i, worker);
      {
        std::lock_guard<std::mutex> lk(m_);
        done_[i] = 1;
        ++finished_;
      }
      cv_done_.notify_all();
    }
    {
      std::lock_guard<std::mutex> lk(m_);
      --running_;
    }
    cv_done_.notify_all();
  }
}

void PointPool::wait_for(int index) {
  std::unique_lock<std::mutex> lk(m_);
  cv_done_.wait(lk, [&] { return done_[index] != 0; });
}

void PointPool::wait_all() {
  std::unique_lock<std::mutex> lk(m_);
  cv_done_.wait(lk, [&] { return finished_ == count_ && running_ == 0; });
}

void PointPool::cancel_and_wait() {
  next_.store(1 << 30);
  std::unique_lock<std::mutex> lk(m_);
  cv_done_.wait(lk, [&] { return running_ == 0; });
}

}  // namespace lumband
