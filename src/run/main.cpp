// lumband: photonic band structures of two-dimensional photonic crystals by
// the plane-wave method. Reads "lumband.dat" from the working directory.
//
// A run takes no arguments but its options: the Fourier rule,
// --rule=inverse (the default) or --rule=normal, and a cell file,
// --cell=FILE, for the lattice and the geometry. --help (-h) and --version
// print and return without touching the working folder.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "linalg/blas_kernels.hpp"
#include "records/files.hpp"
#include "run/driver.hpp"
#include "model/interrupt.hpp"
#include "model/progress.hpp"
#include "model/ranks.hpp"
#include "model/stop.hpp"

#ifndef LUMBAND_VERSION
#define LUMBAND_VERSION "0.1.0"
#endif
#ifndef LUMBAND_DATADIR
#define LUMBAND_DATADIR "/usr/local/share"
#endif

namespace {

const char* const usage_text =
    "usage: lumband                 run the deck lumband.dat of the working folder\n"
    "       lumband --rule=normal   the normal-vector rule: use it for TE and coupled\n"
    "       lumband --rule=inverse  the inverse rule, the default\n"
    "       lumband --cell=FILE     the lattice and the geometry from the cell file FILE\n"
    "       lumband --group-velocity  also the group velocity of every band, lumband_vg.out\n"
    "       lumband --dos=N         also the density of states, from an N x N grid of the zone\n"
    "       lumband --json=FILE     also every result of the run in the JSON file FILE\n"
    "       lumband --at-frequency=F  also the k where each band crosses F, lumband_kf.out\n"
    "       lumband --eps-map       also eps(r) as the plane waves see it, lumband_eps.out\n"
    "       lumband --help, -h      what a run reads and writes\n"
    "       lumband --version       the version\n";

// Where the example decks are: beside an installed program
// (prefix/share/lumband/examples, wherever the prefix was moved), then beside
// a program in its build tree (a link to the sources' examples), then the
// configured install folder.
std::string examples_folder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> candidates;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidates.push_back(exe.parent_path().parent_path() / "share" / "lumband" / "examples");
    candidates.push_back(exe.parent_path() / "share" / "lumband" / "examples");
  }
  candidates.push_back(fs::path(LUMBAND_DATADIR) / "lumband" / "examples");
  for (const fs::path& p : candidates) {
    if (fs::is_directory(p, ec)) return fs::weakly_canonical(p, ec).string();
  }
  return (fs::path(LUMBAND_DATADIR) / "lumband" / "examples").string();
}

// The table of messages of an installed program (prefix/share/doc/lumband,
// wherever the prefix was moved); a program in its build tree names the
// sources' copy.
std::string messages_file() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = exe.parent_path().parent_path() / "share" / "doc" / "lumband" / "docs" / "messages.md";
    if (fs::is_regular_file(installed, ec)) return fs::weakly_canonical(installed, ec).string();
  }
  return "docs/messages.md of the sources";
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
      "  lumband_dos.out        density of states from an N x N grid (--dos=N)\n"
      "  lumband_map15.out ...  field maps of one mode (jeigenv = 1), |E|^2 in\n"
      "  lumband_map19.out      map18, |H|^2 in map19\n"
      "  lumband_vg.out         with --group-velocity: v_x, v_y, |v_g| (units of c) and\n"
      "                         the group index along the path of every band\n"
      "  lumband_kf.out         with --at-frequency=F: band, k_x, k_y, effective index and\n"
      "                         group index of every crossing of F on a one-segment path\n"
      "  lumband_eps.out        with --eps-map: eps(r) from its Fourier series over the plane\n"
      "                         waves, on the field-map grid of line 10\n"
      "The path points are solved on every core, or on OMP_NUM_THREADS threads when\n"
      "that is set (a positive integer; anything else is refused). One run at a time\n"
      "in a folder; SIGINT, SIGTERM and SIGHUP stop a run with its files flushed.\n"
      "Progress lines go to standard output. A run that refuses its deck stops with\n"
      "one line on standard error and exit status 1; each message, its cause and what\n"
      "to change are in %s.\n"
      "Frequencies are written as omega a / 2 pi c times the deck's factor.\n"
      "--rule=normal factorises the dielectric function by the normal-vector rule:\n"
      "the in-plane E normal to the interfaces goes through the matrix of 1/eps, the\n"
      "tangential one through the inverse of the matrix of eps. TE (jparxy 0) and\n"
      "coupled bands (jparxy -1) then converge nearly as fast as TM; TM (jparxy 1),\n"
      "whose E is tangential everywhere, is the same under both rules. The console\n"
      "names the rule in one line before the set-up lines; the files keep their layout.\n"
      "Use --rule=normal for TE and coupled bands: under the default inverse rule they\n"
      "are off by 1 %% or more at a few hundred plane waves (the off-plane example's\n"
      "effective index: 1.1225 by default, 1.1062 with --rule=normal, 1.1064 by an\n"
      "independent method). The default stays the inverse rule, as earlier runs had it.\n"
      "--cell=FILE takes the lattice and the geometry from the cell file FILE (TOML:\n"
      "lattice vectors, circles, ellipses, rectangles, polygons, a path, a scanned\n"
      "number) in place of deck lines 1 to 3; docs/cell-file.md has every key.\n"
      "--json=FILE writes every result of the run to FILE as well, in full precision:\n"
      "the deck, the lattice, per pass and kz value the path, bands, gaps, light line,\n"
      "effective index and field maps; docs/json.md has the schema.\n"
      "lumband-plot [FOLDER] draws the bands, gaps, maps of a finished run as PNG\n"
      "figures with gnuplot.\n"
      "\n"
      "Example decks, one folder each: %s\n"
      "Start with:  cp %s/square-rods/lumband.dat . && lumband > lumband.log && lumband-plot\n",
      LUMBAND_VERSION, usage_text, messages_file().c_str(), examples_folder().c_str(), examples_folder().c_str());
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

