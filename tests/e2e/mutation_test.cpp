// Mutated decks, with fixed seeds: first through the reader alone (many
// thousands, in this process), then through the whole program (a few hundred
// runs). Whatever the deck, a run ends by exit with status 0 and nothing on
// standard error, or with status 1 and exactly one line there (either after
// the deck's warnings, if any); never by a signal, a hang or a sanitizer report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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
#include "model/deck.hpp"
#include "model/stop.hpp"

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
    bool read = false;
    const std::string fault = deck_fault(text, &read);
    if (!fault.empty()) {
      ++faults;
      ADD_FAILURE() << "deck " << i << ": " << fault << "\n" << escaped(text);
    }
    accepted += read;
  }
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("reader: %d mutated decks in %.2f s, %d read and accepted\n", decks, t, accepted);
}

// A deck the reader accepts is run only when it asks for a small computation;
// a deck the reader refuses always is (it stops at input). Large requests are
// legitimate and slow, not faults, so such a deck is left out (a random
// mutation is drawn again). The bounds keep every run to milliseconds:
// npw <= 20, nk <= 50 (or beyond the path capacity, which stops at the path
// set-up), nkz <= 4, at most 4 scan passes, a field-map grid <= 20 and at
// most 20 supercell rows or stripes.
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
  int ok = 0, stopped = 0;
  double seconds = 0, slowest = 0;
  unsigned threads = 0;
  std::vector<std::string> failures;
};

// Runs the program on every deck, a few at a time, each in a folder of its
// own, and sorts the endings.
Tally run_all(const std::vector<std::string>& decks) {
  // A run is milliseconds; the limit only tells a hang from a slow machine
  // or a sanitizer build.
  const double limit = 60;
  Tally tally;
  std::mutex mu;
  std::atomic<std::size_t> next{0};
  const auto t0 = std::chrono::steady_clock::now();
  auto worker = [&] {
    TempDir dir;
    for (std::size_t i = next++; i < decks.size(); i = next++) {
      dir.clear();
      dir.write("lumband.dat", decks[i]);
      // Two band-loop threads a run: the point pool is exercised, stops
      // included, without crowding the machine with runs side by side.
      ChildResult r = run_child(LUMBAND_EXE, dir.path(), limit, "", {"OMP_NUM_THREADS=2"});
      r.err = without_deck_warnings(r.err);
      std::string why;
      if (r.timed_out) why = "no end within the time limit";
      else if (!r.exited) why = "ended by signal " + std::to_string(r.signal);
      else if (r.status != 0 && r.status != 1) why = "exit status " + std::to_string(r.status);
      else if (r.status == 0 && !r.err.empty()) why = "status 0 with standard error text";
      else if (r.status == 1 && (r.err.empty() || r.err.back() != '\n' ||
                                 std::count(r.err.begin(), r.err.end(), '\n') != 1))
        why = "status 1 without exactly one line on standard error";
      std::lock_guard<std::mutex> lock(mu);
      tally.slowest = std::max(tally.slowest, r.seconds);
      if (!why.empty())
        tally.failures.push_back("deck " + std::to_string(i) + ": " + why + "\nstandard error:\n" +
                                 r.err.substr(0, 2000) + "\ndeck:\n" + escaped(decks[i]));
      else if (r.status == 0) ++tally.ok;
      else ++tally.stopped;
    }
  };
  tally.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < tally.threads; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  tally.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return tally;
}

void report(const char* what, std::size_t decks, const Tally& t, int left_out) {
  std::printf("%s: %zu decks in %.2f s on %u threads (slowest %.2f s): %d ended normally, %d stopped with one "
              "line, %zu faults; %d large requests left out\n",
              what, decks, t.seconds, t.threads, t.slowest, t.ok, t.stopped, t.failures.size(), left_out);
  for (std::size_t i = 0; i < t.failures.size() && i < 10; ++i) ADD_FAILURE() << t.failures[i];
  EXPECT_TRUE(t.failures.empty());
}

// The small decks, and the user-sized examples with a small plane-wave set.
std::vector<std::string> run_seeds() {
  std::vector<std::string> seeds = variant_decks();
  for (const std::string& e : example_decks()) seeds.push_back(with_line(e, 7, "16 npw"));
  return seeds;
}

TEST(Mutation, WholeRunsOnMutatedDecksEndCleanly) {
  const std::vector<std::string> seeds = run_seeds();
  // A longer campaign: LUMBAND_MUTATION_RUNS=5000 LUMBAND_MUTATION_SEED=7.
  DeckMutator m(env_or("LUMBAND_MUTATION_SEED", 977));
  const std::size_t runs = env_or("LUMBAND_MUTATION_RUNS", 300);
  std::vector<std::string> decks;
  int redrawn = 0;
  while (decks.size() < runs) {
    std::string text = m.mutate(seeds[static_cast<std::size_t>(m.below(static_cast<int>(seeds.size())))]);
    if (small_enough(text)) decks.push_back(std::move(text));
    else ++redrawn;
  }
  const Tally t = run_all(decks);
  report("whole runs on mutated decks", decks.size(), t, redrawn);
  // The mutations must reach past the reader, or the test says little.
  EXPECT_GT(t.ok, static_cast<int>(runs / 10));
}

// Replaces value k (0-based) of line n (1-based) of a deck text.
std::string with_value(const std::string& text, int n, int k, const std::string& v) {
  std::vector<std::string> lines;
  std::size_t b = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') lines.push_back(text.substr(b, i - b)), b = i + 1;
  std::string& l = lines.at(static_cast<std::size_t>(n - 1));
  std::size_t p = 0;
  for (int j = 0;; ++j) {
    p = l.find_first_not_of(' ', p);
    const std::size_t e = std::min(l.find(' ', p), l.size());
    if (j == k) {
      l.replace(p, e - p, v);
      break;
    }
    p = e;
  }
  std::string out;
  for (const std::string& x : lines) out += x + "\n";
  return out;
}

// Every value of every deck line, in turn, set to the edges of its type: zero,
// minus one and the ends of the int range for integers; zero, minus one and
// the largest and smallest magnitudes for reals. What the deck checks do not
// refuse reaches the stages that use the value, which must end cleanly too.
TEST(Mutation, ExtremeValuesInEveryDeckSlotEndCleanly) {
  // The types of the values of the thirteen lines, in order.
  const char* const types[] = {"i", "irrrr", "rr", "ii", "rri", "i", "i", "iii", "r", "rrrri", "i", "irri", "i"};
  const std::vector<const char*> ints = {"0", "-1", "2147483647", "-2147483648"};
  const std::vector<const char*> reals = {"0", "-1", "1e300", "-1e300", "1e-300"};
  // One deck each of the square and triangular lattices, the waveguide
  // supercell, the stripe supercell, the coupled problem with a kz sweep and
  // the field maps.
  const std::vector<std::string> all = variant_decks();
  std::vector<std::string> decks;
  int left_out = 0;
  for (std::size_t s : {0, 1, 2, 4, 6, 8}) {
    const std::string& seed = all.at(s);
    for (int n = 1; n <= 13; ++n) {
      const std::string t = types[n - 1];
      for (int k = 0; k < static_cast<int>(t.size()); ++k) {
        for (const char* v : t[static_cast<std::size_t>(k)] == 'i' ? ints : reals) {
          std::string d = with_value(seed, n, k, v);
          if (small_enough(d)) decks.push_back(std::move(d));
          else ++left_out;
        }
      }
    }
  }
  report("whole runs with extreme values", decks.size(), run_all(decks), left_out);
}

}  // namespace
}  // namespace lumband::fuzz
