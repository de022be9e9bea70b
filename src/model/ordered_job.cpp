#include "model/ordered_job.hpp"

#include <algorithm>

namespace lumband {

void OrderedJob::begin(const Tasks& tasks, const Shape& shape) {
  std::lock_guard<std::mutex> lk(m_);
  tasks_ = tasks;
  shape_ = shape;
  if (shape_.window < 1) shape_.window = 1;
  if (shape_.chunk < 1) shape_.chunk = 1;
  next_ = 1;
  second_ready_ = {};
  released_.store(0, std::memory_order_relaxed);
  finished_.store(0, std::memory_order_relaxed);
  cancelled_.store(false, std::memory_order_relaxed);
  done_ = std::make_unique<std::atomic<unsigned char>[]>(static_cast<std::size_t>(shape_.count) + 1);
  for (int i = 0; i <= shape_.count; ++i) done_[i].store(0, std::memory_order_relaxed);
}

bool OrderedJob::may_start(int index) const {
  const int released = released_.load(std::memory_order_acquire);
  if (index > shape_.count || index > released + shape_.window) return false;
  return !tasks_.gate || tasks_.gate(index) <= released;
}

bool OrderedJob::run_some(int worker, Wakeup& work, Wakeup& done) {
  int from = 0, to = 0, second = 0;
  {
    std::lock_guard<std::mutex> lk(m_);
    if (worker >= shape_.workers || cancelled_.load(std::memory_order_relaxed) || !done_) return false;
    // A first phase whenever one may start: the last indices' first phases
    // then start as early as they can, and the second phases fill the
    // threads around them.
    if (may_start(next_)) {
      from = to = next_;
      while (to - from + 1 < shape_.chunk && may_start(to + 1)) ++to;
      next_ = to + 1;
    } else if (!second_ready_.empty()) {
      second = second_ready_.top();
      second_ready_.pop();
    } else {
      return false;
    }
    running_.fetch_add(1, std::memory_order_relaxed);
  }
  auto finish = [&](int i) {
    done_[i].store(1, std::memory_order_release);
    finished_.fetch_add(1, std::memory_order_release);
  };
  if (second) {
    tasks_.second(second, worker);
    finish(second);
  } else {
    // Claims of several indices are small points: both phases of each at
    // once, in turn. One index a claim is large points: the second phase
    // waits in the queue for the next free thread.
    const bool inline_second = tasks_.second && shape_.chunk > 1;
    bool ran = false;
    for (int i = from; i <= to; ++i) {
      if (cancelled_.load(std::memory_order_relaxed)) break;
      tasks_.first(i, worker);
      ran = true;
      if (inline_second) tasks_.second(i, worker);
      if (!tasks_.second || inline_second) {
        finish(i);
        done.notify_all();
      }
    }
    if (ran && tasks_.second && !inline_second) {
      {
        std::lock_guard<std::mutex> lk(m_);
        second_ready_.push(from);
      }
      work.news_for_one();
    }
  }
  running_.fetch_sub(1, std::memory_order_release);
  done.notify_all();  // a cancel may wait for the running tasks
  return true;
}

bool OrderedJob::release(int index) {
  std::lock_guard<std::mutex> lk(m_);
  const int before = released_.load(std::memory_order_relaxed);
  if (index <= before) return false;
  released_.store(index, std::memory_order_release);
  if (tasks_.gate) return true;  // a gate may have opened
  // The indices that may start now and before, not yet claimed. A thread
  // that found nothing and sleeps is woken when this opens one while fewer
  // than a chunk were open; with a chunk or more open, a thread has been
  // woken for them already and comes back for the rest when its chunk is
  // done. So a window wide enough wakes nobody at a release.
  const int open_now = std::min(shape_.count, index + shape_.window) - next_ + 1;
  const int open_before = std::min(shape_.count, before + shape_.window) - next_ + 1;
  return open_now > open_before && open_now > 0 && open_before < shape_.chunk;
}

void OrderedJob::cancel() {
  std::lock_guard<std::mutex> lk(m_);
  cancelled_.store(true, std::memory_order_relaxed);
}

}  // namespace lumband
