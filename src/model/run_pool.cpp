#include "model/run_pool.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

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

// How long a thread that runs out of work watches for more before it sleeps
// on a condition variable. The blocks of the dielectric stage follow each
// other within microseconds, and a sleeping thread of a virtual machine
// takes tens of them to wake (its processor halts): a batch of fifteen
// blocks took 80 us when every thread slept between batches.
constexpr auto watch_time = std::chrono::microseconds(200);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until changed() (true) or the deadline passes (false), without any lock.
template <class Changed>
bool watch(const Changed& changed, std::chrono::steady_clock::time_point deadline) {
  for (unsigned i = 1;; ++i) {
    if (changed()) return true;
    cpu_relax();
    if (i % 64 == 0 && std::chrono::steady_clock::now() > deadline) return false;
  }
}

// Watches epoch until it differs from seen (true) or the deadline passes.
bool watch(const std::atomic<unsigned>& epoch, unsigned seen, std::chrono::steady_clock::time_point deadline) {
  return watch([&] { return epoch.load(std::memory_order_acquire) != seen; }, deadline);
}

// For the watch time, m_ held by lk on entry and exit, watches epoch without
// the lock and tests ready() at each change; returns early once it holds.
// Whatever makes ready() true changes the epoch with m_ held, after this
// reading of it or before ready() is tested, so a change is never missed;
// the caller's condition variable decides, the watch only saves the sleep.
template <class Ready>
void watch_until(std::unique_lock<std::mutex>& lk, const std::atomic<unsigned>& epoch, const Ready& ready) {
  const auto deadline = std::chrono::steady_clock::now() + watch_time;
  while (!ready()) {
    const unsigned seen = epoch.load(std::memory_order_relaxed);
    lk.unlock();
    const bool changed = watch(epoch, seen, deadline);
    lk.lock();
    if (!changed) return;
  }
}

}  // namespace

RunPool::RunPool(int max_threads) : max_threads_(max_threads < 1 ? 1 : max_threads) {}

RunPool::~RunPool() {
  {
    std::lock_guard<std::mutex> lk(m_);
    quit_ = true;
    work_epoch_.fetch_add(1, std::memory_order_release);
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
  done_epoch_.fetch_add(1, std::memory_order_release);
  cv_done_.notify_all();
}

template <class Done>
void RunPool::wait_done(std::unique_lock<std::mutex>& lk, const Done& done) {
  watch_until(lk, done_epoch_, done);
  cv_done_.wait(lk, done);
}

void RunPool::worker_main(int worker) {
  unsigned seen_batch = batch_generation(batch_.load(std::memory_order_acquire));
  std::unique_lock<std::mutex> lk(m_);
  for (;;) {
    auto batch_waits = [&] { return batch_generation(batch_.load(std::memory_order_acquire)) != seen_batch; };
    auto ready = [&] { return quit_ || claimable(worker) || claimable_second(worker) || batch_waits(); };
    if (!ready()) {
      // Watch without the lock: a batch of blocks is taken from here without
      // it, so that fifteen threads do not queue on the mutex for each one.
      const unsigned seen = work_epoch_.load(std::memory_order_relaxed);
      lk.unlock();
      watch([&] { return batch_waits() || work_epoch_.load(std::memory_order_acquire) != seen; },
            std::chrono::steady_clock::now() + watch_time);
      if (batch_waits()) {
        seen_batch = help_with_batch();
        lk.lock();
        continue;
      }
      lk.lock();
      cv_work_.wait(lk, ready);
    }
    if (quit_) return;
    if (batch_waits()) {
      lk.unlock();
      seen_batch = help_with_batch();
      lk.lock();
      continue;
    }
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
      work_epoch_.fetch_add(1, std::memory_order_release);
      done_epoch_.fetch_add(1, std::memory_order_release);
      cv_work_.notify_one();
      cv_done_.notify_all();  // a cancel may be waiting for the running ones
    } else {
      finish(i);
    }
  }
}

