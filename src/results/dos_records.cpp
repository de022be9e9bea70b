/*
 * Formats density-of-states blocks for the result file and reports grid points where the
 * eigensolver failed on standard error.
 */
#include "results/dos_records.hpp"

#include <cstdio>

#include "model/progress.hpp"
#include "results/formats.hpp"

namespace lumband {

void write_dos_block(Files& files, const DosBlock& b) {
  static const Format head("('# density of states per unit frequency and unit cell, pass=',i3,'  kz=',f12.6)");
  static const Format grid("('# grid=',i5,'  bands=',i4,'  df=',e12.6,'  complete below=',f12.6)");
  files.record(dos_file, head, {b.pass, b.kz});
  files.record(dos_file, grid, {b.grid, b.nbands, b.df, b.complete_below});
  const Format& row = curve_format();
  const std::vector<double>& d = *b.density;
  // Bins count from 0 and the row gives the middle of each: with df 0.01, bin 0 is written at
  // 0.005 and bin 2 at 0.025. An empty density leaves only the headers and the blank line.
  for (std::size_t k = 0; k < d.size(); ++k) files.record(dos_file, row, {(static_cast<double>(k) + 0.5) * b.df, d[k]});
  files.write(dos_file, "\n");
}

void warn_grid_point(Files& files, int i, int j, double kz, int ierr) {
  if (files.discards()) return;  // rank 0 meets the same point and warns
  files.flush_all();
  progress_clear();
  std::fprintf(stderr, " warning: eigensolver did not converge at grid point (%d, %d), kz= %.17g (ierr= %d)\n", i, j,
               kz, ierr);
}

}  // namespace lumband
