#pragma once
// The one funnel for fatal messages. A stage that refuses its input calls
// stop(message); main catches the Stop, flushes every open output file,
// writes the message as one line on standard error and exits with status 1.
#include <exception>
#include <string>
#include <string_view>

namespace lumband {

struct Stop : std::exception {
  std::string message;
  explicit Stop(std::string_view m) : message(m) {}
  const char* what() const noexcept override { return message.c_str(); }
};

[[noreturn]] void stop(std::string_view message);

}  // namespace lumband