void flush_quietly(lumband::Files& files) {
  try {
    files.flush_all();
  } catch (...) {
  }
}

// Room to start at all: a run needs many megabytes, and with less than one
// left when main begins, the C++ runtime had no room either for the reserve
// from which it throws when the heap refuses, so the first refused allocation
// would abort instead of reaching the memory line. A mapping, not malloc, so
// that the compiler cannot take the probe away.
bool room_to_start() {
  constexpr std::size_t probe = std::size_t{1} << 20;
  void* p = mmap(nullptr, probe, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  munmap(p, probe);
  return true;
}

// The ranks, the run and its end on every rank; any failure leaves as a Stop
// that carries the run's one line. Rank 0 writes every file and console
// line, any other rank nothing.
void run_to_the_end(int& argc, char**& argv, const lumband::RunOptions& options,
                    std::unique_ptr<lumband::Ranks>& ranks, std::unique_ptr<lumband::Files>& files) {
  try {
    ranks = lumband::start_ranks(argc, argv);
    files = ranks->root() ? std::make_unique<lumband::Files>()
                          : std::make_unique<lumband::Files>(lumband::Files::DiscardAll{});
    if (!ranks->root()) lumband::progress_off();
    lumband::run(*files, options, *ranks);
    ranks->conclude();
  } catch (const lumband::Stop&) {
    throw;
  } catch (const std::bad_alloc&) {
    lumband::stop(" not enough memory for the run: the system or a limit (ulimit -v) refused it");
  } catch (const std::exception& e) {
    lumband::stop(std::string(" internal error: ") + e.what());
  }
}

int run_in_working_folder(int& argc, char**& argv, const lumband::RunOptions& options) {
  // Before any thread and before the BLAS's first call, which reads it.
  lumband::choose_blas_kernels();
  hold_closed_standard_streams();
  // A console pipe closed by its reader (lumband | head) makes the next
  // console write fail and stop the run like any other failed write, with
  // the result files flushed, instead of killing it with their buffers lost.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) makes the write fail with "File too large"
  // instead of killing the run with its buffers lost.
  std::signal(SIGXFSZ, SIG_IGN);
  lumband::install_interrupt_handlers();
  // One heap for every thread: each further heap of the allocator reserves
  // 64 MB of address space, which under a memory limit (ulimit -v, h_vmem)
  // leaves no room for the threads themselves. The large arrays are mapped
  // on their own anyway.
  mallopt(M_ARENA_MAX, 1);
  if (!room_to_start()) {
    std::fputs(" not enough memory for the run: the system or a limit (ulimit -v) refused it\n", stderr);
    return 1;
  }
  // Progress lines reach a log file or a pipe as each point is done.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::unique_ptr<lumband::Ranks> ranks;
  std::unique_ptr<lumband::Files> files;
  std::unique_ptr<lumband::Stop> stopped;
  int signal = 0;
  try {
    run_to_the_end(argc, argv, options, ranks, files);
  } catch (const lumband::Interrupted& s) {
    stopped = std::make_unique<lumband::Interrupted>(s);
    signal = s.signal;
  } catch (const lumband::StoppedElsewhere& s) {
    stopped = std::make_unique<lumband::StoppedElsewhere>(s);
  } catch (const lumband::Stop& s) {
    // A signal interrupts the system call it finds the run in (a console
    // write waiting for its reader, say): that failure is the signal's.
    if (const int sig = lumband::pending_interrupt()) {
      stopped = std::make_unique<lumband::Interrupted>(sig);
      signal = sig;
    } else {
      stopped = std::make_unique<lumband::Stop>(s);
    }
  }
  lumband::progress_clear();
  if (!stopped) return 0;
  // Everything written so far stays; the message is the run's last word,
  // written by rank 0 alone (the stop of another rank reaches it first).
  if (files) flush_quietly(*files);
  if (!ranks || ranks->root()) {
    std::fputs(stopped->message.c_str(), stderr);
    std::fputc('\n', stderr);
  }
  // Every rank ends before the signal ends this process (a rank ended by a
  // signal of its own waits for the others only briefly).
  if (ranks) ranks->abandon(*stopped);
  ranks.reset();
  if (signal != 0) {
    // The caller (a shell, a batch system) sees the signal itself.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;
  }
  return 1;
}

// The rule named by --rule=NAME or --rule NAME; false for any other name.
bool rule_named(std::string_view name, lumband::RunOptions& options) {
  if (name == "inverse") {
    options.rule = lumband::FourierRule::inverse;
  } else if (name == "normal") {
    options.rule = lumband::FourierRule::normal;
  } else {
    return false;
  }
  return true;
}

// The grid size of --dos: digits only, 1 ... max_dos_grid.
bool grid_size(std::string_view text, int& n) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  n = std::stoi(std::string(text));
  return n >= 1 && n <= lumband::max_dos_grid;
}

