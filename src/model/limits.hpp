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

// The plane waves a run may ask for and the order of its eigenproblem. The
// deck's own geometries converge within maxpw; a supercell of a cell file
// (a 5 x 5 cavity, a W1 guide) holds many unit cells and needs as many
// times the plane waves, so a run under --cell may go four times as far.
// Only the checks read these: every array is sized by the run's own npw.
struct PlaneWaveLimits {
  int maxpw;
  int maxham;
  const char* under;  // what the refusal adds to its bound: "" for the deck's, " under --cell"
};
constexpr PlaneWaveLimits deck_limits{maxpw, maxham, ""};
constexpr PlaneWaveLimits cell_limits{4 * maxpw, 4 * maxham, " under --cell"};

}  // namespace lumband
