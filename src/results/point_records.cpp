#include "results/point_records.hpp"

#include <cstdio>

#include "model/progress.hpp"
#include "results/derived.hpp"

namespace lumband {

void write_point_records(Files& files, const ModelState& st, const PointRecord& pt, FieldMapScratch* maps) {
  static const Format progress("(1x,i3,2x,f12.6,2x,f12.6,2x,i4)");
  files.record(console, progress, {pt.ik, pt.kx, pt.ky, pt.nham});
  if (pt.nham == 0) return;  // nothing was solved: no light line either
  if (pt.report && !pt.report->empty()) files.write(console, *pt.report);
  if (pt.ierr != 0 && !files.discards()) {
    // The eigenvalues from index ierr on are not valid; the run goes on,
    // but the band table of this point must not pass silently. (A rank that
    // writes nothing leaves the warning to rank 0, which meets it too.)
    files.flush_all();
    progress_clear();
    std::fprintf(stderr, " warning: eigensolver did not converge at path point %d, kz= %.17g (ierr= %d)\n", pt.ik,
                 pt.kz, pt.ierr);
  }
  write_light_line(files, pt.kpath, pt.klight);
  if (pt.selected_freq)
    write_field_maps(files, st, pt.nham, pt.kx, pt.ky, pt.kz, pt.selected_freq, *maps, pt.selected_mode);
}

}  // namespace lumband
