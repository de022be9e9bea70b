#pragma once
// A path point solved on one rank, as it travels to rank 0: a plain record
// that the band loop fills on the rank that solved the point and reads back
// on rank 0, and its bytes.
//
// The bytes are 4-byte integers, 8-byte doubles and texts (a 4-byte length,
// then the characters), field by field in the order of the record; both ends
// are the same program on the same kind of machine, so no byte order or
// padding needs translating.
#include <cstdint>
#include <string>
#include <vector>

namespace lumband {

struct PointWire {
  // What a solve may have thrown, as it crosses to rank 0: a stop with its
  // message, a refused allocation, or any other failure with its text.
  enum class Failure : std::int32_t { none = 0, stop = 1, memory = 2, other = 3 };

  std::int32_t nham = 0;        // order of the problem (its mirror block when split)
  std::int32_t ierr = 0;        // the eigensolver's status
  std::int32_t nkeep = 0;       // frequencies kept for the band row
  std::vector<double> bands;    // those frequencies
  std::string report;           // symmetry report of the matrix
  Failure failure = Failure::none;
  std::string failure_text;     // the stop's message or the failure's text
  std::vector<double> freq;     // at the selected point: every frequency
  std::vector<double> mode;     // at the selected point: the mode of the field maps
  std::vector<double> velocity; // --group-velocity: v_x of the kept bands, then v_y
};

std::string point_to_bytes(const PointWire& p);
// Throws std::logic_error for bytes cut short or with a negative length: a
// message of another program, a fault of ours.
PointWire point_from_bytes(const std::string& bytes);

}  // namespace lumband
