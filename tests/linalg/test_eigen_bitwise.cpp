// The vectorised reduction and QL loops against the plain transcription in
// plain_eigen.hpp: every output word must be the same bit pattern. Blocking,
// column groups and hoisted pointers may change the speed, never a rounding.
// Orders around the block sizes (groups of 8 columns, 4 rows to a vector, the
// 4 rotations applied per pass over the eigenvectors) and odd leading
// dimensions exercise every remainder path and every alignment of a column;
// orders beyond 512, the height of the row bands of the reduction, carry the
// dot products from band to band.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "linalg/eigen.hpp"
#include "plain_eigen.hpp"

namespace lumband {
namespace {

using test::Dense;

// Index of the first word where the two arrays differ bit-wise, or -1.
long first_difference(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size()) return 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::memcmp(&x[i], &y[i], sizeof(double)) != 0) return static_cast<long>(i);
  return -1;
}

struct Shape {
  int n;
  bool zero_rows;  // a few zero rows and columns: the zero-scale branch mid-matrix
};

void PrintTo(const Shape& c, std::ostream* os) {
  *os << (c.zero_rows ? "zero rows" : "dense") << " n=" << c.n;
}

Dense make(const Shape& c) {
  // Leading dimensions of every residue mod 4, so columns start at every
  // 32-byte alignment.
  const int ld = c.n + 1 + c.n % 4;
  Dense a = test::random_symmetric(c.n, ld, 4242 + c.n, 0.125);
  if (c.zero_rows && c.n > 3)
    for (int r : {2, c.n / 2, c.n - 1})
      for (int k = 1; k <= c.n; ++k) a(r, k) = a(k, r) = 0.0;
  return a;
}

void values_path_matches(const Shape& shape) {
  const Dense a0 = make(shape);
  const int n = a0.n, ld = a0.ld;
  Dense a = a0, b = a0;
  std::vector<double> d(n, 9.0), e(n, 9.0), e2(n, 9.0);
  std::vector<double> pd = d, pe = e, pe2 = e2;
  tred1(ld, n, a.data(), d.data(), e.data(), e2.data());
  plain::tred1(ld, n, b.data(), pd.data(), pe.data(), pe2.data());
  EXPECT_EQ(first_difference(a.v, b.v), -1) << "a";
  EXPECT_EQ(first_difference(d, pd), -1) << "d";
  EXPECT_EQ(first_difference(e, pe), -1) << "e";
  EXPECT_EQ(first_difference(e2, pe2), -1) << "e2";

  int ierr = -1, pierr = -1;
  tql1(n, d.data(), e.data(), ierr);
  plain::ql(n, n, pd.data(), pe.data(), nullptr, pierr);
  EXPECT_EQ(ierr, pierr);
  EXPECT_EQ(first_difference(d, pd), -1) << "eigenvalues";
}

void vectors_path_matches(const Shape& shape) {
  const Dense a0 = make(shape);
  const int n = a0.n, ld = a0.ld;
  Dense z(n, ld, 0.5), pz(n, ld, 0.5);
  std::vector<double> d(n, 9.0), e(n, 9.0);
  std::vector<double> pd = d, pe = e;
  tred2(ld, n, a0.v.data(), d.data(), e.data(), z.data());
  plain::tred2(ld, n, a0.v.data(), pd.data(), pe.data(), pz.data());
  EXPECT_EQ(first_difference(z.v, pz.v), -1) << "Q";
  EXPECT_EQ(first_difference(d, pd), -1) << "d";
  EXPECT_EQ(first_difference(e, pe), -1) << "e";

  int ierr = -1, pierr = -1;
  tql2(ld, n, d.data(), e.data(), z.data(), ierr);
  plain::ql(ld, n, pd.data(), pe.data(), pz.data(), pierr);
  EXPECT_EQ(ierr, pierr);
  EXPECT_EQ(first_difference(d, pd), -1) << "eigenvalues";
  EXPECT_EQ(first_difference(z.v, pz.v), -1) << "eigenvectors";
}

class Bitwise : public ::testing::TestWithParam<Shape> {};

TEST_P(Bitwise, ValuesPathMatchesPlainLoops) { values_path_matches(GetParam()); }
TEST_P(Bitwise, VectorsPathMatchesPlainLoops) { vectors_path_matches(GetParam()); }

// Three bands, zero rows among them; values only, as the plain loops with
// vectors would take seconds at this order.
TEST(EigenBitwise, ValuesPathOverThreeBands) { values_path_matches({1100, true}); }

std::vector<Shape> shapes() {
  std::vector<Shape> s;
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19, 23, 24, 25, 31, 32,
                33, 40, 47, 63, 64, 65, 100, 127, 129, 160, 199, 200})
    s.push_back({n, false});
  for (int n : {9, 17, 38, 101}) s.push_back({n, true});
  s.push_back({521, false});  // two bands, the second nine rows high
  return s;
}

INSTANTIATE_TEST_SUITE_P(Eigen, Bitwise, ::testing::ValuesIn(shapes()), [](const auto& info) {
  return std::string(info.param.zero_rows ? "zero_rows_" : "dense_") + std::to_string(info.param.n);
});

}  // namespace
}  // namespace lumband
