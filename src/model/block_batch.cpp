#include "model/block_batch.hpp"

namespace lumband {

void BlockBatch::publish(int from, int nblocks, const Body& body) {
  body_ = &body;
  left_.store(nblocks - from, std::memory_order_relaxed);
  const std::uint64_t g = (generation(word_.load(std::memory_order_relaxed)) + 1u) & field;
  // The release store publishes the body and the count with the word.
  word_.store(g << 40 | static_cast<std::uint64_t>(nblocks) << 20 | static_cast<std::uint64_t>(from),
              std::memory_order_release);
}

bool BlockBatch::help(Wakeup& done) {
  bool ran = false;
  std::uint64_t v = word_.load(std::memory_order_acquire);
  const unsigned g = generation(v);
  for (;;) {
    if (next(v) >= count(v)) return ran;
    if (!word_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      if (generation(v) != g) return ran;  // a newer batch: the thread's next look takes it
      continue;
    }
    // The block is claimed and has not returned, so the batch and its body stand.
    (*body_)(static_cast<int>(next(v)));
    ran = true;
    if (left_.fetch_sub(1, std::memory_order_acq_rel) == 1) done.notify_all();
    v = word_.load(std::memory_order_acquire);
    if (generation(v) != g) return ran;
  }
}

}  // namespace lumband
