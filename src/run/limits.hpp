#pragma once
// Capacity limits of the model state. Every array keeps these capacities and
// leading dimensions whatever the deck asks for.

namespace lumband {

constexpr int maxpw = 1000;     // plane waves, order of the dielectric matrices
constexpr int maxham = 2000;    // order of the eigenproblem
constexpr int maxnkz = 200;     // kz steps; kz values 0 ... 200
constexpr int maxg = 200000;    // generated reciprocal lattice vectors
constexpr int maxk = 1000;      // path points
constexpr int maxbands = 100;   // bands kept per path point
constexpr int ldft = 1000;      // leading dimension of ft and of the matrix of ftinv
constexpr int ldh = 2000;       // leading dimension of h, eigenv and matrix

}  // namespace lumband
