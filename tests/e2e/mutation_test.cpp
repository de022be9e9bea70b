// Mutated decks, with fixed seeds: first through the reader alone (many
// thousands, in this process), then through the whole program (a few hundred
// runs). Whatever the deck, a run ends by exit with status 0 and nothing on
// standard error, or with status 1 and exactly one line there; never by a
// signal, a hang or a sanitizer report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/child_run.hpp"
#include "fuzz/deck_mutator.hpp"
#include "fuzz/deck_oracle.hpp"
#include "fuzz/seed_decks.hpp"
#include "run/deck.hpp"
#include "run/stop.hpp"

namespace lumband::fuzz {
namespace {

namespace fs = std::filesystem;

// Printable form of a deck for a failure message.
std::string escaped(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size() && i < 600; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n') out += "\\n\n";
    else if (c >= 0x20 && c < 0x7f) out += static_cast<char>(c);
    else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    }
  }
  if (s.size() > 600) out += "... (" + std::to_string(s.size()) + " bytes)";
  return out;
}

std::uint64_t env_or(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::vector<std::string> example_decks() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(fs::path(LUMBAND_SOURCE_DIR) / "examples"))
    if (fs::exists(e.path() / "lumband.dat")) out.push_back(read_text_file((e.path() / "lumband.dat").string()));
  std::sort(out.begin(), out.end());  // the directory order is the file system's
  return out;
}

TEST(Mutation, TheReaderKeepsItsPromiseOnMutatedDecks) {
  std::vector<std::string> seeds = variant_decks();
  for (const std::string& e : example_decks()) seeds.push_back(e);
  ASSERT_GT(seeds.size(), variant_decks().size()) << "no example decks found";

  DeckMutator m(20240611);
  const int decks = 30000;
  int faults = 0, accepted = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < decks && faults < 5; ++i) {
    const std::string text = m.mutate(seeds[static_cast<std::size_t>(m.below(static_cast<int>(seeds.size())))]);
    const std::string fault = deck_fault(text);
    if (!fault.empty()) {
      ++faults;
      ADD_FAILURE() << "deck " << i << ": " << fault << "\n" << escaped(text);
    }
    Deck d;
    Length l;
    Eps e;
    try {
      read_deck(text, "lumband.dat", d, l, e);
      ++accepted;
    } catch (const Stop&) {
    }
  }
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("reader: %d mutated decks in %.2f s, %d read and accepted\n", decks, t, accepted);
}

// A deck the reader accepts is run only when it asks for a small computation;
// a deck the reader refuses always is (it stops at input). Large requests are
// legitimate and slow, not faults, so such a mutation is drawn again. The
// bounds keep every run to milliseconds: npw <= 20, nk <= 50 (or beyond the
// path capacity, which stops at the path set-up), nkz <= 4, at most 4 scan
// passes, a field-map grid <= 20 and at most 20 supercell rows or stripes.
bool small_enough(const std::string& text) {
  Deck d;
  Length l;
  Eps e;
  try {
    read_deck(text, "lumband.dat", d, l, e);
  } catch (const Stop&) {
    return true;
  }
  const bool path_refused = d.nk >= maxk;
  const int passes = d.JLOOP == 0 ? 1 : d.NVAR + 1;
  return d.npw <= 20 && (d.nk <= 50 || path_refused) && d.nkz <= 4 && passes <= 4 &&
         (d.jeigenv == 0 || d.ngrid <= 20) && std::fabs(l.alength3) <= 20;
}

struct Tally {
  std::mutex mu;
  int ok = 0, stopped = 0, redrawn = 0;
  double slowest = 0;
  std::vector<std::string> failures;
};

TEST(Mutation, WholeRunsOnMutatedDecksEndCleanly) {
  std::vector<std::string> seeds = variant_decks();
  // The examples are user-sized; the mutations start from them with a small
  // plane-wave set so that a run stays short.
  for (const std::string& e : example_decks()) seeds.push_back(with_line(e, 7, "16 npw"));

  // A longer campaign: LUMBAND_MUTATION_RUNS=5000 LUMBAND_MUTATION_SEED=7.
  DeckMutator m(env_or("LUMBAND_MUTATION_SEED", 977));
  const int runs = static_cast<int>(env_or("LUMBAND_MUTATION_RUNS", 300));
  Tally tally;
  std::vector<std::string> decks;
  while (static_cast<int>(decks.size()) < runs) {
    std::string text = m.mutate(seeds[static_cast<std::size_t>(m.below(static_cast<int>(seeds.size())))]);
    if (small_enough(text)) decks.push_back(std::move(text));
    else ++tally.redrawn;
  }

  // A run is milliseconds; the limit only tells a hang from a slow machine
  // or a sanitizer build.
  const double limit = 60;
  std::atomic<int> next{0};
  const auto t0 = std::chrono::steady_clock::now();
  auto worker = [&] {
    TempDir dir;
    for (int i = next++; i < runs; i = next++) {
      dir.clear();
      dir.write("lumband.dat", decks[static_cast<std::size_t>(i)]);
      const ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit);
      std::string why;
      if (r.timed_out) why = "no end within the time limit";
      else if (!r.exited) why = "ended by signal " + std::to_string(r.signal);
      else if (r.status == 0 && !r.err.empty()) why = "status 0 with standard error text";
      else if (r.status == 1 && (r.err.empty() || r.err.back() != '\n' ||
                                 std::count(r.err.begin(), r.err.end(), '\n') != 1))
        why = "status 1 without exactly one line on standard error";
      else if (r.status != 0 && r.status != 1) why = "exit status " + std::to_string(r.status);
      std::lock_guard<std::mutex> lock(tally.mu);
      tally.slowest = std::max(tally.slowest, r.seconds);
      if (!why.empty())
        tally.failures.push_back("deck " + std::to_string(i) + ": " + why + "\nstandard error:\n" +
                                 r.err.substr(0, 2000) + "\ndeck:\n" + escaped(decks[static_cast<std::size_t>(i)]));
      else if (r.status == 0) ++tally.ok;
      else ++tally.stopped;
    }
  };
  const unsigned nthreads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < nthreads; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::printf("whole runs: %d mutated decks in %.2f s on %u threads (slowest %.2f s): %d ended normally, "
              "%d stopped with one line, %zu faults; %d large requests drawn again\n",
              runs, t, nthreads, tally.slowest, tally.ok, tally.stopped, tally.failures.size(), tally.redrawn);
  for (std::size_t i = 0; i < tally.failures.size() && i < 10; ++i) ADD_FAILURE() << tally.failures[i];
  EXPECT_TRUE(tally.failures.empty());
  // The mutations must reach past the reader, or the test says little.
  EXPECT_GT(tally.ok, runs / 10);
}

}  // namespace
}  // namespace lumband::fuzz
