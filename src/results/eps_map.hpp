#pragma once
// lumband_eps.out (--eps-map): the dielectric function of the pass as the
// plane waves see it, eps(r) = sum over the plane-wave set of eps(G)
// exp(i G.r), on the field-map grid of deck line 10 (the coordinates as the
// field maps write them), with the Gibbs ringing of that truncated series:
// one line per point, x, y, eps, a block per x value and an empty line
// between, a blank line after each pass.
#include <complex>
#include <vector>

#include "model/state.hpp"
#include "records/files.hpp"

namespace lumband {

constexpr int eps_file = 25;

// coef[j - 1]: eps(G_j) of plane wave j = 1 ... npw of the list (the deck's
// count, also in the real form).
void write_eps_map(Files& files, const ModelState& st, const std::vector<std::complex<double>>& coef);

}  // namespace lumband
