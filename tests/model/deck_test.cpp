// The deck reader and its checks, on small deck texts.
#include <gtest/gtest.h>

#include "../deck_text.hpp"
#include "model/deck.hpp"
#include "model/stop.hpp"

namespace lumband {
namespace {

using testing::DeckText;

// Hands the text straight to read_deck, so no file is opened and "lumband.dat" serves as the name
// quoted in the messages. An empty result means the deck was accepted; an exception other than
// Stop passes through and fails the test. The values read are dropped, so tests of values call
// read_deck themselves.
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

struct Case {
  const char* name;
  DeckText deck;
  // Compared whole, leading blank included; empty for a deck that must be accepted.
  std::string message;
};

TEST(Deck, ChecksStopInTheirOrderWithTheirMessages) {
  // Decks with two faults pin which check speaks first: jparxy 2 with npw 1001 must report jparxy,
  // nkz 201 with jeigenv 3 must report jeigenv, and npw 0 with nkz 300 must report nkz. The pairs
  // 1000/1001 and 200/201 pin the upper limits as inclusive.
  const Case cases[] = {
      {"accepted", DeckText(), ""},
      {"full capacity", DeckText().set(4, "-1 -1").set(7, "1000"), ""},
      {"npw before nham", DeckText().set(4, "-1 -1").set(7, "1001"), " npw>maxpw"},
      {"parity before npw", DeckText().set(4, "-1 0").set(7, "1001"),
       " vertical parity symmetry not implemented if jparxy=-1"},
      {"odd parity too", DeckText().set(4, "-1 1"), " vertical parity symmetry not implemented if jparxy=-1"},
      {"jparxy", DeckText().set(4, "2 -1").set(7, "1001"), " jparxy must be -1,0,1"},
      {"jeigenv 2", DeckText().set(8, "2 1 1"), " jeigenv must be 0 or 1"},
      {"jeigenv -1", DeckText().set(8, "-1 1 1"), " jeigenv must be 0 or 1"},
      {"nkz 200", DeckText().set(5, "0 1 200"), ""},
      {"nkz 201", DeckText().set(5, "0 1 201"), " nkz>maxnkz"},
      {"jeigenv before nkz", DeckText().set(5, "0 1 201").set(8, "3 1 1"), " jeigenv must be 0 or 1"},
      {"npw 0", DeckText().set(7, "0"), " npw must be at least 1"},
      {"nkz before npw 0", DeckText().set(7, "0").set(5, "0 0 300"), " nkz>maxnkz"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_message(c.deck.str()), c.message) << c.name;
}

TEST(Deck, DerivesTheOrderOfTheProblem) {
  Deck d;
  Length l;
  Eps e;
  // With jparxy -1 the order is twice npw, 2 * 1000 = 2000; with jparxy 0 below it is npw itself.
  // The second read reuses d, so it must replace the 2000.
  read_deck(DeckText().set(4, "-1 5").set(7, "1000").str(), "lumband.dat", d, l, e);
  EXPECT_EQ(d.nhamfull, 2000);
  read_deck(DeckText().set(4, "0 1").set(7, "37").str(), "lumband.dat", d, l, e);
  EXPECT_EQ(d.nhamfull, 37);
}

TEST(Deck, ReadsFreeFormValues) {
  Deck d;
  Length l;
  Eps e;
  DeckText t;
  t.set(1, "1 jlattice").set(2, "2,0.35, 1 ,1e-3\t4.5d0 and a comment").set(3, "8.9D0,+1.").set(9, "2.5E+1");
  // A carriage return left by a DOS line end must not become part of the number.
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
  // Exact equality: the digits must round to the same double as the literal. The last digit of the
  // second number lies far below half the spacing of doubles near 1, so it gives 1.0.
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

TEST(Deck, BadValuesNameTheLineAndTheText) {
  // Integers are strict: 9.5 is not truncated, and a value too large for an int counts as no
  // integer, whereas a real that overflows has a message of its own.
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
  // Searching from the end finds the path code of the last line even if the same digits occur
  // earlier.
  text.resize(text.rfind("1231"));  // line 13 empty
  EXPECT_EQ(read_message(text), " error reading lumband.dat line 13: end of file before all values were read");
  EXPECT_EQ(read_message(""), " error reading lumband.dat line 1: end of file before all values were read");
}

}  // namespace
}  // namespace lumband
