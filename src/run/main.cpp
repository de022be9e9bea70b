// lumband: photonic band structures of two-dimensional photonic crystals by
// the plane-wave method. Reads "lumband.dat" from the working directory.
#include <cstdio>
#include <exception>

#include "output/files.hpp"
#include "run/driver.hpp"
#include "run/stop.hpp"

int main() {
  lumband::Files files;
  try {
    lumband::run(files);
  } catch (const lumband::Stop& s) {
    // Everything written so far stays; the message is the run's last word.
    try {
      files.flush_all();
    } catch (...) {
    }
    std::fputs(s.message.c_str(), stderr);
    std::fputc('\n', stderr);
    return 1;
  } catch (const std::exception& e) {
    try {
      files.flush_all();
    } catch (...) {
    }
    std::fprintf(stderr, " internal error: %s\n", e.what());
    return 1;
  }
  return 0;
}
