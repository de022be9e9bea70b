// The run-long arrays: zeros from the first element to the last on either
// side of the huge-page size, a large array starting on a huge page, and a
// large array still given (from the heap) when the address space has no
// room for the alignment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "address_room.hpp"
#include "model/state.hpp"

namespace lumband {
namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

bool all_zero(const Capacity<double>& a) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != 0.0) return false;
  return true;
}

TEST(Capacity, ZeroFilledAndLargeArraysStartOnAHugePage) {
  const std::size_t per_page = huge_page / sizeof(double);
  const std::size_t sizes[] = {0, 1, per_page - 1, per_page, 3 * per_page / 2 + 7, 709 * 709};
  for (std::size_t n : sizes) {
    Capacity<double> a(n);
    ASSERT_NE(a.data(), nullptr) << n;
    EXPECT_TRUE(all_zero(a)) << n;
    if (n > 0) a[n - 1] = 1.0;  // the last element is the array's own
    if (n >= per_page) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % huge_page, 0u) << n;
    }
  }
  Capacity<int> small(5);
  for (std::size_t i = 0; i < small.size(); ++i) EXPECT_EQ(small[i], 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In a child with 9 MB of address space to spare, an 8 MB array: the
// aligned mapping (8 MB and a huge page to align it) does not fit, the heap's
// 8 MB do.
TEST(Capacity, ALargeArrayComesFromTheHeapWhenAlignmentHasNoRoom) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!leave_address_room(9u << 20)) _exit(4);
    try {
      Capacity<double> a((8u << 20) / sizeof(double));
      if (!all_zero(a)) _exit(5);
      a[a.size() - 1] = 1.0;
      _exit(reinterpret_cast<std::uintptr_t>(a.data()) % huge_page != 0 ? 0 : 6);
    } catch (...) {
      _exit(7);
    }
  }
  int ws = 0;
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  ASSERT_TRUE(WIFEXITED(ws)) << "killed by signal " << WTERMSIG(ws);
  EXPECT_EQ(WEXITSTATUS(ws), 0) << "5: not zero, 6: aligned (did the limit hold?), 7: refused";
}
#endif

}  // namespace
}  // namespace lumband
