// The cell file reader: the records it fills, the one-line message of each
// malformed file, the safe reading of the file, the recognition of the deck's
// lattices and the scan of one number of the cell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "model/cell_file.hpp"
#include "model/stop.hpp"

namespace lumband {
namespace {

namespace fs = std::filesystem;

// Runs f and returns the message of the Stop it throws, or an empty string when it returns
// normally, so an expected "" means that the call was accepted. Stop is the only type caught: any
// other exception escapes to the test framework and fails the test instead of passing for an empty
// message.
std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Stop& s) {
    return s.message;
  }
  return "";
}

// Parses text held in memory and drops the resulting Cell; only the message matters. The name
// cell.toml is what the expected messages quote, so the two must change together.
std::string read_message(const std::string& text) {
  return message_of([&] { read_cell(text, "cell.toml"); });
}

// Lines 1-4: a square cell; lines 5-8: one circle.
const std::string lattice =
    "[lattice]\n"
    "a1 = [1.0, 0.0]\n"
    "a2 = [0.0, 1.0]\n"
    "background = 12.0\n";
const std::string circle =
    "[[shape]]\n"
    "type = \"circle\"\n"
    "radius = 0.2\n"
    "eps = 1.0\n";

// The numbers are compared exactly, not within a tolerance: the reader is expected to yield the
// same double as the C++ literal with the same digits, so a value that went through any arithmetic
// on the way would show here.
TEST(CellFile, ReadsEveryRecordOfAFileWithEachKindOfShape) {
  const Cell c = read_cell_file((fs::path(LUMBAND_TEST_CELLS) / "every-shape.toml").string());
  EXPECT_EQ(c.a1, (Vec2{1.0, 0.0}));
  EXPECT_EQ(c.a2, (Vec2{0.5, 0.8660254037844386}));
  EXPECT_EQ(c.background, 12.0);
  // Line numbers stay in the records because later checks get only the Cell: check_path_given, for
  // one, still names the line of the [lattice] header in its message.
  EXPECT_EQ(c.lattice_line, 2);
  // An ASSERT, not an EXPECT, since the code below indexes the shapes up to 3; going on with a
  // shorter vector would read past its end. The path is guarded in the same way before its corners
  // are read.
  ASSERT_EQ(c.shapes.size(), 4u);

  const Shape& circ = c.shapes[0];
  EXPECT_EQ(circ.kind, ShapeKind::circle);
  EXPECT_EQ(circ.line, 7);
  EXPECT_EQ(circ.center, (Vec2{0.0, 0.0}));
  EXPECT_EQ(circ.radius, 0.2);
  EXPECT_EQ(circ.eps, 1.0);

  const Shape& ell = c.shapes[1];
  EXPECT_EQ(ell.kind, ShapeKind::ellipse);
  EXPECT_EQ(ell.line, 13);
  EXPECT_EQ(ell.center, (Vec2{0.5, 0.0}));
  EXPECT_EQ(ell.semi_axes, (Vec2{0.3, 0.15}));
  EXPECT_EQ(ell.angle, 30.0);
  EXPECT_EQ(ell.eps, 8.9);

  const Shape& rect = c.shapes[2];
  EXPECT_EQ(rect.kind, ShapeKind::rectangle);
  EXPECT_EQ(rect.line, 20);
  EXPECT_EQ(rect.center, (Vec2{0.0, 0.5}));
  EXPECT_EQ(rect.size, (Vec2{0.4, 0.2}));
  EXPECT_EQ(rect.angle, 0.0);
  EXPECT_EQ(rect.eps, 8.9);

  const Shape& poly = c.shapes[3];
  EXPECT_EQ(poly.kind, ShapeKind::polygon);
  EXPECT_EQ(poly.line, 27);
  // The vertices must come back in the order of the file, as that order defines the edges and the
  // vertex numbers used in messages and by [scan].
  EXPECT_EQ(poly.vertices, (std::vector<Vec2>{{0.0, 0.2887}, {-0.25, -0.1443}, {0.25, -0.1443}}));
  EXPECT_EQ(poly.eps, 12.0);

  ASSERT_EQ(c.path.size(), 4u);
  EXPECT_EQ(c.path[0].label, "Γ");
  EXPECT_EQ(c.path[1].label, "M");
  EXPECT_EQ(c.path[2].label, "K");
  // Ten digits on purpose: 0.3333333333 differs from 1.0 / 3.0 by about 3e-11, so writing the
  // fraction here would fail the exact comparison.
  EXPECT_EQ(c.path[2].b1, 0.3333333333);
  EXPECT_EQ(c.path[2].b2, 0.6666666667);
  EXPECT_EQ(c.path[3].b1, 0.0);

  // Shapes are counted from 1 in the scan, so shape 1 is c.shapes[0], the circle whose radius 0.2
  // scan_value returns below. The zeros in component and vertex mean that none was given, which is
  // right for a key that is a single number.
  EXPECT_EQ(c.scan.shape, 1);
  EXPECT_EQ(c.scan.key, "radius");
  EXPECT_EQ(c.scan.component, 0);
  EXPECT_EQ(c.scan.vertex, 0);
  EXPECT_EQ(c.scan.line, 36);
  EXPECT_EQ(scan_value(c), 0.2);
}

