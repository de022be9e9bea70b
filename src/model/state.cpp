#include "model/state.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace lumband {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

// len bytes (whole huge pages) of zeros in a mapping of their own that
// starts on a huge page, with the system asked to back it by huge pages
// where it can; nullptr when the mapping cannot be had. A matrix of a run is
// touched first by whichever thread uses it, and given back at the end: in
// huge pages both cost a fraction of the page faults of 4 kB pages
// (bench/run/README.md). The last huge page is whole as well (an array
// ending in small pages keeps half its faults): at most 2 MB an array more
// is resident, and only once its end is touched.
void* map_on_huge_pages(std::size_t len) {
  // Room to start on a huge page, trimmed off once the start is known.
  void* m = mmap(nullptr, len + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  char* const base = static_cast<char*>(m);
  char* const start = base + (huge_page - reinterpret_cast<std::uintptr_t>(base) % huge_page) % huge_page;
  if (start > base) munmap(base, static_cast<std::size_t>(start - base));
  char* const end = start + len;
  if (base + len + huge_page > end) munmap(end, static_cast<std::size_t>(base + len + huge_page - end));
  // Advice only: where the system has no huge pages the array is as good in small ones.
  madvise(start, len, MADV_HUGEPAGE);
  return start;
}

}  // namespace

void ArrayDeleter::operator()(void* p) const {
  if (mapped != 0)
    munmap(p, mapped);
  else
    std::free(p);
}

template <class T>
Capacity<T>::Capacity(std::size_t n) : n_(n) {
  const std::size_t bytes = (n == 0 ? 1 : n) * sizeof(T);
  if (bytes >= huge_page) {
    const std::size_t len = (bytes + huge_page - 1) / huge_page * huge_page;
    if (void* p = map_on_huge_pages(len)) {
      p_ = std::unique_ptr<T, ArrayDeleter>(static_cast<T*>(p), ArrayDeleter{len});
      return;
    }
  }
  // Small arrays, and large ones when an address space near its limit has
  // no room for the alignment: from the heap.
  p_ = std::unique_ptr<T, ArrayDeleter>(static_cast<T*>(std::calloc(n == 0 ? 1 : n, sizeof(T))));
  if (!p_) throw std::bad_alloc();
}

template class Capacity<double>;
template class Capacity<int>;

StateSizes sizes_of(const Deck& d, FourierRule rule) {
  StateSizes s;
  s.npw = d.npw;
  s.nham = d.nhamfull;
  s.nkz = d.nkz;
  s.split = (d.jparxy == 0 || d.jparxy == 1) && (d.jparkz == 0 || d.jparkz == 1);
  s.vectors = d.jeigenv == 1;
  s.eta = normal_rule_in_use(rule, d.jparxy);
  return s;
}

namespace {
std::size_t square(int n) { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n); }
}  // namespace

ModelState::ModelState(const StateSizes& z)
    : ft_ld(z.npw),
      h_ld(z.nham),
      ftinv(square(z.npw)),
      gx(maxg + 1),
      gy(maxg + 1),
      gmod(maxg + 1),
      n1vec(maxg + 1),
      n2vec(maxg + 1),
      wksp(maxg + 1),
      iwksp(maxg + 1),
      nwksp(maxg + 1),
      ft(square(z.npw)),
      normal_rule(z.eta),
      etaxx(z.eta ? square(z.npw) : 0),
      etaxy(z.eta ? square(z.npw) : 0),
      etayy(z.eta ? square(z.npw) : 0),
      rule_work(z.eta ? 2 * square(z.npw) : 0),
      iarray(z.split ? z.nham + 1 : 0),
      matrix(z.split ? square(z.nham) : 0),
      restore_work(z.split && z.vectors ? square(z.nham) : 0),
      h(square(z.nham)),
      eigenv(z.vectors ? square(z.nham) : 0),
      bands(static_cast<std::size_t>(maxk) * maxbands),
      bands_store(0),
      kzval(static_cast<std::size_t>(z.nkz) + 1),
      nkz_(z.nkz) {}

void ModelState::size_group_velocities() {
  group_velocity = true;
  vgx = Capacity<double>(static_cast<std::size_t>(maxk) * maxbands);
  vgy = Capacity<double>(static_cast<std::size_t>(maxk) * maxbands);
}

void ModelState::size_band_store(int nktot) {
  if (nktot == store_ld) return;
  bands_store = Capacity<double>(static_cast<std::size_t>(nktot) * maxbands * (static_cast<std::size_t>(nkz_) + 1));
  store_ld = nktot;
}

}  // namespace lumband
