#pragma once
// The band loop of one kz value: at every path point the plane-wave matrix,
// its mirror block where asked, the symmetric eigenproblem, and the band
// frequencies sqrt(eigenvalue)/(2 pi) * factor in row ik of bands.
#include <functional>
#include <vector>

#include "output/files.hpp"
#include "path/path.hpp"
#include "run/state.hpp"

namespace lumband {

// Per-point scratch of the loop, obtained once for the run.
struct BandScratch {
  BandScratch();
  std::vector<double> w;     // eigenvalues, w[j-1] for band j
  std::vector<double> freq;  // frequencies, freq[j-1] for band j
  std::vector<double> fv1, fv2;
  std::vector<double> kmod, klight;  // 1-based over the path
};

// Called at the selected point (ik = iksel) when eigenvectors are computed:
// the field maps of the selected mode.
using SelectedPointHook = std::function<void(int ik, double kz, const BandScratch& scratch)>;

// Runs every point of the path at the off-plane component kz.
void band_loop_kz(ModelState& st, const Path& path, double kz, BandScratch& scratch, Files& files,
                  const SelectedPointHook& at_selected_point);

// The band frequency of one eigenvalue w of the plane-wave problem.
double band_frequency(double w, double factor);

}  // namespace lumband