// TOML keeps integers and reals apart as types, so 1 and 1.0 reach the reader differently and both
// must be taken for a length or a dielectric constant. The reverse does not hold: a shape number
// written as 1.0 is refused, as a case of the malformed files shows. The defaults checked are
// center (0, 0) and angle 0.
TEST(CellFile, OptionalKeysTakeTheirDefaultsAndIntegersReadAsReals) {
  const Cell c = read_cell(
      "[lattice]\na1 = [1, 0]\na2 = [0, 2]\nbackground = 13\n"
      "[[shape]]\ntype = \"ellipse\"\nsemi_axes = [1, 0.5]\neps = 1\n"
      "[[shape]]\ntype = \"circle\"\nradius = 1\neps = 2\n"
      "[path]\npoints = [[\"Γ\", 0, 0], [\"Y\", 0, 0.5]]\n",
      "cell.toml");
  // The name given to read_cell is kept in the Cell, and with_scan_value relies on it: it receives
  // no name of its own, yet its messages begin with this one.
  EXPECT_EQ(c.file, "cell.toml");
  EXPECT_EQ(c.a2, (Vec2{0.0, 2.0}));
  EXPECT_EQ(c.background, 13.0);
  ASSERT_EQ(c.shapes.size(), 2u);
  EXPECT_EQ(c.shapes[0].center, (Vec2{0.0, 0.0}));
  EXPECT_EQ(c.shapes[0].angle, 0.0);
  EXPECT_EQ(c.shapes[0].semi_axes, (Vec2{1.0, 0.5}));
  EXPECT_EQ(c.shapes[1].radius, 1.0);
  EXPECT_EQ(c.scan.shape, 0);  // no [scan]

  // A cell without shapes is the homogeneous background.
  EXPECT_TRUE(read_cell(lattice, "cell.toml").shapes.empty());
}

// One broken input: name only labels a failure, text is the whole file, and message is the
// complete expected output, compared character by character.
struct Malformed {
  const char* name;
  std::string text;
  std::string message;
};

