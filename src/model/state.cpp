#include "model/state.hpp"

#include <new>

namespace lumband {

template <class T>
Capacity<T>::Capacity(std::size_t n) : p_(static_cast<T*>(std::calloc(n == 0 ? 1 : n, sizeof(T)))), n_(n) {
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

void ModelState::size_band_store(int nktot) {
  if (nktot == store_ld) return;
  bands_store = Capacity<double>(static_cast<std::size_t>(nktot) * maxbands * (static_cast<std::size_t>(nkz_) + 1));
  store_ld = nktot;
}

}  // namespace lumband
