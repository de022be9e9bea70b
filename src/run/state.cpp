/*
 * Reserves the storage of every model array in one constructor, which yields all of it or throws
 * bad_alloc.
 */
#include "run/state.hpp"

#include <new>

namespace lumband {

template <class T>
Capacity<T>::Capacity(std::size_t n) : p_(static_cast<T*>(std::calloc(n, sizeof(T)))), n_(n) {
  if (!p_) throw std::bad_alloc();
}

// The constructor template is defined only here, so another element type needs its own line to
// link.
template class Capacity<double>;
template class Capacity<int>;

// The extra element makes index maxg valid in 1-based lists; kzval needs it for index 0, hence 201
// values.
ModelState::ModelState()
    : ftinv(static_cast<std::size_t>(ldft) * maxpw),
      gx(maxg + 1),
      gy(maxg + 1),
      gmod(maxg + 1),
      n1vec(maxg + 1),
      n2vec(maxg + 1),
      wksp(maxg + 1),
      iwksp(maxg + 1),
      nwksp(maxg + 1),
      ft(static_cast<std::size_t>(ldft) * maxpw),
      iarray(maxham + 1),
      matrix(static_cast<std::size_t>(ldh) * maxham),
      decouple_work(static_cast<std::size_t>(ldft) * maxpw),
      restore_work(static_cast<std::size_t>(ldh) * maxham),
      h(static_cast<std::size_t>(ldh) * maxham),
      eigenv(static_cast<std::size_t>(ldh) * maxham),
      bands(static_cast<std::size_t>(maxk) * maxbands),
      bands_store(static_cast<std::size_t>(maxk) * maxbands * (maxnkz + 1)),
      kzval(maxnkz + 1) {}

}  // namespace lumband