// Each text is meant to hold a single fault, or to have the expected one found first, because the
// reader stops at the first and the test sees one message only. A reader that checks in another
// order may thus need other expected texts.
TEST(CellFile, EachMalformedFileStopsWithOneLineNamingTheFileTheLineAndTheFix) {
  // The common beginning of the messages, up to the line number. The leading space is part of
  // them. A file without any [lattice] table has no line to point at, so that case spells out its
  // own beginning.
  const std::string e = " error reading cell.toml line ";
  const Malformed cases[] = {
      // Not TOML: toml++'s own description, at its line.
      {"not TOML", lattice + "a3 = [1.0,\n", e + "5: Error while parsing array: encountered end-of-file"},
      {"a key twice", lattice + "background = 1.0\n",
       e + "5: Error while parsing key-value pair: cannot redefine existing floating-point 'background'"},
      // The tables.
      {"no [lattice]", circle,
       " error reading cell.toml: no [lattice] table: begin the file with [lattice] and its a1, a2 and background"},
      {"unknown table", lattice + "[lattise]\n",
       e + "5: unknown name \"lattise\": a cell file holds the tables [lattice], [[shape]], [path] and [scan]"},
      {"[shape] for [[shape]]", lattice + "[shape]\ntype = \"circle\"\n",
       e + "5: shape must be a list of tables, each begun by [[shape]]"},
      {"[[path]] for [path]", lattice + "[[path]]\n", e + "5: path must be one table, begun by [path]"},
      // Keys missing, unknown, of the wrong type.
      {"a missing key", "[lattice]\na1 = [1.0, 0.0]\nbackground = 1.0\n",
       e + "1: [lattice] has no a2: add a2 = [0.0, 1.0], the second lattice vector, in units of |a1|"},
      {"a typo in a key", lattice + "[[shape]]\ntype = \"circle\"\nraduis = 0.2\neps = 1.0\n",
       e + "7: unknown key \"raduis\" in [[shape]] 1 (circle): a circle takes type, center, radius and eps"},
      {"a key of another kind of shape", lattice + "[[shape]]\ntype = \"rectangle\"\nsize = [1, 1]\nradius = 0.2\n",
       e + "8: unknown key \"radius\" in [[shape]] 1 (rectangle): a rectangle takes type, center, size, angle and eps"},
      {"an unknown type", lattice + circle + "[[shape]]\ntype = \"hexagon\"\n",
       e + "10: [[shape]] 2 has type \"hexagon\": the types are circle, ellipse, rectangle and polygon"},
      {"no type", lattice + "[[shape]]\nradius = 0.2\n",
       e + "5: [[shape]] 1 has no type: add type = \"circle\", \"ellipse\", \"rectangle\" or \"polygon\""},
      {"no eps", lattice + "[[shape]]\ntype = \"circle\"\nradius = 0.2\n",
       e + "5: [[shape]] 1 (circle) has no eps: add eps = 8.9, the dielectric constant inside"},
      {"text for a number", lattice + "[[shape]]\ntype = \"circle\"\nradius = \"0.2\"\neps = 1\n",
       e + "7: [[shape]] 1 (circle) radius must be a number, such as radius = 0.2"},
      {"one number for a vector", "[lattice]\na1 = [1.0]\na2 = [0.0, 1.0]\nbackground = 1\n",
       e + "2: [lattice] a1 must be two numbers, such as a1 = [1.0, 0.0]"},
      {"a string in a vector", lattice + "[[shape]]\ntype = \"circle\"\ncenter = [0, \"x\"]\nradius = 0.2\neps = 1\n",
       e + "7: [[shape]] 1 (circle) center must be two numbers, such as center = [0.0, 0.0]"},
      {"nan", lattice + "[[shape]]\ntype = \"circle\"\nradius = 0.2\neps = nan\n",
       e + "8: [[shape]] 1 (circle) eps must be a finite number, not nan"},
      {"inf in a vector", "[lattice]\na1 = [1.0, 0.0]\na2 = [0.0,\n -inf]\nbackground = 1\n",
       e + "4: [lattice] a2 must hold finite numbers, not -inf"},
      // The lattice.
      {"a1 not of length 1", "[lattice]\na1 = [2, 0]\na2 = [0.0, 1.0]\nbackground = 1\n",
       e + "2: [lattice] a1 = [2, 0] has length 2: a1 must have length 1, the unit of every length (divide every "
           "length by |a1|)"},
      {"parallel vectors", "[lattice]\na1 = [1, 0]\na2 = [-3, 0]\nbackground = 1\n",
       e + "3: [lattice] a2 = [-3, 0] spans no area with a1 = [1, 0]: a2 must not lie on the line of a1"},
      {"background 0", "[lattice]\na1 = [1, 0]\na2 = [0, 1]\nbackground = 0\n",
       e + "4: [lattice] has background 0: a dielectric constant must be positive"},
      // The numbers of the shapes.
      {"a negative radius", lattice + "[[shape]]\ntype = \"circle\"\nradius = -0.1\neps = 1\n",
       e + "7: [[shape]] 1 (circle) has radius -0.1: a radius must be positive"},
      {"eps 0", lattice + "[[shape]]\ntype = \"circle\"\nradius = 0.1\neps = 0\n",
       e + "8: [[shape]] 1 (circle) has eps 0: a dielectric constant must be positive"},
      {"a negative eps", lattice + circle + "[[shape]]\ntype = \"polygon\"\nvertices = [[0, 0], [1, 0], [0, 1]]\neps = -2.5\n",
       e + "12: [[shape]] 2 (polygon) has eps -2.5: a dielectric constant must be positive"},
      {"a zero semi-axis", lattice + "[[shape]]\ntype = \"ellipse\"\nsemi_axes = [0.3, 0]\neps = 1\n",
       e + "7: [[shape]] 1 (ellipse) has semi_axes [0.3, 0]: both semi-axes must be positive"},
      {"a negative side", lattice + "[[shape]]\ntype = \"rectangle\"\nsize = [-0.4, 0.2]\neps = 1\n",
       e + "7: [[shape]] 1 (rectangle) has size [-0.4, 0.2]: both sides must be positive"},
      // Polygons.
      {"2 vertices", lattice + "[[shape]]\ntype = \"polygon\"\nvertices = [[0, 0], [1, 0]]\neps = 1\n",
       e + "7: [[shape]] 1 (polygon) has 2 vertices: a polygon needs at least 3"},
      {"a vertex that is no point", lattice + "[[shape]]\ntype = \"polygon\"\nvertices = [[0, 0], [1, 0], 1]\neps = 1\n",
       e + "7: [[shape]] 1 (polygon) vertex 3 must be two numbers, such as [0.0, 0.5]"},
      {"a bow tie, at the line of its vertex",
       lattice + "[[shape]]\ntype = \"polygon\"\nvertices = [\n  [0, 0],\n  [1, 1],\n  [1, 0],\n  [0, 1],\n]\neps = 1\n",
       e + "10: [[shape]] 1 (polygon) crosses itself: its edges 1-2 and 3-4 meet: list the vertices in order along "
           "the boundary, without crossing"},
      // The path.
      {"a path of one point", lattice + "[path]\npoints = [[\"G\", 0, 0]]\n",
       e + "6: [path] has 1 corner: a path needs at least two"},
      {"a corner without its label", lattice + "[path]\npoints = [[\"G\", 0, 0], [0.5, 0]]\n",
       e + "6: [path] corner 2 must be a label and two numbers, such as [\"X\", 0.0, 0.5]"},
      {"a label on two lines", lattice + "[path]\npoints = [[\"G\", 0, 0], [\"X\\n\", 0.5, 0]]\n",
       e + "6: [path] corner 2 has a label with a control character: a label is text on one line"},
      {"a segment of no length", lattice + "[path]\npoints = [[\"G\", 0, 0], [\"G\", 0, 0]]\n",
       e + "6: [path] corners 1 and 2 are the same point: a segment needs two different ends"},
      // The scan.
      {"a scan of a shape that does not exist", lattice + circle + "[scan]\nshape = 2\nkey = \"radius\"\n",
       e + "10: [scan] shape 2 does not exist: the file has 1 shape"},
      {"shape 2^32 + 1, which is not shape 1", lattice + circle + "[scan]\nshape = 4294967297\nkey = \"radius\"\n",
       e + "10: [scan] shape 4294967297 does not exist: the file has 1 shape"},
      {"a scan of a name the shape does not have", lattice + circle + "[scan]\nshape = 1\nkey = \"size\"\n",
       e + "11: [scan] key \"size\" is not a number of [[shape]] 1 (circle): it has center, radius and eps (or key = "
           "\"background\", without shape)"},
      {"a vector scanned without its component", lattice + circle + "[scan]\nshape = 1\nkey = \"center\"\n",
       e + "9: [scan] key \"center\" is a pair of numbers: add component = 1 or 2, the first or the second"},
      {"component 3", lattice + circle + "[scan]\nshape = 1\nkey = \"center\"\ncomponent = 3\n",
       e + "12: [scan] component 3 does not exist: component = 1 or 2"},
      {"a component of one number", lattice + circle + "[scan]\nshape = 1\nkey = \"radius\"\ncomponent = 1\n",
       e + "12: [scan] key \"radius\" is one number: leave out component"},
      {"a vertex that does not exist",
       lattice + "[[shape]]\ntype = \"polygon\"\nvertices = [[0, 0], [1, 0], [0, 1]]\neps = 1\n" +
           "[scan]\nshape = 1\nkey = \"vertices\"\nvertex = 4\ncomponent = 1\n",
       e + "12: [scan] vertex 4 does not exist: [[shape]] 1 (polygon) has 3 vertices"},
      {"the background scanned as a shape's number", lattice + circle + "[scan]\nkey = \"background\"\nshape = 1\n",
       e + "11: [scan] key \"background\" is the dielectric constant outside the shapes: leave out shape"},
      {"a shape number written as a real", lattice + circle + "[scan]\nshape = 1.0\nkey = \"radius\"\n",
       e + "10: [scan] shape must be an integer, such as shape = 1"},
  };
  for (const Malformed& c : cases) {
    const std::string m = read_message(c.text);
    // A file wrongly accepted gives an empty message, which equals none of the expected ones, so
    // this comparison also catches a missing check.
    EXPECT_EQ(m, c.message) << c.name;
    // Independent of the comparison above: it also fails when a line break has slipped into the
    // expected text itself.
    EXPECT_EQ(m.find('\n'), std::string::npos) << c.name;
  }
}

