#pragma once
// Photonic band gaps along the path: band extrema, the width of the gap above
// every band, and the edges of the gaps that count, one record per pass on
// the gap-width (28) and gap-edge (29) files.
#include <utility>
#include <vector>

#include "records/files.hpp"
#include "model/state.hpp"

namespace lumband {

// bmin(j), bmax(j) for j = 1 ... nbands over the nktot rows of the band table
// values (leading dimension maxk); bmin, bmax 1-based. The maximum starts at
// 0, the minimum at 1e10. Stops when the counts exceed the capacities.
void extrema(const double* values, int maxk, int maxbands, int nktot, int nbands, double* bmin,
             double* bmax);

// The gaps of one band table (nktot rows of nbands bands, leading dimension
// ld): width[j - 1] = min of band j + 1 - max of band j for j = 1 ... nbands - 1,
// and the (lower, upper) edges of the gaps that count, in band order: wider
// than 1e-5 and with the lower edge below frequency 1.
struct GapList {
  std::vector<double> width;
  std::vector<std::pair<double, double>> edges;
};
GapList find_gaps(const double* values, int ld, int nktot, int nbands);

// The four header lines of a scan, first on the width file, then on the edge file.
void write_gap_header(Files& files, const ModelState& st);

// The gap records of one pass, from bands as the last kz value left them.
void write_gaps(Files& files, const ModelState& st, int nktot, int nbands);

}  // namespace lumband
