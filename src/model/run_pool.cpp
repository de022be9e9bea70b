#include "model/run_pool.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <climits>
#include <cstring>
#include <stdexcept>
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
  RunPool* pool;
  int worker;
};

}  // namespace

RunPool::RunPool(int max_threads) : max_threads_(max_threads < 1 ? 1 : max_threads) {}

RunPool::~RunPool() {
  {
    std::lock_guard<std::mutex> lk(m_);
    quit_ = true;
  }
  cv_work_.notify_all();
  for (pthread_t t : threads_) pthread_join(t, nullptr);
  for (void* stack : stacks_) ::munmap(stack, thread_stack_bytes);
}

int RunPool::size() const {
  std::lock_guard<std::mutex> lk(m_);
  return static_cast<int>(threads_.size());
}

void* RunPool::thread_main(void* arg) {
  const Start* s = static_cast<Start*>(arg);
  RunPool* pool = s->pool;
  const int worker = s->worker;
  delete s;
  pool->worker_main(worker);
  return nullptr;
}

void RunPool::grow(int nthreads) {
  if (nthreads > max_threads_) nthreads = max_threads_;
  // Only the calling thread of the run starts threads, between jobs.
  while (static_cast<int>(threads_.size()) < nthreads) {
    // The stack is ours, with a guard page below it: when the memory for it
    // cannot be had, the run says so (std::bad_alloc), and a thread the
    // system then refuses is refused for a limit on threads.
    void* stack = ::mmap(nullptr, thread_stack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                         -1, 0);
    if (stack == MAP_FAILED) throw std::bad_alloc();
    ::mprotect(stack, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), PROT_NONE);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, thread_stack_bytes);
    pthread_t t;
    auto* s = new Start{this, static_cast<int>(threads_.size())};
    const int rc = pthread_create(&t, &attr, &RunPool::thread_main, s);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      delete s;
      ::munmap(stack, thread_stack_bytes);
      // The threads already running wait for work that will not come; the
      // destructor ends them. Nothing waits for the one that did not start.
      stop(std::string(" cannot start a thread of the run: ") + std::strerror(rc));
    }
    std::lock_guard<std::mutex> lk(m_);
    threads_.push_back(t);
    stacks_.push_back(stack);
  }
}

bool RunPool::claimable(int worker) const {
  if (!job_ || worker >= job_workers_ || cancelled_ || next_ > count_ || next_ > released_ + window_) return false;
  return !job_->gate || job_->gate(next_) <= released_;
}

bool RunPool::claimable_second(int worker) const {
  return job_ && worker < job_workers_ && !cancelled_ && !second_ready_.empty();
}

void RunPool::finish(int index) {
  done_[static_cast<std::size_t>(index)] = 1;
  ++finished_;
  cv_done_.notify_all();
}

void RunPool::worker_main(int worker) {
  std::unique_lock<std::mutex> lk(m_);
  for (;;) {
    cv_work_.wait(lk, [&] { return quit_ || claimable(worker) || claimable_second(worker); });
    if (quit_) return;
    const Job* job = job_;
    const bool first = claimable(worker);
    int i;
    if (first) {
      i = next_++;
    } else {
      i = second_ready_.top();
      second_ready_.pop();
    }
    ++running_;
    lk.unlock();
    (first ? job->first : job->second)(i, worker);
    lk.lock();
    --running_;
    if (first && job->second) {
      second_ready_.push(i);
      cv_work_.notify_one();
      cv_done_.notify_all();  // a cancel may be waiting for the running ones
    } else {
      finish(i);
    }
  }
}

void RunPool::begin(const Job& job, int workers, int count, int window) {
  {
    std::lock_guard<std::mutex> lk(m_);
    // No thread is inside a task now: the copy replaces nothing in use.
    current_ = job;
    job_ = &current_;
    job_workers_ = workers;
    count_ = count;
    next_ = 1;
    window_ = window;
    released_ = 0;
    finished_ = 0;
    cancelled_ = false;
    done_.assign(static_cast<std::size_t>(count) + 1, 0);
    second_ready_ = {};
  }
  cv_work_.notify_all();
}

void RunPool::start(const Job& job, int count, int window) {
  if (window < 1) window = 1;
  {
    // A thread still inside the previous job holds its task: let it leave
    // before the job is replaced.
    std::unique_lock<std::mutex> lk(m_);
    cv_done_.wait(lk, [&] { return running_ == 0; });
    job_ = nullptr;
  }
  int want = count < window ? count : window;
  if (want > max_threads_) want = max_threads_;
  grow(want);
  // Threads beyond these (started by a larger job before) sit this one out,
  // so that no more threads take part than the job can keep busy.
  begin(job, want, count, window);
}

void RunPool::wait_for(int index) {
  // A signal cannot wake a condition variable: look for one now and then, so
  // that an interrupted run does not wait for the points before this one.
  std::unique_lock<std::mutex> lk(m_);
  while (!cv_done_.wait_for(lk, std::chrono::milliseconds(20),
                            [&] { return done_[static_cast<std::size_t>(index)] != 0; }))
    if (pending_interrupt()) return;
}

void RunPool::release(int index) {
  {
    std::lock_guard<std::mutex> lk(m_);
    if (index > released_) released_ = index;
  }
  cv_work_.notify_all();
}

void RunPool::cancel_and_wait() {
  std::unique_lock<std::mutex> lk(m_);
  cancelled_ = true;
  cv_work_.notify_all();
  cv_done_.wait(lk, [&] { return running_ == 0; });
  job_ = nullptr;
}

void RunPool::wait_all() {
  std::unique_lock<std::mutex> lk(m_);
  cv_done_.wait(lk, [&] { return finished_ == count_ && running_ == 0; });
  job_ = nullptr;
}

void RunPool::for_blocks(int nblocks, const std::function<void(int)>& body) {
  if (nblocks < 1) return;
  // The calling thread takes blocks too: max_threads threads in all.
  const int helpers = (nblocks < max_threads_ ? nblocks : max_threads_) - 1;
  if (helpers < 1) {
    for (int b = 0; b < nblocks; ++b) body(b);
    return;
  }
  {
    std::unique_lock<std::mutex> lk(m_);
    if (job_) throw std::logic_error("RunPool::for_blocks inside a running job");
  }
  grow(helpers);
  begin(Job{[&body](int i, int) { body(i - 1); }, {}, {}}, helpers, nblocks, INT_MAX - nblocks);
  std::unique_lock<std::mutex> lk(m_);
  while (claimable(-1)) {
    const int i = next_++;
    lk.unlock();
    body(i - 1);
    lk.lock();
    finish(i);
  }
  cv_done_.wait(lk, [&] { return finished_ == count_ && running_ == 0; });
  job_ = nullptr;
}

void PoolExecutor::run(void* ctx, int nblocks, void (*body)(void* arg, int block), void* arg) {
  auto* self = static_cast<PoolExecutor*>(ctx);
  self->pool_->for_blocks(nblocks, [body, arg](int b) { body(arg, b); });
}

}  // namespace lumband
