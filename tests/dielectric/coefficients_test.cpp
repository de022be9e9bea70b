// Refusals, boundary geometries and closed-form values of the coefficient
// functions. Their agreement with the real-space geometry is in
// test_fourier.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dielectric/coef_rods.hpp"
#include "dielectric/coef_waveguide.hpp"
#include "support.hpp"

namespace lumband {
namespace {

using test::pi;
using test::stop_message;

constexpr double untouched = -7.0;  // ffrac before the call
const double up_1 = std::nextafter(1.0, 2.0);
const double up_half = std::nextafter(0.5, 1.0);

struct Refusal {
  const char* what;
  test::Coefficient fn;
  Length length;
  DirLattice lattice;
  double gx, gy;
  const char* message;
  bool stores_ffrac;  // the refusal comes after the filling fraction is stored
};

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, StopWithTheirMessage) {
  const Refusal& c = GetParam();
  Length length = c.length;
  Eps eps{1.0, 12.0, untouched};
  EXPECT_EQ(stop_message([&] { c.fn(c.gx, c.gy, length, eps, c.lattice); }), c.message);
  // A refusal of the lengths stores nothing; one of a G comes after the
  // lengths were accepted and their filling fraction stored.
  EXPECT_EQ(eps.ffrac != untouched, c.stores_ffrac);
}

// The same overlap reads as rods of the denser material, as holes of the
// thinner one.
TEST(Refusals, NameRodsOrHolesByWhichMaterialIsDenser) {
  const Length wide{0.6, 0, 0, 0};
  Eps rods{12.0, 1.0, untouched};
  EXPECT_EQ(stop_message([&] { test::ft11(0, 0, wide, rods, test::square_lattice()); }),
            " from ft11: overlapping rods: alength1 0.6 is above 0.5, where neighbouring rods touch");
  Eps holes{1.0, 12.0, untouched};
  EXPECT_EQ(stop_message([&] { test::ft22(0, 0, Length{0.3, 0, 0, 0}, holes, test::triangular_lattice()); }),
            " from ft22: overlapping rods: alength1 0.3 is above 0.2886751345948129, where the two holes of a cell touch");
}

const DirLattice sq = test::square_lattice();
const DirLattice tri = test::triangular_lattice();
const double twopi = pi + pi;

INSTANTIATE_TEST_SUITE_P(
    AllGeometries, Refusals,
    testing::Values(
        Refusal{"ft11 rod one ulp past touching, G = 0", test::ft11, {up_half, 0, 0, 0}, sq, 0, 0, " from ft11: overlapping rods: alength1 0.5000000000000001 is above 0.5, where neighbouring holes touch", false},
        Refusal{"ft11 rod one ulp past touching, G != 0", test::ft11, {up_half, 0, 0, 0}, tri, twopi, 1.0, " from ft11: overlapping rods: alength1 0.5000000000000001 is above 0.5, where neighbouring holes touch", false},
        Refusal{"ft12 square wider than the cell", test::ft12, {up_1, 0, 0, 0}, sq, twopi, 0, " from ft12: overlapping rods: alength1 1.0000000000000002 is above 1, where neighbouring square holes touch", false},
        Refusal{"ft13 diagonal longer than the cell", test::ft13, {std::nextafter(0.7071067811865476, 1.0), 0, 0, 0}, sq, 0, 0,
                " from ft13: overlapping rods: alength1 0.7071067811865477 is above 0.7071067811865476, where the turned square holes touch", false},
        Refusal{"ft22 rods of a pair overlap", test::ft22, {std::nextafter(0.2886751345948129, 1.0), 0, 0, 0}, tri, 0, twopi,
                " from ft22: overlapping rods: alength1 0.288675134594813 is above 0.2886751345948129, where the two holes of a cell touch", false},
        Refusal{"ft99 stripe wider than the period, even off the Gy = 0 line", test::ft99, {up_1, 0, 0, 0}, sq, 0, twopi,
                " from ft99: overlapping stripes: alength1 1.0000000000000002 is above 1, where a stripe fills the period", false},
        Refusal{"ft98 overlap is tested before the count", test::ft98, {up_1, 1, 2.5, 0}, sq, twopi, 0, " from ft98: overlapping stripes: alength1 1.0000000000000002 is above 1, where a stripe fills the period", false},
        Refusal{"ft98 count not whole, even off the Gy = 0 line", test::ft98, {0.5, 1, 2.5, 0}, sq, 0, twopi,
                " from ft98: alength3 must be integer", false},
        Refusal{"ft98 count not a number", test::ft98, {0.5, 1, std::numeric_limits<double>::quiet_NaN(), 0}, sq, 0, 0,
                " from ft98: alength3 must be integer", false},
        Refusal{"ft98 even count at a G off the supercell lattice", test::ft98, {0.5, 1, 2, 0}, sq, 1.0, 0, "from ft98: complex FSTRUC", true},
        Refusal{"ft40 holes one ulp past touching along a row", test::ft40, {up_half, 1, 2, 0}, test::waveguide_lattice(1, 2), 0, 0,
                "from ft40: overlapping holes: alength1 0.5000000000000001 is above 0.5, where the holes of a row touch", false},
        Refusal{"ft40 rows beside the centre line touch", test::ft40, {0.3, 0.3, 2, 0}, test::waveguide_lattice(0.3, 2), 0, 0,
                "from ft40: overlapping holes: alength1 0.3 is above 0.8660254037844386 alength2 = 0.25980762113533157, where the two rows beside the centre line touch", false},
        Refusal{"ft40 centre row touches its neighbours", test::ft40, {0.4, 0.5, 2, 0}, test::waveguide_lattice(0.5, 2), 0, 0,
                "from ft40: overlapping holes: alength1 0.4 is above sqrt(1/4 + 3/4 alength2^2)/2 = 0.33071891388307384, where the centre row touches the rows beside it", false},
        Refusal{"ft40 overlap is tested before the count", test::ft40, {0.6, 1, 3.5, 0}, test::waveguide_lattice(1, 3.5), 0, 0,
                "from ft40: overlapping holes: alength1 0.6 is above 0.5, where the holes of a row touch", false},
        Refusal{"ft40 count not whole, before the area", test::ft40, {0.3, 1, 3.5, 0}, sq, 0, 0, " from ft40: alength3 must be an integer: line 2 asks for alength3 3.5 rows on each side", false},
        Refusal{"ft40 cell area from other lengths", test::ft40, {0.3, 1, 2, 0}, test::waveguide_lattice(1, 3), 0, 0, "from ft40: wrong ucarea", false},
        Refusal{"ft40 cell area off by more than rounding", test::ft40, {0.3, 1, 2, 0}, {1, 0, 0, 3 * test::sqrt3 + 2e-12, 3 * test::sqrt3 + 2e-12},
                0, 0, "from ft40: wrong ucarea", false},
        Refusal{"ft40 G off the supercell lattice", test::ft40, {0.3, 1, 0, 0}, test::waveguide_lattice(1, 0), pi, 0,
                "from ft40: geometrical structure factor is not real", true},
        Refusal{"ft41 holes one ulp past touching along a row", test::ft41, {up_half, 1, 2, 0}, test::waveguide_lattice(1, 2), 0, 0,
                "from ft41: overlapping holes: alength1 0.5000000000000001 is above 0.5, where the holes of a row touch", false},
        Refusal{"ft41 rows beside the centre line touch", test::ft41, {0.3, 0.3, 2, 0}, test::waveguide_lattice(0.3, 2), 0, 0,
                "from ft41: overlapping holes: alength1 0.3 is above 0.8660254037844386 alength2 = 0.25980762113533157, where the two rows beside the centre line touch", false},
        Refusal{"ft41 count not whole", test::ft41, {0.3, 1, 3.5, 0}, test::waveguide_lattice(1, 3.5), 0, 0,
                " from ft41: alength3 must be an integer: line 2 asks for alength3 3.5 rows on each side", false},
        Refusal{"ft41 cell area from other lengths", test::ft41, {0.3, 1, 2, 0}, sq, 0, 0, "from ft41: wrong ucarea", false},
        Refusal{"ft41 G off the supercell lattice", test::ft41, {0.3, 1, 0, 0}, test::waveguide_lattice(1, 0), 0, 1.0,
                "from ft41: geometrical structure factor is not real", true}));

// Touching rods, stripes and holes are valid crystals; so are the cases
// whose structure factor has a negative imaginary part (only a positive one
// is refused).
struct Accepted {
  const char* what;
  test::Coefficient fn;
  Length length;
  DirLattice lattice;
};

TEST(Coefficients, AcceptBoundaryGeometries) {
  const Accepted cases[] = {
      {"ft11 touching rods", test::ft11, {0.5, 0, 0, 0}, sq},
      {"ft12 squares filling the cell", test::ft12, {1.0, 0, 0, 0}, sq},
      {"ft13 turned squares touching", test::ft13, {0.7071067811865476, 0, 0, 0}, sq},
      {"ft22 rods of a pair touching", test::ft22, {0.2886751345948129, 0, 0, 0}, tri},
      {"ft99 stripes filling the period", test::ft99, {1.0, 0, 0, 0}, sq},
      {"ft98 stripes filling the period", test::ft98, {1.0, 1, 3, 0}, sq},
      {"ft40 touching holes, centre row 1 from its neighbours", test::ft40, {0.5, 1, 2, 0}, test::waveguide_lattice(1, 2)},
      {"ft41 touching holes", test::ft41, {0.5, 1, 2, 0}, test::waveguide_lattice(1, 2)},
      {"ft41 has no centre row to collide with", test::ft41, {0.4, 0.5, 2, 0}, test::waveguide_lattice(0.5, 2)},
  };
  for (const Accepted& c : cases) {
    const double b = (pi + pi) / c.lattice.ucarea;  // (0, b) is on every lattice used here
    for (const auto& g : {std::pair{0.0, 0.0}, std::pair{pi + pi, 0.0}, std::pair{0.0, b}}) {
      Length length = c.length;
      Eps eps{1.0, 12.0, untouched};
      EXPECT_EQ(stop_message([&] { c.fn(g.first, g.second, length, eps, c.lattice); }), "") << c.what;
    }
  }
  Eps eps{1.0, 12.0, 0};
  Length stripes{0.5, 1, 2, 0};
  EXPECT_EQ(stop_message([&] { test::ft98(-1.0, 0, stripes, eps, sq); }), "");
  Length holes{0.3, 1, 0, 0};
  EXPECT_EQ(stop_message([&] { test::ft40(-pi, 0, holes, eps, test::waveguide_lattice(1, 0)); }), "");
  EXPECT_EQ(stop_message([&] { test::ft41(0, -1.0, holes, eps, test::waveguide_lattice(1, 0)); }), "");
}

// The cell averages quoted for the rod lattice and the waveguide.
TEST(Coefficients, AverageAtGZero) {
  Eps eps{1.0, 13.0, 0};
  Length rod{0.2, 0, 0, 0};
  const double e0 = test::ft11(0, 0, rod, eps, sq);
  EXPECT_EQ(eps.ffrac, 0.2 * pi * 0.2);
  EXPECT_NEAR(e0, 13.0 - 12.0 * 0.04 * pi, 1e-14);

  const Length holes{0.3, 1, 2, 0};
  const DirLattice cell = test::waveguide_lattice(1, 2);
  const double area = 3.0 * test::sqrt3;
  Eps wg{1.0, 12.0, 0};
  const double e40 = test::ft40(0, 0, holes, wg, cell);
  EXPECT_NEAR(wg.ffrac, 6 * 0.09 * pi / area, 1e-15);
  EXPECT_NEAR(e40, 12.0 - 11.0 * (6 * 0.09 * pi / area), 1e-14);
  const double e41 = test::ft41(0, 0, holes, wg, cell);
  EXPECT_NEAR(wg.ffrac, 5 * 0.09 * pi / area, 1e-15);
  EXPECT_NEAR(e41, 12.0 - 11.0 * (5 * 0.09 * pi / area), 1e-14);
}

// On |Gx| = |Gy| the general turned-square formula divides 0 by 0; the
// value must be the finite limit, continuous with its neighbourhood.
TEST(Coefficients, TurnedSquareOnTheDiagonals) {
  Eps eps{9.0, 1.0, 0};
  Length sqr{0.6, 0, 0, 0};
  for (auto [gx, gy] : {std::pair{1.0, 1.0}, std::pair{1.0, -1.0}, std::pair{-5.0, 5.0}, std::pair{pi + pi, pi + pi}}) {
    const double on = test::ft13(gx, gy, sqr, eps, sq);
    const double near = test::ft13(gx, gy * (1.0 + 1e-7), sqr, eps, sq);
    EXPECT_TRUE(std::isfinite(on));
    EXPECT_NEAR(on, near, 1e-5) << gx << " " << gy;
  }
  // A difference G_i - G_j of two plane waves on a diagonal may miss
  // |Gx| = |Gy| by the rounding of the subtraction: the value is the limit
  // all the same (the general formula would divide two roundings there).
  for (const double g : {20 * pi, 40 * pi + 2 * pi, -64 * pi}) {
    const double on = test::ft13(g, g, sqr, eps, sq);
    for (const double off : {std::nextafter(g, 2 * g), std::nextafter(std::nextafter(g, 0.0), 0.0)}) {
      EXPECT_NEAR(test::ft13(g, off, sqr, eps, sq), on, 1e-12) << g;
      EXPECT_NEAR(test::ft13(off, -g, sqr, eps, sq), on, 1e-12) << g;
    }
  }
}

// The stripe geometries are uniform along y: nothing couples off Gy = 0.
// The plain stripes leave the filling fraction as it was; the supercell
// stores its share of eps2 when its lengths are checked, whatever G follows.
TEST(Coefficients, StripesVanishOffTheGyZeroLine) {
  Eps eps{9.0, 1.0, untouched};
  Length stripes{0.4, 1.5, 3, 0};  // supercell 3 * 0.4 + 2 * 0.6 + 1.5 = 3.9
  const Stripes plain = prepare_ft99(stripes, eps);
  EXPECT_EQ(eps.ffrac, untouched);
  const StripeSupercell cell = prepare_ft98(stripes, eps);
  EXPECT_NEAR(eps.ffrac, 2.7 / 3.9, 1e-15);
  for (auto [gx, gy] : {std::pair{0.0, 1e-300}, std::pair{3.0, -2.0}}) {
    EXPECT_EQ(ft99(plain, gx, gy), 0.0);
    EXPECT_EQ(ft98(cell, gx, gy), 0.0);
  }
}

// One stripe: no gaps, only the defect layer differs from eps1. Two
// stripes: the one gap sits on the cell boundary.
TEST(Coefficients, StripeSupercellsWithOneAndTwoStripes) {
  Eps eps{9.0, 1.0, 0};
  Length one{0.4, 1.5, 1, 0};
  const double d = 1.5 / 1.9;
  for (double gx : {pi + pi, 3 * (pi + pi)}) EXPECT_NEAR(test::ft98(gx, 0, one, eps, sq), -8.0 * std::sin(gx * d / 2) / (gx / 2), 1e-14);
  EXPECT_NEAR(eps.ffrac, d, 1e-15);

  Length two{0.4, 1.5, 2, 0};  // cell 0.4 + 0.6 + 0.4 + 1.5 = 2.9
  const double d2 = 1.5 / 2.9, g2 = 0.6 / 2.9;
  for (int m : {1, 2, 3}) {
    const double gx = m * (pi + pi);
    const double gap = (m % 2 ? -1.0 : 1.0) * std::sin(gx * g2 / 2) / (gx / 2);  // centred on x = 1/2
    EXPECT_NEAR(test::ft98(gx, 0, two, eps, sq), -8.0 * (std::sin(gx * d2 / 2) / (gx / 2) + gap), 1e-13) << m;
  }
  EXPECT_NEAR(eps.ffrac, d2 + g2, 1e-15);
}

}  // namespace
}  // namespace lumband
