#pragma once
// The run: the order of every stage, the three nested loops (scan pass, kz
// value, path point) and the schedule of the numbered files.
#include "model/options.hpp"
#include "model/ranks.hpp"
#include "records/files.hpp"

namespace lumband {

// Runs the deck "lumband.dat" of the working directory with the options of
// rank 0's command line on the ranks of the run: rank 0 reads the deck, locks the
// folder and writes through files; any other rank runs the same stages on the
// deck text of rank 0 with files that discard. Returns normally at the end of
// a successful run; a refused input or failed stage throws Stop.
void run(Files& files, RunOptions options, Ranks& ranks);

}  // namespace lumband
