// lumband: photonic band structures of two-dimensional photonic crystals by
// the plane-wave method. Reads "lumband.dat" from the working directory.
//
// A run takes no arguments. The only arguments understood are --help and
// --version, which print and return without touching the working folder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "output/files.hpp"
#include "run/driver.hpp"
#include "run/stop.hpp"

#ifndef LUMBAND_VERSION
#define LUMBAND_VERSION "0.1.0"
#endif
#ifndef LUMBAND_DATADIR
#define LUMBAND_DATADIR "/usr/local/share"
#endif

namespace {

const char* const usage_text = "usage: lumband            run the deck lumband.dat of the working folder\n"
                               "       lumband --help     what a run reads and writes\n"
                               "       lumband --version  the version\n";

// Where the example decks are: beside an installed program first
// (prefix/share/lumband/examples, wherever the prefix was moved), then the
// source tree the program was built from, then the configured install folder.
std::string examples_folder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> candidates;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(exe.parent_path().parent_path() / "share" / "lumband" / "examples");
#ifdef LUMBAND_SOURCE_EXAMPLES
  candidates.push_back(fs::path(LUMBAND_SOURCE_EXAMPLES));
#endif
  candidates.push_back(fs::path(LUMBAND_DATADIR) / "lumband" / "examples");
  for (const fs::path& p : candidates) {
    if (fs::is_directory(p, ec)) return fs::weakly_canonical(p, ec).string();
  }
  return (fs::path(LUMBAND_DATADIR) / "lumband" / "examples").string();
}

void print_help() {
  std::printf(
      "lumband %s: photonic band structures of two-dimensional photonic crystals\n"
      "by the plane-wave method.\n"
      "\n"
      "%s"
      "\n"
      "A run reads the input deck lumband.dat (thirteen lines, one group of values\n"
      "each, comments after the values) from the working folder and writes there:\n"
      "  lumband.out            bands along the path (one file lumbd001.out ... per\n"
      "                         pass of a scan over alength1, JLOOP = 1)\n"
      "  lumband_gvec.out       the plane waves, ordered by |G|\n"
      "  lumband_gapwidth.out   widths of the gaps above bands 1 ... 12\n"
      "  lumband_gapedge.out    edges of the gaps below frequency 1\n"
      "  lumband_ll.out         the light line along the path\n"
      "  lumband_refrindex.out  lowest bands at the first point and effective index\n"
      "  lumband_offplane.out   bands 1 ... 20 against kz (nkz > 0)\n"
      "  lumband_vl.out         vertical lines at the inner corners of the path\n"
      "  lumband_map15.out ...  field maps of one mode (jeigenv = 1), |E|^2 in\n"
      "  lumband_map19.out      map18, |H|^2 in map19\n"
      "Progress lines go to standard output. A run that refuses its deck stops with\n"
      "one line on standard error and exit status 1.\n"
      "Frequencies are written as omega a / 2 pi c times the deck's factor.\n"
      "lumband-plot [FOLDER] draws the bands, gaps, maps of a finished run as PNG\n"
      "figures with gnuplot.\n"
      "\n"
      "Example decks, one folder each: %s\n"
      "Start with:  cp %s/square-rods/lumband.dat . && lumband > lumband.log && lumband-plot\n",
      LUMBAND_VERSION, usage_text, examples_folder().c_str(), examples_folder().c_str());
}

// A standard stream left closed by the caller would hand its descriptor to
// the first file the run opens, and the console lines (or the stop message)
// would land inside a result file. Each closed one is held by a descriptor
// that refuses writes, so a console line fails as a write on standard output.
void hold_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int h = open("/dev/null", O_RDONLY);
    if (h >= 0 && h != fd) {
      dup2(h, fd);
      close(h);
    }
  }
}

int run_in_working_folder() {
  hold_closed_standard_streams();
  // A console pipe closed by its reader (lumband | head) makes the next
  // console write fail and stop the run like any other failed write, with
  // the result files flushed, instead of killing it with their buffers lost.
  std::signal(SIGPIPE, SIG_IGN);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return run_in_working_folder();
  const std::string_view arg = argv[1];
  if (argc == 2 && (arg == "--help" || arg == "--version")) {
    if (arg == "--help")
      print_help();
    else
      std::printf("lumband %s\n", LUMBAND_VERSION);
    // A text that did not reach its reader is not a success either.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, " cannot write file standard output: %s\n", std::strerror(errno));
      return 1;
    }
    return 0;
  }
  std::fputs(usage_text, stderr);
  return 2;
}
