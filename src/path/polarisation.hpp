#pragma once
// The two transverse polarisations of a plane wave with the wavevector
// Q = (qx, qy, kz): u = Q/|Q|, rho = sqrt(ux^2 + uy^2),
//   e1 = (uz ux/rho, uz uy/rho, -rho)   in the plane of Q and z (-z for kz = 0),
//   e2 = (-uy/rho, ux/rho, 0)           = (z x u)/rho, in the plane of periodicity,
// with u x e1 = e2 and u x e2 = -e1. rho vanishes only for an in-plane q = 0,
// which the path keeps away from (no component of k is left below 1e-12).
#include <cmath>

namespace lumband {

struct Transverse {
  double Qmod;  // |Q|
  double e1[3], e2[3];
};

inline Transverse transverse(double qx, double qy, double kz) {
  Transverse t;
  t.Qmod = std::sqrt(qx * qx + qy * qy + kz * kz);
  const double ux = qx / t.Qmod;
  const double uy = qy / t.Qmod;
  const double uz = kz / t.Qmod;
  const double rho = std::sqrt(ux * ux + uy * uy);
  t.e1[0] = uz * ux / rho;
  t.e1[1] = uz * uy / rho;
  t.e1[2] = -rho;
  t.e2[0] = -uy / rho;
  t.e2[1] = ux / rho;
  t.e2[2] = 0.0;
  return t;
}

}  // namespace lumband