// The frequency of --at-frequency: a text that reads, to its end, as a
// finite number above 0.
bool positive_frequency(std::string_view text, double& f) {
  const std::string t(text);
  char* end = nullptr;
  errno = 0;
  const double v = t.empty() ? 0.0 : std::strtod(t.c_str(), &end);
  if (t.empty() || end != t.c_str() + t.size() || errno != 0 || !std::isfinite(v) || !(v > 0.0)) return false;
  f = v;
  return true;
}

// The options of a run, each given once, in any order, as --name=VALUE or
// --name VALUE. False, with the line already on standard error, for anything
// else; the caller then prints the usage.
bool read_run_options(int argc, char** argv, lumband::RunOptions& options) {
  // The options that take a value, and whether each has been given.
  std::array<std::pair<std::string_view, bool>, 5> given{
      {{"--rule", false}, {"--cell", false}, {"--dos", false}, {"--json", false}, {"--at-frequency", false}}};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The switches: they take no value.
    if (arg == "--group-velocity" || arg == "--eps-map") {
      bool& on = arg == "--group-velocity" ? options.group_velocity : options.eps_map;
      if (on) {
        std::fprintf(stderr, " %.*s is given twice\n", static_cast<int>(arg.size()), arg.data());
        return false;
      }
      on = true;
      continue;
    }
    std::string_view key = arg, value;
    bool has_value = false;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      key = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    const auto known = std::find_if(given.begin(), given.end(), [&](const auto& g) { return g.first == key; });
    if (known == given.end()) return false;
    if (!has_value) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, " %s needs a value: %s=VALUE\n", argv[i], argv[i]);
        return false;
      }
      value = argv[++i];
    }
    if (known->second) {
      std::fprintf(stderr, " %.*s is given twice\n", static_cast<int>(key.size()), key.data());
      return false;
    }
    known->second = true;
    if (key == "--rule" && !rule_named(value, options)) {
      std::fprintf(stderr, " unknown Fourier rule \"%.*s\": inverse or normal\n", static_cast<int>(value.size()),
                   value.data());
      return false;
    }
    if (key == "--dos" && !grid_size(value, options.dos)) {
      std::fprintf(stderr, " --dos takes the grid size N, a whole number from 1 to %d: not \"%.*s\"\n",
                   lumband::max_dos_grid, static_cast<int>(value.size()), value.data());
      return false;
    }
    if (key == "--cell") {
      if (value.empty()) {
        std::fputs(" --cell needs the name of a cell file: --cell=FILE\n", stderr);
        return false;
      }
      options.cell = std::string(value);
    }
    if (key == "--at-frequency" && !positive_frequency(value, options.at_frequency)) {
      std::fprintf(stderr, " --at-frequency takes a frequency above 0, in the units of factor: not \"%.*s\"\n",
                   static_cast<int>(value.size()), value.data());
      return false;
    }
    if (key == "--json") {
      // A name ending in a slash names a folder, never the file to write.
      if (value.empty() || value.back() == '/') {
        std::fputs(" --json needs the name of a file to write: --json=FILE\n", stderr);
        return false;
      }
      options.json = std::string(value);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return run_in_working_folder(argc, argv, lumband::RunOptions());
  const std::string_view arg = argv[1];
  // -h is the short form every user tries first.
  if (argc == 2 && (arg == "--help" || arg == "-h" || arg == "--version")) {
    if (arg != "--version")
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
  lumband::RunOptions options;
  if (read_run_options(argc, argv, options)) return run_in_working_folder(argc, argv, options);
  std::fputs(usage_text, stderr);
  return 2;
}
