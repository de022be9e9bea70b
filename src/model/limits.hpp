#pragma once
// Capacity limits of a run: the largest problem the deck checks accept. The
// arrays of a run are sized by its deck within these bounds.

namespace lumband {

constexpr int maxpw = 1000;     // plane waves, order of the dielectric matrices
constexpr int maxham = 2000;    // order of the eigenproblem
constexpr int maxnkz = 200;     // kz steps; kz values 0 ... 200
constexpr int maxg = 200000;    // generated reciprocal lattice vectors
constexpr int maxk = 1000;      // path points
constexpr int maxbands = 100;   // bands kept per path point
constexpr int ldft = 1000;      // leading dimension of a dielectric matrix at full capacity (tests)
constexpr int ldh = 2000;       // leading dimension of an eigenproblem matrix at full capacity (tests)

}  // namespace lumband