unsigned RunPool::help_with_batch() {
  for (;;) {
    std::uint64_t v = batch_.load(std::memory_order_acquire);
    const unsigned generation = batch_generation(v);
    // Claims the next block of this generation, if any is left.
    for (;;) {
      if (batch_next(v) >= batch_count(v)) return generation;
      if (batch_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_acquire)) break;
      if (batch_generation(v) != generation) return generation;  // a newer batch: seen at the next look
    }
    // The block is claimed and unfinished, so the batch and its body stand.
    (*batch_body_)(static_cast<int>(batch_next(v)));
    if (batch_left_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lk(m_);
      done_epoch_.fetch_add(1, std::memory_order_release);
      cv_done_.notify_all();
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
    work_epoch_.fetch_add(1, std::memory_order_release);
  }
  cv_work_.notify_all();
}

void RunPool::start(const Job& job, int count, int window) {
  if (window < 1) window = 1;
  {
    // A thread still inside the previous job holds its task: let it leave
    // before the job is replaced.
    std::unique_lock<std::mutex> lk(m_);
    wait_done(lk, [&] { return running_ == 0; });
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
  watch_until(lk, done_epoch_, [&] { return done_[static_cast<std::size_t>(index)] != 0; });
  while (!cv_done_.wait_for(lk, std::chrono::milliseconds(20),
                            [&] { return done_[static_cast<std::size_t>(index)] != 0; }))
    if (pending_interrupt()) return;
}

void RunPool::release(int index) {
  {
    std::lock_guard<std::mutex> lk(m_);
    if (index > released_) released_ = index;
    work_epoch_.fetch_add(1, std::memory_order_release);
  }
  cv_work_.notify_all();
}

void RunPool::cancel_and_wait() {
  std::unique_lock<std::mutex> lk(m_);
  cancelled_ = true;
  work_epoch_.fetch_add(1, std::memory_order_release);
  cv_work_.notify_all();
  cv_done_.wait(lk, [&] { return running_ == 0; });
  job_ = nullptr;
}

void RunPool::wait_all() {
  std::unique_lock<std::mutex> lk(m_);
  wait_done(lk, [&] { return finished_ == count_ && running_ == 0; });
  job_ = nullptr;
}

void RunPool::for_blocks(int nblocks, const std::function<void(int)>& body) {
  if (nblocks < 1) return;
  // The calling thread takes blocks too: max_threads threads in all.
  const int helpers = (nblocks < max_threads_ ? nblocks : max_threads_) - 1;
  if (helpers < 1 || nblocks > static_cast<int>(batch_field)) {
    for (int b = 0; b < nblocks; ++b) body(b);
    return;
  }
  {
    std::unique_lock<std::mutex> lk(m_);
    if (job_) throw std::logic_error("RunPool::for_blocks inside a running job");
  }
  grow(helpers);
  // The blocks are claimed from one word: generation, count and next block.
  // Every thread started takes part (those beyond the helpers only once
  // they are idle anyway).
  batch_body_ = &body;
  batch_left_.store(nblocks, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lk(m_);
    const std::uint64_t generation = (batch_generation(batch_.load(std::memory_order_relaxed)) + 1u) & batch_field;
    batch_.store(generation << 40 | static_cast<std::uint64_t>(nblocks) << 20, std::memory_order_release);
    work_epoch_.fetch_add(1, std::memory_order_release);
  }
  cv_work_.notify_all();
  help_with_batch();
  // Every block is claimed; wait until the last one has returned.
  auto done = [&] { return batch_left_.load(std::memory_order_acquire) == 0; };
  if (!watch(done, std::chrono::steady_clock::now() + watch_time)) {
    std::unique_lock<std::mutex> lk(m_);
    cv_done_.wait(lk, done);
  }
  batch_body_ = nullptr;
}

void PoolExecutor::run(void* ctx, int nblocks, void (*body)(void* arg, int block), void* arg) {
  auto* self = static_cast<PoolExecutor*>(ctx);
  self->pool_->for_blocks(nblocks, [body, arg](int b) { body(arg, b); });
}

}  // namespace lumband
