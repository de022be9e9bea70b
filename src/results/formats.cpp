/*
 * Each function builds its format on the first call and hands out a reference to that same static
 * object, so callers may keep the reference for the whole run.
 */
#include "results/formats.hpp"

namespace lumband {

const Format& lattice_header_format() {
  static const Format f("('# jlattice=',i2,'  jbasis=',i2)");
  return f;
}

const Format& eps_header_format() {
  static const Format f("('# eps1=',f10.4,'     eps2=',f10.4)");
  return f;
}

const Format& polarisation_header_format() {
  static const Format f("('# jparxy=',i2,'  jparkz=',i2)");
  return f;
}

const Format& planewave_header_format() {
  static const Format f("('# npw=',i3,'  factor=',f10.4)");
  return f;
}

const Format& curve_format() {
  static const Format f("(1x,f12.6,3(2x,e12.6))");
  return f;
}

}  // namespace lumband
