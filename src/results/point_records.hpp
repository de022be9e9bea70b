#pragma once
// The records of one solved path point, written in path order: the progress
// line on the console, the symmetry report of its matrix, a warning on
// standard error when the eigensolver did not converge, the light line, and
// at the selected point the field maps of the selected mode.
#include <string>

#include "model/state.hpp"
#include "records/files.hpp"
#include "results/field_maps.hpp"

namespace lumband {

// What the band loop leaves of one point for its records.
struct PointRecord {
  int ik = 0;
  double kx = 0, ky = 0, kz = 0;
  double kpath = 0, klight = 0;  // path coordinate and light-line frequency
  int nham = 0;                  // order of the problem solved (0: an empty mirror block)
  int ierr = 0;                  // the eigensolver's status
  const std::string* report = nullptr;  // symmetry report (empty when symmetric)
  // The frequencies of every band at the selected point when its field maps
  // are due, else null; the mode mapped, or null for column ibsel of st.eigenv.
  const double* selected_freq = nullptr;
  const double* selected_mode = nullptr;
};

// An empty mirror block (nham = 0) writes its progress line only. maps: the
// scratch of the field maps, needed only when pt.selected_freq is set.
void write_point_records(Files& files, const ModelState& st, const PointRecord& pt, FieldMapScratch* maps);

}  // namespace lumband
