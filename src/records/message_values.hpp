#pragma once
// Values quoted in a message: integers plain, doubles in the shortest form
// that reads back exactly, as the console's free-form lines write them, so
// that the value a message shows is the one the deck gave.
#include <charconv>
#include <string>

namespace lumband {

inline std::string value_text(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

inline std::string value_text(int v) { return std::to_string(v); }
inline std::string value_text(long long v) { return std::to_string(v); }

}  // namespace lumband
