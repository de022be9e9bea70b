#pragma once
// Options of a run given on the command line: they choose how a run computes,
// never what the deck describes.
#include <string>

#include "model/limits.hpp"

namespace lumband {

// The Fourier factorisation of the dielectric function for the electric
// field in the plane. inverse: the inverse of the Toeplitz matrix of eps for
// every component (the default). normal: the normal-vector rule, the
// components normal to the interfaces through the matrix of 1/eps.
enum class FourierRule { inverse, normal };

struct RunOptions {
  FourierRule rule = FourierRule::inverse;
  // The cell file of --cell=FILE, which gives the lattice and the geometry in
  // place of deck lines 1 to 3; empty without it.
  std::string cell;
  bool cell_run() const { return !cell.empty(); }
  // --group-velocity: the eigenvectors of every point, and from them the
  // group velocity of every band in lumband_vg.out.
  bool group_velocity = false;
  // --dos=N: the density of states from the bands on an N x N grid of the
  // whole zone, into lumband_dos.out; 0 without it.
  int dos = 0;
  // The JSON file of --json=FILE, which rank 0 writes beside the text files;
  // empty without it.
  std::string json;
  // --at-frequency=F: the wavevectors where each band crosses F (in the
  // units of factor) on a path of one segment, into lumband_kf.out; 0 without it.
  double at_frequency = 0.0;
  // --eps-map: the dielectric function as the run's plane waves see it, on
  // the field-map grid of deck line 10, into lumband_eps.out.
  bool eps_map = false;
};
constexpr int max_dos_grid = 1000;  // N^2 eigenproblems a pass: a million at most

// The problem sizes the checks accept for a run with these options.
inline PlaneWaveLimits limits_of(const RunOptions& options) {
  return options.cell_run() ? cell_limits : deck_limits;
}

// The rule changes a run only when E has components in the plane: E along
// the rods (jparxy 1) is tangential to every interface, and the inverse rule
// is already the right one there.
inline bool normal_rule_in_use(FourierRule rule, int jparxy) { return rule == FourierRule::normal && jparxy != 1; }

}  // namespace lumband
