#pragma once
// Sampling of one straight segment of the wavevector path.
#include "path/points.hpp"

namespace lumband {

// Samples start -> end with nk equal steps into kx, ky, kpath at the indices
// jstart ... jstart + nk. The arrays are 1-based: kx[1] is the first point, so
// pass storage of maxk + 1 doubles whose element 0 is unused. kpath[jstart]
// must already hold the path coordinate of the first point; the segment's
// length is added on from there. Stops the run when the segment would reach
// past index maxk.
void kline(Point start, Point end, double* kx, double* ky, double* kpath, int maxk, int nk,
           int jstart);

}  // namespace lumband
