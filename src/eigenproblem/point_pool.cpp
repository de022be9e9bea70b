#include "eigenproblem/point_pool.hpp"

#include <chrono>
#include <cstring>
#include <string>

#include "model/interrupt.hpp"
#include "model/stop.hpp"

namespace lumband {

namespace {

// The stack of a pool thread: the solvers keep their arrays on the heap and
// need little stack; the default (the stack limit of the shell, often 8 MB)
// would reserve far more address space than a run under a memory limit has.
constexpr std::size_t thread_stack_bytes = 2u << 20;

struct Start {
  PointPool* pool;
  int worker;
  long seen;  // the job generation at its start: a new thread waits for the next job
};

}  // namespace

PointPool::PointPool(int max_threads) : max_threads_(max_threads < 1 ? 1 : max_threads) {}

PointPool::~PointPool() {
  {
    std::lock_guard<std::mutex> lk(m_);
    quit_ = true;
  }
  cv_work_.notify_all();
  for (pthread_t t : threads_) pthread_join(t, nullptr);
}

void* PointPool::thread_main(void* arg) {
  const Start* s = static_cast<Start*>(arg);
  PointPool* pool = s->pool;
  const int worker = s->worker;
  const long seen = s->seen;
  delete s;
  pool->worker_main(worker, seen);
  return nullptr;
}

void PointPool::grow(int nthreads) {
  if (nthreads > max_threads_) nthreads = max_threads_;
  while (size() < nthreads) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, thread_stack_bytes);
    pthread_t t;
    // (generation_ changes only on this thread, in start)
    auto* s = new Start{this, size(), generation_};
    const int rc = pthread_create(&t, &attr, &PointPool::thread_main, s);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      delete s;
      // The threads already running wait for work that will not come; the
      // destructor ends them. Nothing waits for the one that did not start.
      stop(std::string(" cannot start a thread of the run: ") + std::strerror(rc));
    }
    threads_.push_back(t);
  }
}

void PointPool::start(const Task& task, int count) {
  {
    // A thread still inside the previous job holds that job's task and count:
    // let it leave before the counter is reset for the new one.
    std::unique_lock<std::mutex> lk(m_);
    cv_done_.wait(lk, [&] { return running_ == 0; });
  }
  grow(count);
  {
    std::lock_guard<std::mutex> lk(m_);
    task_ = &task;
    count_ = count;
    finished_ = 0;
    done_.assign(static_cast<size_t>(count) + 1, 0);
    next_.store(1);
    ++generation_;
  }
  cv_work_.notify_all();
}

void PointPool::worker_main(int worker, long seen) {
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
  // A signal cannot wake a condition variable: look for one now and then, so
  // that an interrupted run does not wait for the points before this one.
  std::unique_lock<std::mutex> lk(m_);
  while (!cv_done_.wait_for(lk, std::chrono::milliseconds(20), [&] { return done_[index] != 0; }))
    if (pending_interrupt()) return;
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
