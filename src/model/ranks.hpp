#pragma once
// The processes of a run. One process is the plain program. Under MPI
// (mpirun -n R lumband) rank 0 alone reads the deck, holds the folder lock and
// writes every file and console line; the other ranks take the deck text from
// rank 0, run the same deterministic stages (the same plane-wave set,
// dielectric matrix and path) and write nothing, and may solve path points for
// rank 0, which writes their records in the order of the run.
//
// A stop on any rank ends every rank, with the one line of the run written by
// rank 0: a stop met on another rank reaches rank 0 as a message, which rank 0
// stops with. Every wait on another rank also takes that rank's stop, so no
// rank waits for one that has stopped; a rank that dies takes the run down
// through MPI itself. The deck's exchange proves, within a bound, that every
// rank and rank 0 reach each other; a rank ended by a signal waits for the
// others only briefly.
//
// Only the main thread of a process calls these.
#include <memory>
#include <string>
#include <vector>

#include "model/options.hpp"
#include "model/stop.hpp"

namespace lumband {

// Rank 0 has stopped the run: a rank that meets this ends quietly, since rank
// 0 writes the run's one line.
struct StoppedElsewhere : Stop {
  StoppedElsewhere() : Stop(" stopped by rank 0") {}
};

// What rank 0 read for the run: the deck's text and, under --cell, the cell
// file's.
struct InputTexts {
  std::string deck, cell;
};

class Ranks {
 public:
  virtual ~Ranks() = default;
  virtual int rank() const = 0;
  virtual int size() const = 0;
  bool root() const { return rank() == 0; }

  // Rank 0 hands the texts it read (the deck, the cell file) and the options
  // of its command line to every other rank and gets the texts back; any
  // other rank gets rank 0's texts and takes its options, or
  // StoppedElsewhere when rank 0 stopped before it sent them. Stops when a
  // rank and rank 0 cannot reach each other.
  virtual InputTexts share_deck(const InputTexts& texts, RunOptions& options) = 0;

  // A rank other than 0: sends the message of point g to rank 0 and returns
  // at once. The messages of one rank reach rank 0 in the order sent.
  virtual void send_point(long g, std::string bytes) = 0;
  // Rank 0: the message of point g from rank `from`. When that rank stopped
  // instead, throws its stop (Stop, or Interrupted for a signal), and so for
  // the stop of any other rank met while waiting, or a signal of this one.
  virtual std::string receive_point(int from, long g) = 0;

  // At a safe point of the main thread (between path points, between
  // stages): rank 0 throws the stop of another rank that has stopped, any
  // other rank throws StoppedElsewhere once rank 0 has stopped.
  virtual void poll() = 0;

  // The end of a run that went well on this rank. Rank 0 waits until every
  // other rank has ended and throws the stop of the first that stopped (the
  // run then ends through abandon); another rank tells rank 0 and waits for
  // its word, StoppedElsewhere when rank 0 stopped after all.
  virtual void conclude() = 0;
  // The end of a stopped run. Rank 0 tells every rank to stop and waits until
  // each has ended; another rank hands its stop to rank 0 (unless it is
  // StoppedElsewhere) and waits for rank 0's word. Returns when every message
  // between the ranks has been taken, so that none is left half-sent.
  virtual void abandon(const Stop& s) = 0;
};

// The plain program: rank 0 of one.
class OneProcess final : public Ranks {
 public:
  int rank() const override { return 0; }
  int size() const override { return 1; }
  InputTexts share_deck(const InputTexts& texts, RunOptions&) override { return texts; }
  void send_point(long g, std::string bytes) override;
  std::string receive_point(int from, long g) override;
  void poll() override {}
  void conclude() override {}
  void abandon(const Stop&) override {}
};

// The ranks this program was started as: the processes of mpirun in a build
// with MPI (a program started alone is one rank there too), else one process.
// Registers their poll at the safe points of check_interrupt.
std::unique_ptr<Ranks> start_ranks(int& argc, char**& argv);

}  // namespace lumband
