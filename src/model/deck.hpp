#pragma once
// The input deck "lumband.dat": thirteen lines read free-form, one read
// statement a line, then the deck checks and the order nham of the problem.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "model/limits.hpp"
#include "model/records.hpp"

namespace lumband {

// The deck line each checked value was read from: a short line reads on into
// the next, so a value may stand below the line it belongs to, and the
// messages of the checks name where it stands.
struct DeckLines {
  int jparxy = 4, jparkz = 4, nkz = 5, npw = 7, jeigenv = 8;
};

// Run parameters of the deck (the lengths and dielectric constants go to the
// shared records Length and Eps).
struct Deck {
  int jlattice = 0;
  int jbasis = 0;
  int jparxy = 0, jparkz = 0;
  double kzmin = 0, kzmax = 0;
  int nkz = 0;
  int nk = 0;
  int npw = 0;
  int jeigenv = 0, iksel = 0, ibsel = 0;
  double factor = 0;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int ngrid = 0;
  int jhomog = 0;
  int JLOOP = 0;
  double VARMIN = 0, VARMAX = 0;
  int NVAR = 0;
  int jpath = 0;
  // Order of the eigenproblem before any mirror splitting: npw, or 2 npw
  // with the polarisations coupled by kz.
  int nhamfull = 0;
  DeckLines lines;
};

// Takes each warning of the reader: one line, without its line end. The deck
// is read on every rank of a run, so the caller decides who writes.
using DeckWarnings = std::function<void(const std::string& line)>;

// The sink of a run's rank 0: the line on standard error, the run goes on.
void warn_on_stderr(const std::string& line);

// Reads the thirteen lines from the text of a deck (name is used in messages),
// then runs the checks in their order. Stops the run on a bad value. A number
// in the text that a line leaves unread (a decimal comma splits 8,9 into two
// values and pushes the last one out) goes to warn, when given. limits: the
// largest npw and order the run takes (limits_of its options).
void read_deck(std::string_view text, std::string_view name, Deck& deck, Length& length, Eps& eps,
               const DeckWarnings& warn = {}, const PlaneWaveLimits& limits = deck_limits);

// The checks made right after the deck is read; derives nhamfull.
void check_deck(Deck& deck, const PlaneWaveLimits& limits = deck_limits);

// The largest deck file read: 1 MB.
constexpr std::size_t max_deck_bytes = 1 << 20;

// Reads the whole file; a file that cannot be opened or read, that is not a
// regular file (a named pipe would block the run, a device never end), or
// that is larger than max_deck_bytes, stops the run.
std::string load_deck_file(const std::string& name);

}  // namespace lumband
