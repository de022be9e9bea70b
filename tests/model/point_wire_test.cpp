// The bytes of a path point between ranks: what rank 0 reads back is the
// record the solving rank wrote, field for field, and bytes of any other
// length are refused instead of read as a point.
#include <gtest/gtest.h>

#include <stdexcept>

#include "model/point_wire.hpp"

namespace lumband {
namespace {

void expect_same(const PointWire& a, const PointWire& b, const char* name) {
  EXPECT_EQ(a.nham, b.nham) << name;
  EXPECT_EQ(a.ierr, b.ierr) << name;
  EXPECT_EQ(a.nkeep, b.nkeep) << name;
  EXPECT_EQ(a.bands, b.bands) << name;
  EXPECT_EQ(a.report, b.report) << name;
  EXPECT_EQ(a.failure, b.failure) << name;
  EXPECT_EQ(a.failure_text, b.failure_text) << name;
  EXPECT_EQ(a.freq, b.freq) << name;
  EXPECT_EQ(a.mode, b.mode) << name;
  EXPECT_EQ(a.velocity, b.velocity) << name;
}

// Every field a value no other field holds, and lists of different lengths,
// so that two fields read in each other's place cannot come back equal.
PointWire selected_point() {
  PointWire p;
  p.nham = 7;
  p.ierr = 3;
  p.nkeep = 5;
  p.bands = {0.11, 0.22, 0.33, 0.44, 0.55};
  p.report = " symmetry report\n";
  p.freq = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5};
  p.mode = {-0.0, 1e-300, -2.75, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0};
  p.velocity = {0.1, -0.2, 0.3, -0.4, 0.5, 0.6, -0.7, 0.8, -0.9, 0.25, 0.125};
  return p;
}

TEST(PointWire, ReadsBackWhatWasWritten) {
  PointWire stopped;
  stopped.nham = 12;
  stopped.failure = PointWire::Failure::stop;
  stopped.failure_text = " ibsel > nham";
  PointWire memory;
  memory.failure = PointWire::Failure::memory;
  PointWire other = selected_point();
  other.failure = PointWire::Failure::other;
  other.failure_text = "vector::_M_range_check";
  const struct {
    const char* name;
    PointWire p;
  } cases[] = {
      {"selected point with its mode", selected_point()},
      {"empty mirror block", PointWire{}},
      {"a stop", stopped},
      {"a refused allocation", memory},
      {"another failure", other},
  };
  for (const auto& c : cases) expect_same(point_from_bytes(point_to_bytes(c.p)), c.p, c.name);
}

TEST(PointWire, BytesOfAnyOtherLengthAreRefused) {
  const std::string bytes = point_to_bytes(selected_point());
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_THROW(point_from_bytes(bytes.substr(0, n)), std::logic_error) << n << " of " << bytes.size();
  EXPECT_THROW(point_from_bytes(bytes + '\0'), std::logic_error);
  // A length field gone negative must not be taken as a huge count.
  std::string negative = bytes;
  negative[12] = negative[13] = negative[14] = negative[15] = '\xff';
  EXPECT_THROW(point_from_bytes(negative), std::logic_error);
}

}  // namespace
}  // namespace lumband
