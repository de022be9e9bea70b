// The deck reader and its checks, on small deck texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../deck_text.hpp"
#include "model/deck.hpp"
#include "model/options.hpp"
#include "model/state.hpp"
#include "model/stop.hpp"

namespace lumband {
namespace {

using testing::DeckText;

// Returns the text of the Stop that refuses the deck, or "" when the deck is accepted, so one
// string comparison covers both outcomes. No warning sink is passed and the values read are
// dropped. Only Stop is caught: an exception of another type leaves the function and fails the
// calling test.
std::string read_message(const std::string& text) {
  Deck d;
  Length l;
  Eps e;
  try {
    read_deck(text, "lumband.dat", d, l, e);
  } catch (const Stop& s) {
    return s.message;
  }
  return "";
}

// One row of a table: name labels a failed comparison, deck is the default text with single lines
// replaced by number, and message is the whole expected text, its leading space included; "" means
// the deck must be accepted.
struct Case {
  const char* name;
  DeckText deck;
  std::string message;
};

TEST(Deck, ChecksStopInTheirOrderWithTheirMessages) {
  // The limits are inclusive, so they are tested on both sides: 1000 plane waves pass, even
  // doubled to order 2000 by jparxy -1, and 1001 stop; 200 kz steps pass and 201 stop.
  const Case cases[] = {
      {"accepted", DeckText(), ""},
      {"full capacity", DeckText().set(4, "-1 -1").set(7, "1000"), ""},
      {"npw before nham", DeckText().set(4, "-1 -1").set(7, "1001"),
       " npw>maxpw: line 7 asks for 1001 plane waves, at most 1000"},
      {"parity before npw", DeckText().set(4, "-1 0").set(7, "1001"),
       " vertical parity symmetry not implemented if jparxy=-1: line 4 gives jparkz 0; coupled fields (jparxy -1) "
       "take jparkz -1"},
      {"odd parity too", DeckText().set(4, "-1 1"),
       " vertical parity symmetry not implemented if jparxy=-1: line 4 gives jparkz 1; coupled fields (jparxy -1) "
       "take jparkz -1"},
      {"jparxy", DeckText().set(4, "2 -1").set(7, "1001"), " jparxy must be -1,0,1: line 4 gives 2"},
      {"jeigenv 2", DeckText().set(8, "2 1 1"), " jeigenv must be 0 or 1: line 8 gives 2"},
      {"jeigenv -1", DeckText().set(8, "-1 1 1"), " jeigenv must be 0 or 1: line 8 gives -1"},
      {"nkz 200", DeckText().set(5, "0 1 200"), ""},
      {"nkz 201", DeckText().set(5, "0 1 201"), " nkz>maxnkz: line 5 asks for 201 kz steps, at most 200"},
      {"jeigenv before nkz", DeckText().set(5, "0 1 201").set(8, "3 1 1"), " jeigenv must be 0 or 1: line 8 gives 3"},
      {"nkz -1", DeckText().set(5, "0 1 -1"), " nkz must not be negative: line 5 gives -1"},
      {"npw 0", DeckText().set(7, "0"), " npw must be at least 1: line 7 gives 0"},
      {"nkz before npw 0", DeckText().set(7, "0").set(5, "0 0 300"),
       " nkz>maxnkz: line 5 asks for 300 kz steps, at most 200"},
      // A short line 4 takes jparkz from line 5: the message names where it stands.
      {"value read on from a short line", DeckText().set(4, "-1").set(5, "0\n0.0 0.0 0"),
       " vertical parity symmetry not implemented if jparxy=-1: line 5 gives jparkz 0; coupled fields (jparxy -1) "
       "take jparkz -1"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_message(c.deck.str()), c.message) << c.name;
}

// The limits of a run follow its options: the deck's own without a cell
// file, four times the plane waves under --cell; each refusal names the
// bound it met, with the same first words. A run's arrays follow its deck,
// never the limits: a small deck under --cell has the arrays it has without.
TEST(Deck, ThePlaneWaveLimitFollowsTheOptions) {
  // The limits depend on whether the cell option holds a name. The test creates no such file.
  RunOptions deck_run, cell_run;
  cell_run.cell = "cavity.toml";
  EXPECT_EQ(limits_of(deck_run).maxpw, 1000);
  EXPECT_EQ(limits_of(cell_run).maxpw, 4000);
  struct LimitCase {
    const RunOptions* options;
    const char* jparxy;
    const char* npw;
    std::string message;
  };
  const LimitCase cases[] = {
      {&deck_run, "-1 -1", "1000", ""},
      {&deck_run, "1 -1", "1001", " npw>maxpw: line 7 asks for 1001 plane waves, at most 1000"},
      {&cell_run, "1 -1", "1001", ""},
      {&cell_run, "-1 -1", "4000", ""},
      {&cell_run, "1 -1", "4001", " npw>maxpw: line 7 asks for 4001 plane waves, at most 4000 under --cell"},
      {&cell_run, "-1 -1", "4001", " npw>maxpw: line 7 asks for 4001 plane waves, at most 4000 under --cell"},
  };
  for (const LimitCase& c : cases) {
    Deck d;
    Length l;
    Eps e;
    std::string message;
    try {
      // The empty braces fill the place of the warning sink so that the limits can follow it;
      // without limits the bound of 1000 plane waves applies, as the other tests show.
      read_deck(DeckText().set(4, c.jparxy).set(7, c.npw).str(), "lumband.dat", d, l, e, {}, limits_of(*c.options));
    } catch (const Stop& s) {
      message = s.message;
    }
    EXPECT_EQ(message, c.message) << c.npw << (c.options->cell.empty() ? "" : " under --cell");
  }
  // The order's own guard, past the plane waves' (only a changed rule for
  // nham could reach it): the bound of the options as well.
  Deck d;
  // The fields are set directly, without a deck text, because check_deck works on the values
  // alone. With jparxy -1 the order is twice npw: 2 * 4000 = 8000, which cell_limits still
  // accepts.
  d.jparxy = -1;
  d.jparkz = -1;
  d.npw = 4000;
  EXPECT_NO_THROW(check_deck(d, cell_limits));
  try {
    // The first bound lets 4000 plane waves through, so only the second, one below the order of
    // 8000, can stop the deck. The third member is the ending of the message.
    check_deck(d, PlaneWaveLimits{4000, 7999, " under --cell"});
    // Without this line a check that throws nothing would let the test pass.
    ADD_FAILURE() << "order 8000 over a bound of 7999 passed";
  } catch (const Stop& s) {
    EXPECT_EQ(s.message, " nham>maxham: the problem would have order 8000, at most 7999 under --cell");
  }
}

TEST(Deck, ASmallDeckUnderACellFileHasTheArraysOfItsOwnSize) {
  RunOptions cell_run;
  cell_run.cell = "cavity.toml";
  Deck d;
  Length l;
  Eps e;
  // Coupled fields (jparxy -1) with 37 plane waves make a problem of order 74: the ft arrays take
  // 37 * 37 elements, h and eigenv 74 * 74. The limits of the cell run, 4000 plane waves, must not
  // show up in any of these sizes.
  read_deck(DeckText().set(4, "-1 -1").set(7, "37").set(8, "1 1 1").str(), "lumband.dat", d, l, e, {},
            limits_of(cell_run));
  const ModelState st(sizes_of(d, cell_run.rule));
  EXPECT_EQ(st.ft_ld, 37);
  EXPECT_EQ(st.h_ld, 74);
  EXPECT_EQ(st.ftinv.size(), 37u * 37u);
  EXPECT_EQ(st.ft.size(), 37u * 37u);
  EXPECT_EQ(st.h.size(), 74u * 74u);
  EXPECT_EQ(st.eigenv.size(), 74u * 74u);
}

TEST(Deck, DerivesTheOrderOfTheProblem) {
  Deck d;
  Length l;
  Eps e;
  read_deck(DeckText().set(4, "-1 5").set(7, "1000").str(), "lumband.dat", d, l, e);
  EXPECT_EQ(d.nhamfull, 2000);
  // Read into the same Deck as before, so the order must be derived anew: with jparxy 0 it equals
  // npw, and the 2000 of the first read must not remain.
  read_deck(DeckText().set(4, "0 1").set(7, "37").str(), "lumband.dat", d, l, e);
  EXPECT_EQ(d.nhamfull, 37);
}

TEST(Deck, ReadsFreeFormValues) {
  Deck d;
  Length l;
  Eps e;
  DeckText t;
  t.set(1, "1 jlattice").set(2, "2,0.35, 1 ,1e-3\t4.5d0 and a comment").set(3, "8.9D0,+1.").set(9, "2.5E+1");
  t.set(13, "213\r");
  read_deck(t.str(), "lumband.dat", d, l, e);
  EXPECT_EQ(d.jlattice, 1);
  EXPECT_EQ(d.jbasis, 2);
  EXPECT_EQ(l.alength1, 0.35);
  EXPECT_EQ(l.alength2, 1.0);
  EXPECT_EQ(l.alength3, 1e-3);
  EXPECT_EQ(l.alength4, 4.5);
  EXPECT_EQ(e.eps1, 8.9);
  EXPECT_EQ(e.eps2, 1.0);
  EXPECT_EQ(d.factor, 25.0);
  EXPECT_EQ(d.jpath, 213);
  EXPECT_EQ(d.npw, 9);
  // A number longer than a message shows is read whole, to its last digit.
  const std::string pi50 = "3.14159265358979323846264338327950288419716939937510";
  read_deck(DeckText().set(3, pi50 + " 1.00000000000000000000000000000000000000000000000000001").str(), "lumband.dat", d, l,
            e);
  // Compared exactly, not within a tolerance: a long decimal must come out as the nearest double.
  EXPECT_EQ(e.eps1, 3.141592653589793);
  EXPECT_EQ(e.eps2, 1.0);
}

TEST(Deck, AShortLineShiftsTheRestOfTheDeck) {
  // Line 2 has four numbers: the fifth is the first of line 3, and the
  // dielectric constants come from line 4, so line 5 meets a real for jparxy.
  DeckText t;
  t.set(2, "1 0.2 0.0 0.0");
  EXPECT_EQ(read_message(t.str()), " error reading lumband.dat line 5: \"0.0\" is not an integer");
}

// The message quotes the token as it stands in the deck. "nan" is refused as a word, while "1e999"
// has the form of a number but exceeds the range of a double and so gets a message of its own. An
// integer too large for its type gets the same message as a malformed one.
TEST(Deck, BadValuesNameTheLineAndTheText) {
  const Case cases[] = {
      {"word", DeckText().set(3, "abc 1.0"), " error reading lumband.dat line 3: \"abc\" is not a real number"},
      {"integer with point", DeckText().set(7, "9.5"), " error reading lumband.dat line 7: \"9.5\" is not an integer"},
      {"two points", DeckText().set(9, "1.2.3"), " error reading lumband.dat line 9: \"1.2.3\" is not a real number"},
      {"double sign", DeckText().set(6, "--1"), " error reading lumband.dat line 6: \"--1\" is not an integer"},
      {"nan", DeckText().set(3, "nan 1"), " error reading lumband.dat line 3: \"nan\" is not a real number"},
      {"overflow", DeckText().set(3, "1e999 1"), " error reading lumband.dat line 3: \"1e999\" is not a finite number"},
      {"huge integer", DeckText().set(7, "99999999999"),
       " error reading lumband.dat line 7: \"99999999999\" is not an integer"},
      // Only the message shortens a long token.
      {"long word", DeckText().set(3, std::string(60, 'x') + " 1"),
       " error reading lumband.dat line 3: \"" + std::string(40, 'x') + "...\" is not a real number"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_message(c.deck.str()), c.message) << c.name;
}

TEST(Deck, ADeckThatEndsEarlyStops) {
  std::string text = DeckText().str();
  text.resize(text.rfind("1231"));  // line 13 empty
  EXPECT_EQ(read_message(text),
            " error reading lumband.dat line 13: end of file before all values were read: no value for jpath");
  EXPECT_EQ(read_message(""),
            " error reading lumband.dat line 1: end of file before all values were read: no value for jlattice");
}

// The warnings of one deck text, and its values as read without a sink.
struct Read {
  std::vector<std::string> warnings;
  Deck d;
  Length l;
  Eps e;
};

// The sink appends each warning in the order it is raised. A Stop is not caught here, so a deck
// that is refused fails the calling test.
Read read_with_warnings(const std::string& text) {
  Read r;
  read_deck(text, "lumband.dat", r.d, r.l, r.e, [&](const std::string& w) { r.warnings.push_back(w); });
  return r;
}

// Only a number directly after the last value is reported. In "8,9 1.0" the comma separates, so 8
// and 9 fill both values and 1.0 is left over; in "1.0 8,9" it is the 9. A word there ends the
// search, so the 2 in "eps1, eps2 2 values" raises nothing, and lines after the thirteenth are not
// looked at.
TEST(Deck, ANumberLeftOnALineIsWarnedAndTheValuesStayAsRead) {
  struct WarnCase {
    const char* name;
    DeckText deck;
    std::vector<std::string> warnings;
  };
  const std::string head = " warning: lumband.dat line ";
  const WarnCase cases[] = {
      {"decimal comma in the first value", DeckText().set(3, "8,9 1.0"),
       {head + "3: \"1.0\" after the values is ignored (a decimal comma? \"8,9\" reads as two values)"}},
      {"decimal comma in the last value", DeckText().set(3, "1.0 8,9 eps1 eps2"),
       {head + "3: \"9\" after the values is ignored (a decimal comma? \"8,9\" reads as two values)"}},
      {"decimal comma among the lengths", DeckText().set(2, "1 0,2 0.0 0.0 0.0 jbasis alength1..4"),
       {head + "2: \"0.0\" after the values is ignored (a decimal comma? \"0,2\" reads as two values)"}},
      {"one value too many", DeckText().set(2, "1 0.2 0.0 0.0 0.0 0.0"),
       {head + "2: \"0.0\" after the values is ignored (more values than the line takes)"}},
      {"the thirteenth line too, and two lines at once", DeckText().set(9, "1,5").set(13, "12,31"),
       {head + "9: \"5\" after the values is ignored (a decimal comma? \"1,5\" reads as two values)",
        head + "13: \"31\" after the values is ignored (a decimal comma? \"12,31\" reads as two values)"}},
      {"after a value read on from a short line", DeckText().set(2, "1 0.2 0.0 0.0").set(3, "0.0 7\n8.9 1.0"),
       {head + "3: \"7\" after the values is ignored (more values than the line takes)"}},
      // Normal decks: a comment after the values, whatever separates it.
      {"text after the values", DeckText().set(2, "1 0.2 0.0 0.0 0.0   r/a"), {}},
      {"values ending at a comma", DeckText().set(3, "8.9, 1.0, eps1, eps2 2 values"), {}},
      {"a list separated by commas", DeckText().set(2, "1,0.2,0.0,0.0,0.0").set(3, "8,9"), {}},
      {"number-like words", DeckText().set(2, "1 0.2 0.0 0.0 0.0 0.2a 1e 1.2.3").set(7, "9 +-1"), {}},
      {"line ends of another system", DeckText().set(3, "8.9 1.0\r").set(13, "1231 \r"), {}},
      {"notes after the thirteenth line", DeckText().set(13, "1231\n2 more runs to do\n0.3 0.4"), {}},
  };
  for (const WarnCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = read_with_warnings(c.deck.str());
    EXPECT_EQ(r.warnings, c.warnings);
    // The warning changes nothing that was read.
    Deck d;
    Length l;
    Eps e;
    // The same text read without a sink. The fields compared below include those on the lines that
    // the cases alter.
    read_deck(c.deck.str(), "lumband.dat", d, l, e);
    EXPECT_EQ(std::tie(r.e.eps1, r.e.eps2, r.l.alength1, r.l.alength2, r.d.factor, r.d.jpath, r.d.npw),
              std::tie(e.eps1, e.eps2, l.alength1, l.alength2, d.factor, d.jpath, d.npw));
  }
  // The decimal comma read as two values: eps1 8 and eps2 9.
  const Read r = read_with_warnings(DeckText().set(3, "8,9 1.0").str());
  EXPECT_EQ(r.e.eps1, 8.0);
  EXPECT_EQ(r.e.eps2, 9.0);
}

// The decks are read with the default limits, so an example that needs more than 1000 plane waves
// would stop here instead of passing.
TEST(Deck, TheExampleDecksReadWithoutAWarning) {
  int decks = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(LUMBAND_SOURCE_DIR) / "examples")) {
    const auto file = e.path() / "lumband.dat";
    if (!std::filesystem::exists(file)) continue;
    // Binary mode keeps the line ends as they are in the file, so the reader meets the same bytes
    // on every platform.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(read_with_warnings(text.str()).warnings, std::vector<std::string>()) << file;
    ++decks;
  }
  // Without this count the test would pass with nothing checked if the decks were moved or
  // renamed.
  EXPECT_GT(decks, 0);
}

}  // namespace
}  // namespace lumband
