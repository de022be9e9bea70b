// Coverage-guided fuzzing of the deck reader and its checks. Any input must
// end in a read deck that satisfies the checks or in a one-line stop; a crash,
// an escaped exception, a hang or a sanitizer report is a fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "deck_mutator.hpp"
#include "deck_oracle.hpp"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string fault = lumband::fuzz::deck_fault(text);
  if (!fault.empty()) {
    std::fprintf(stderr, "deck fault: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}

// Half of the mutations are the deck-shaped ones (lines lost, repeated or
// swapped, number-like tokens, separators, long lines), half are the
// fuzzer's own byte-level ones.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  if (seed % 2 == 0) return LLVMFuzzerMutate(data, size, max_size);
  lumband::fuzz::DeckMutator m(seed);
  const std::string out = m.once(std::string(reinterpret_cast<const char*>(data), size));
  if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}
