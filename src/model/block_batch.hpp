#pragma once
// One batch of fixed blocks at a time: the caller publishes body and the
// number of blocks, every thread that looks (the caller first among them)
// claims the next block from one atomic word and runs it, and the caller
// returns once the last block has returned. No lock: fifteen threads taking
// the blocks of a short batch would queue on a mutex for each one.
#include <atomic>
#include <cstdint>
#include <functional>

#include "model/wakeup.hpp"

namespace lumband {

class BlockBatch {
 public:
  using Body = std::function<void(int)>;
  // The most blocks a batch can have (the field of the word).
  static constexpr int max_blocks = (1 << 20) - 1;

  // Runs body(b) for b = from ... nblocks - 1 (0 <= from < nblocks <=
  // max_blocks), taking blocks on the calling thread too, and returns when
  // all have returned. wake_helpers() is called once the batch is published;
  // done is where the caller sleeps for the last block. One caller at a time.
  template <class WakeHelpers>
  void run(int from, int nblocks, const Body& body, const WakeHelpers& wake_helpers, Wakeup& done) {
    publish(from, nblocks, body);
    wake_helpers();
    help(done);
    done.wait([&] { return left_.load(std::memory_order_acquire) == 0; });
    body_ = nullptr;
  }

  // Runs blocks of the batch in hand until none is left to claim; true when
  // it ran any. Cheap when there is no batch: one load.
  bool help(Wakeup& done);

 private:
  void publish(int from, int nblocks, const Body& body);

  // Generation (bits 40 ...), count (20 ... 39) and next block (0 ... 19):
  // a claim is one compare and swap, and a thread still looking at the
  // batch before sees the generation change and claims nothing of this one.
  static constexpr std::uint64_t field = max_blocks;
  static unsigned generation(std::uint64_t v) { return static_cast<unsigned>((v >> 40) & field); }
  static std::uint64_t count(std::uint64_t v) { return (v >> 20) & field; }
  static std::uint64_t next(std::uint64_t v) { return v & field; }
  std::atomic<std::uint64_t> word_{0};
  const Body* body_ = nullptr;  // set before the generation is published
  std::atomic<int> left_{0};    // blocks not yet returned
};

}  // namespace lumband
