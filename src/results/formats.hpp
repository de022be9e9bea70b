#pragma once
// Record formats that several result files share: the header lines of the
// band and gap files, and the curve row of the band, light-line, off-plane
// and vertical-line files. Each is parsed once.
#include "records/format.hpp"

namespace lumband {

const Format& lattice_header_format();       // # jlattice= jbasis=
const Format& eps_header_format();           // # eps1= eps2=
const Format& polarisation_header_format();  // # jparxy= jparkz=
const Format& planewave_header_format();     // # npw= factor=

// Abscissa and up to three ordinates of a curve.
const Format& curve_format();

}  // namespace lumband