// The polygon's test for a simple boundary, on corners alone.
TEST(CellFile, APolygonIsAnySimpleBoundaryInEitherOrientation) {
  struct Case {
    const char* name;
    std::vector<Vec2> vertices;
    std::string fault;  // empty: accepted
  };
  // Edge i-j joins vertices i and j counted from 1, and the last edge returns to vertex 1. For
  // {0,0}, {1,0}, {0,1}, {1,1} the closing edge 4-1 meets edge 2-3 at (0.5, 0.5). A corner on a
  // straight edge is accepted because the boundary goes on in the same direction; on {0,0}, {2,0},
  // {1,0} it turns back over itself and is refused. The comb's slot ends 1e-3 above the bottom
  // edge, so any tolerance for touching must stay below that.
  const Case cases[] = {
      {"triangle, counter-clockwise", {{0, 0}, {1, 0}, {0, 1}}, ""},
      {"triangle, clockwise", {{0, 0}, {0, 1}, {1, 0}}, ""},
      {"concave arrow", {{0, 0}, {2, 1}, {0, 2}, {1, 1}}, ""},
      {"a corner on a straight edge", {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}, ""},
      {"a comb whose teeth come close", {{0, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 1e-3}, {1, 1e-3}, {1, 1}, {0, 1}}, ""},
      {"the closing edge crosses", {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
       "crosses itself: its edges 2-3 and 4-1 meet: list the vertices in order along the boundary, without crossing"},
      {"a corner touching another edge", {{0, 0}, {2, 0}, {2, 2}, {1, 0}, {0, 2}},
       "crosses itself: its edges 1-2 and 3-4 meet: list the vertices in order along the boundary, without crossing"},
      {"a corner met twice", {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {-1, 0}, {-1, -1}},
       "crosses itself: its edges 1-2 and 3-4 meet: list the vertices in order along the boundary, without crossing"},
      {"folding back along an edge", {{0, 0}, {2, 0}, {1, 0}, {1, 1}},
       "folds back at vertex 2: its edges 1-2 and 2-3 overlap: list the vertices in order along the boundary, "
       "without crossing"},
      {"corners on one line", {{0, 0}, {1, 0}, {2, 0}},
       "folds back at vertex 1: its edges 3-1 and 1-2 overlap: list the vertices in order along the boundary, "
       "without crossing"},
      {"a corner twice in a row", {{0, 0}, {1, 0}, {1, 0}, {0, 1}}, "has vertices 2 and 3 at the same point: leave one out"},
      {"first and last the same", {{0, 0}, {1, 0}, {0, 1}, {0, 0}}, "has vertices 1 and 4 at the same point: leave one out"},
  };
  for (const Case& c : cases) {
    Shape s;
    s.kind = ShapeKind::polygon;
    s.vertices = c.vertices;
    // The shape is built by hand, without a file, so the fault holds only the key and the words
    // after the shape's name. The callers put file, line and "[[shape]] 1 (polygon)" in front,
    // which is why each text starts with a verb.
    const auto f = shape_fault(s);
    EXPECT_EQ(f ? f->what : "", c.fault) << c.name;
    if (f) {
      EXPECT_EQ(f->key, "vertices") << c.name;
    }
  }
}

// A file beside the test's working folder, removed at the end.
struct TempPath {
  // The process id in the name keeps test processes that run at the same time from using the same
  // path. Nothing is created here; the test decides what the path becomes.
  fs::path path = fs::temp_directory_path() / ("lumband-cell-" + std::to_string(::getpid()));
  // remove_all takes a file, a FIFO or a folder alike, and a path that does not exist is no error,
  // so this fits every point at which the test can end, an early return from a failed ASSERT
  // included.
  ~TempPath() { fs::remove_all(path); }
};

// One path is in turn missing, a full file, a file too large, a FIFO and a folder. The order
// matters: the old entry has to be removed before mkfifo or create_directory can make the next one
// under the same name.
TEST(CellFile, ReadsOnlyARegularFileOfAtMost1MB) {
  TempPath t;
  const std::string name = t.path.string();
  EXPECT_EQ(message_of([&] { read_cell_file(name); }),
            " cannot open " + name + ": No such file or directory");

  // Exactly 1 MB is read, one byte more is refused before it is parsed.
  std::string text = lattice + "#";
  // The padding is a TOML comment, so the file stays valid at any length. The count leaves room
  // for the final newline: size + (max - size - 1) + 1 = max. The subtraction is unsigned, so the
  // limit must exceed the length of the text so far.
  text += std::string(max_cell_bytes - text.size() - 1, 'x') + "\n";
  ASSERT_EQ(text.size(), max_cell_bytes);
  // The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
  // the file closed before the reader opens it. The same form below truncates the file first and
  // leaves exactly one byte more than the limit.
  std::ofstream(name, std::ios::binary) << text;
  EXPECT_EQ(read_cell_file(name).background, 12.0);
  std::ofstream(name, std::ios::binary) << text << "\n";
  EXPECT_EQ(message_of([&] { read_cell_file(name); }), " cannot read " + name + ": larger than 1 MB, which no cell file is");
  fs::remove(name);

  // A FIFO without a writer is refused, not waited on; a folder too. A
  // reader that waits is released by opening the FIFO's other end: the
  // watchdog bounds the failure only, a sound reader never waits at all.
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, so the reader runs on a
  // thread of its own and the test can give up waiting.
  auto pending = std::async(std::launch::async, [&] { return message_of([&] { read_cell_file(name); }); });
  if (pending.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
    ADD_FAILURE() << "the reader waits for a writer of the FIFO";
    // With O_NONBLOCK this open returns at once, failing if no reader has the FIFO open, so the
    // watchdog cannot get stuck itself. The reader's open then completes and the close gives it
    // end of file. Without this, get() below would wait for ever.
    const int writer = ::open(name.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  EXPECT_EQ(pending.get(), " cannot read " + name + ": not a regular file but a named pipe");
  fs::remove(name);
  fs::create_directory(name);
  EXPECT_EQ(message_of([&] { read_cell_file(name); }), " cannot read " + name + ": Is a directory");
}

// The lattice counts, not the basis: {1,0}, {1,1} is square because the difference of the two is
// (0, 1), and the triangular vectors at 120 degrees add up to the one at 60. Orientation counts
// too, so the square turned by 45 degrees is other.
TEST(CellFile, RecognisesTheDeckLatticesUpToRounding) {
  struct Case {
    const char* name;
    Vec2 a1, a2;
    DeckLattice kind;
  };
  // The height sqrt(3)/2 of a triangle of side 1. Six decimals miss it by about 4e-7 and must
  // pass, three decimals miss it by about 2.5e-5 and must not, so the tolerance has to lie between
  // the two.
  const double h = 0.8660254037844386;
  const Case cases[] = {
      {"square", {1, 0}, {0, 1}, DeckLattice::square},
      {"square, a2 downwards", {1, 0}, {0, -1}, DeckLattice::square},
      {"square, another basis", {1, 0}, {1, 1}, DeckLattice::square},
      {"square, a1 along y", {0, 1}, {1, 0}, DeckLattice::square},
      {"triangular", {1, 0}, {0.5, h}, DeckLattice::triangular},
      {"triangular at 120 degrees", {1, 0}, {-0.5, h}, DeckLattice::triangular},
      {"triangular, a1 at 60 degrees", {0.5, h}, {1, 0}, DeckLattice::triangular},
      {"triangular to six decimals", {1, 0}, {0.5, 0.866025}, DeckLattice::triangular},
      {"triangular to three decimals", {1, 0}, {0.5, 0.866}, DeckLattice::other},
      {"rectangular", {1, 0}, {0, 1.5}, DeckLattice::other},
      {"square supercell 1 x 2", {1, 0}, {0, 2}, DeckLattice::other},
      {"square turned by 45 degrees", {0.7071067811865476, 0.7071067811865476}, {-0.7071067811865476, 0.7071067811865476},
       DeckLattice::other},
      {"oblique", {1, 0}, {0.3, 0.9}, DeckLattice::other},
  };
  for (const Case& c : cases) EXPECT_EQ(deck_lattice_of(c.a1, c.a2), c.kind) << c.name;
}

// Three cases fix the rule: a rectangular lattice without a path stops, the same lattice with a
// path passes, and a square one passes without. The stop names the header's line, as the two
// vectors together are at fault.
TEST(CellFile, OnlyTheDeckLatticesMayLeaveThePathToTheDeck) {
  const std::string rectangular = "[lattice]\na1 = [1, 0]\na2 = [0, 1.5]\nbackground = 1\n";
  EXPECT_EQ(message_of([&] { check_path_given(read_cell(rectangular, "rect.toml")); }),
            " error reading rect.toml line 1: [lattice] a1 = [1, 0], a2 = [0, 1.5] is neither the square nor the "
            "triangular lattice the deck's jpath is made for: add a [path] with the corners of its Brillouin zone");
  EXPECT_EQ(message_of([&] {
              check_path_given(read_cell(rectangular + "[path]\npoints = [[\"G\", 0, 0], [\"X\", 0.5, 0]]\n", "rect.toml"));
            }),
            "");
  EXPECT_EQ(message_of([&] { check_path_given(read_cell(lattice, "square.toml")); }), "");
}

TEST(CellFile, AScanReplacesExactlyTheNumberItNames) {
  const std::string shapes = lattice +
                             "[[shape]]\ntype = \"rectangle\"\ncenter = [0.1, 0.2]\nsize = [0.4, 0.3]\nangle = 10\neps = 9\n"
                             "[[shape]]\ntype = \"polygon\"\nvertices = [[0, 0], [0.5, 0], [0, 0.5]]\neps = 2\n";
  struct Case {
    const char* scan;
    double before;
    // Picks the scanned number out of a Cell directly, independently of the code under test. The
    // file counts from 1 and C++ from 0: vertex = 2 with component = 1 is vertices[1][0].
    double* (*number)(Cell&);
  };
  const Case cases[] = {
      {"shape = 1\nkey = \"size\"\ncomponent = 2\n", 0.3, [](Cell& c) { return &c.shapes[0].size[1]; }},
      {"shape = 1\nkey = \"center\"\ncomponent = 1\n", 0.1, [](Cell& c) { return &c.shapes[0].center[0]; }},
      {"shape = 1\nkey = \"angle\"\n", 10.0, [](Cell& c) { return &c.shapes[0].angle; }},
      {"shape = 2\nkey = \"eps\"\n", 2.0, [](Cell& c) { return &c.shapes[1].eps; }},
      {"shape = 2\nkey = \"vertices\"\nvertex = 2\ncomponent = 1\n", 0.5,
       [](Cell& c) { return &c.shapes[1].vertices[1][0]; }},
      {"key = \"background\"\n", 12.0, [](Cell& c) { return &c.background; }},
  };
  for (const Case& c : cases) {
    const Cell cell = read_cell(shapes + "[scan]\n" + c.scan, "cell.toml");
    EXPECT_EQ(scan_value(cell), c.before) << c.scan;
    // The expected cell is a copy with that one number overwritten by hand; comparing the other
    // fields as well shows a scan that writes to the wrong place.
    Cell expected = cell;
    *c.number(expected) = 0.35;
    // The value 0.35 differs from every starting value, so a scan that changes nothing is noticed,
    // and it is valid in every place: positive for a side or a dielectric constant, and the
    // triangle with a corner at (0.35, 0) stays simple.
    const Cell scanned = with_scan_value(cell, 0.35);
    EXPECT_EQ(scanned.background, expected.background) << c.scan;
    EXPECT_EQ(scanned.shapes[0].center, expected.shapes[0].center) << c.scan;
    EXPECT_EQ(scanned.shapes[0].size, expected.shapes[0].size) << c.scan;
    EXPECT_EQ(scanned.shapes[0].angle, expected.shapes[0].angle) << c.scan;
    EXPECT_EQ(scanned.shapes[0].eps, expected.shapes[0].eps) << c.scan;
    EXPECT_EQ(scanned.shapes[1].vertices, expected.shapes[1].vertices) << c.scan;
    EXPECT_EQ(scanned.shapes[1].eps, expected.shapes[1].eps) << c.scan;
    EXPECT_EQ(scan_value(cell), c.before) << "the cell scanned is a copy";
  }
}

// with_scan_value applies the shape checks again to the new number. The words after the prefix are
// those of a malformed file, but the line is that of the [scan] header, since the number in the
// file itself was valid.
TEST(CellFile, AScannedValueThatBreaksTheShapeStopsWithTheScanLine) {
  const Cell rod = read_cell(lattice + circle + "[scan]\nshape = 1\nkey = \"radius\"\n", "cell.toml");
  EXPECT_EQ(with_scan_value(rod, 0.45).shapes[0].radius, 0.45);
  EXPECT_EQ(message_of([&] { with_scan_value(rod, -0.1); }),
            " error reading cell.toml line 9: with the scanned value -0.1, [[shape]] 1 (circle) has radius -0.1: a "
            "radius must be positive");
  const Cell medium = read_cell(lattice + "[scan]\nkey = \"background\"\n", "cell.toml");
  EXPECT_EQ(message_of([&] { with_scan_value(medium, 0.0); }),
            " error reading cell.toml line 5: with the scanned value 0, [lattice] has background 0: a dielectric "
            "constant must be positive");

  // A corner of a square moved inwards leaves it simple; moved past the far
  // side, it makes the square cross itself.
  const Cell square = read_cell(lattice +
                                    "[[shape]]\ntype = \"polygon\"\nvertices = [[0, 0], [0.5, 0], [0.5, 0.5], [0, 0.5]]\n"
                                    "eps = 1\n[scan]\nshape = 1\nkey = \"vertices\"\nvertex = 2\ncomponent = 2\n",
                                "cell.toml");
  // The scan moves the y of vertex 2, which starts at (0.5, 0). At 0.25 the edges stay apart. At
  // 0.75 the edge 1-2 from (0, 0) to (0.5, 0.75) reaches y = 0.5 at x = 1/3, where it meets the
  // top edge 3-4.
  EXPECT_EQ(with_scan_value(square, 0.25).shapes[0].vertices[1][1], 0.25);
  EXPECT_EQ(message_of([&] { with_scan_value(square, 0.75); }),
            " error reading cell.toml line 9: with the scanned value 0.75, [[shape]] 1 (polygon) crosses itself: its "
            "edges 1-2 and 3-4 meet: list the vertices in order along the boundary, without crossing");
}

}  // namespace
}  // namespace lumband
