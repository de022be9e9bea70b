#pragma once
// Special functions of the coefficient formulas: the sinc of a box and the
// Bessel function J1 of a disc.

namespace lumband {

// sin(x)/x, exactly 1 at x = 0: the Fourier transform of a box of unit area.
double spher0(double x);

// J1(x), the Bessel function of the first kind and order one, by a rational
// approximation below |x| = 8 and the asymptotic form above; absolute error
// about 1e-8. The Fourier transform of a disc of radius r is 2 pi r J1(r G)/G.
double bessj1(double x);

}  // namespace lumband
