#include "model/run_pool.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "model/interrupt.hpp"
#include "model/stop.hpp"
#include "model/threads.hpp"

namespace lumband {

namespace {

// The stack of a pool thread: the solvers keep their arrays on the heap and
// need little stack; the default (the stack limit of the shell, often 8 MB)
// would reserve far more address space than a run under a memory limit has.
constexpr std::size_t thread_stack_bytes = 2u << 20;

// Below this much work in all (the first block's time, times the blocks), a
// batch is not worth starting threads for: starting one takes some 50 us.
constexpr double small_batch_us = 100.0;

// Set on the pool's own threads, and on the caller while it runs a batch: a
// batch started there runs on that thread (one batch is in hand at a time).
thread_local bool on_pool_thread = false;
thread_local bool in_batch = false;

struct Start {
  RunPool* pool;
  int worker;
};

}  // namespace

RunPool::RunPool(int max_threads) : max_threads_(max_threads < 1 ? 1 : max_threads), cores_(usable_cores()) {}

RunPool::~RunPool() {
  quit_.store(true, std::memory_order_release);
  work_.news_for_all();
  for (pthread_t t : threads_) pthread_join(t, nullptr);
  for (void* stack : stacks_) ::munmap(stack, thread_stack_bytes);
}

void* RunPool::thread_main(void* arg) {
  const Start* s = static_cast<Start*>(arg);
  RunPool* pool = s->pool;
  const int worker = s->worker;
  delete s;
  on_pool_thread = true;
  pool->worker_main(worker);
  return nullptr;
}

void RunPool::worker_main(int worker) {
  for (;;) {
    // The epoch is read before looking, so news published after the look
    // is never slept through.
    const unsigned seen = work_.epoch();
    if (quit_.load(std::memory_order_acquire)) return;
    // Blocks first: the caller waits inside a batch, never inside a job.
    if (batch_.help(done_)) continue;
    if (job_.run_some(worker, work_, done_)) continue;
    work_.wait_past(seen);
  }
}

void RunPool::grow(int nthreads) {
  if (nthreads > max_threads_) nthreads = max_threads_;
  // Only the calling thread of the run starts threads.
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
    threads_.push_back(t);
    stacks_.push_back(stack);
  }
}

void RunPool::start(const Job& job, int count, int window, int threads, int chunk) {
  if (window < 1) window = 1;
  if (chunk < 1) chunk = 1;
  // Whatever is left of the job before ends first: begin replaces its tasks.
  job_.cancel();
  done_.wait([&] { return job_.idle(); });
  int want = threads < 1 || threads > max_threads_ ? max_threads_ : threads;
  if (want > window) want = window;
  if (want > (count + chunk - 1) / chunk) want = (count + chunk - 1) / chunk;
  if (want < 1) want = 1;
  grow(want);
  // Threads beyond these (started by a larger job or batch before) sit this
  // one out, so that no more threads take part than the job can keep busy.
  job_.begin(job, OrderedJob::Shape{count, window, want, chunk});
  work_.news_for_all();
}

void RunPool::wait_for(int index) {
  // A signal cannot wake a condition variable: the wait looks for one at
  // every wake and every 20 ms, so that an interrupted run does not wait
  // for the points before this one.
  done_.wait([&] { return job_.finished(index); }, [] { return pending_interrupt() != 0; });
}

void RunPool::release(int index) {
  // Every sleeper is woken: one wake-up could go to a thread that sits this
  // job out (started by a larger batch before), which finds nothing and
  // sleeps again while the job's own threads sleep on, the slot unused.
  if (job_.release(index)) work_.news_for_all();
}

void RunPool::cancel_and_wait() {
  job_.cancel();
  done_.wait([&] { return job_.idle(); });
}

void RunPool::wait_all() {
  done_.wait([&] { return job_.all_finished(); });
}

void RunPool::for_blocks(int nblocks, const std::function<void(int)>& body) {
  if (nblocks < 1) return;
  // The calling thread takes blocks too: max_threads threads in all, and no
  // more than the cores the run may use (more would only take turns on them).
  const int helpers = std::min({nblocks, max_threads_, cores_}) - 1;
  if (on_pool_thread || in_batch || helpers < 1 || nblocks > BlockBatch::max_blocks) {
    for (int b = 0; b < nblocks; ++b) body(b);
    return;
  }
  in_batch = true;
  struct Leave {
    ~Leave() { in_batch = false; }
  } leave;
  if (size() >= helpers) {
    batch_.run(0, nblocks, body, [&] { work_.news_for_all(); }, done_);
    return;
  }
  // Threads would have to be started for this batch. The caller runs the
  // first block and times it: a batch whose blocks together take less than
  // starting a thread runs on the caller alone. The blocks compute the same
  // whichever thread runs them, so the choice changes the time and never a
  // result; and once the threads are there, no batch waits for such a test.
  const auto t0 = std::chrono::steady_clock::now();
  body(0);
  const std::chrono::duration<double, std::micro> first = std::chrono::steady_clock::now() - t0;
  if (first.count() * nblocks < small_batch_us) {
    for (int b = 1; b < nblocks; ++b) body(b);
    return;
  }
  grow(helpers);
  batch_.run(1, nblocks, body, [&] { work_.news_for_all(); }, done_);
}

void PoolExecutor::run(void* ctx, int nblocks, void (*body)(void* arg, int block), void* arg) {
  auto* self = static_cast<PoolExecutor*>(ctx);
  self->pool_->for_blocks(nblocks, [body, arg](int b) { body(arg, b); });
}

}  // namespace lumband
