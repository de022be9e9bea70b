/*
 * Turns the TOML text of a cell file into a checked Cell, or stops with a one-line message that
 * names the file and, where there is one, the line at fault. Reader parses the text and fills the
 * Cell table by table; the scan comes after the shapes because it refers to them by number. The
 * geometric rules sit outside Reader in shape_fault, which returns a fault instead of stopping, so
 * the same rules judge a shape just read and a shape whose scanned number was replaced. A ScanKey
 * is resolved to the address of one double by scanned, which serves both reading and replacing
 * that number. For a cell without its own path, the lattice is compared with the two the deck
 * knows.
 */
#include "model/cell_file.hpp"


#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

#include <toml++/toml.h>

#include "model/input_file.hpp"
#include "model/stop.hpp"

namespace lumband {

namespace {

// |a1| is the unit of every length; a vector written with six or more
// decimals, such as [0.866025, 0.5], still counts as length 1.
constexpr double unit_length_tolerance = 1e-6;

// a1 and a2 span no area when their cross product is below this share of
// |a1| |a2|: the cell would be a line and its reciprocal lattice infinite.
constexpr double parallel_tolerance = 1e-9;

// Two edges of a polygon closer than this share of its size count as
// meeting: rounding of the corners written in the file is far below it, and
// a polygon that thin would paint a cell with a seam of no width.
constexpr double polygon_contact_tolerance = 1e-10;

// ---- The text of messages: always one line.

// The file's name as given, its control characters shown as '?'.
std::string printable(std::string_view text) {
  std::string s(text);
  // Bytes from 0x80 up pass unchanged, so a UTF-8 name stays legible. The cast matters where char
  // is signed: without it those bytes would compare as negative and turn into '?'.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

// A name from the file, quoted as the deck's messages quote a token: at most
// 40 characters, then "...", anything not printable ASCII as '?'.
std::string quoted(std::string_view text) {
  // The cut counts bytes and comes before the replacement: a name of 41 bytes shows 40 and the
  // dots. Unlike in printable, a letter of two UTF-8 bytes becomes two '?'.
  std::string s(text.substr(0, 40));
  if (text.size() > 40) s += "...";
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  return "\"" + s + "\"";
}

// The shortest text that reads back as the same double.
std::string num(double v) {
  // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
  // the buffer cannot run out and the error code needs no look. Infinities and NaN come out as
  // text too, which the messages about non-finite numbers rely on.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string vec(const Vec2& v) {
  std::string s = "[";
  s += num(v[0]);
  s += ", ";
  s += num(v[1]);
  return s += "]";
}

// Takes the singular for exactly 1, so an empty list reads "0 vertices".
std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

const char* kind_name(ShapeKind k) {
  switch (k) {
    case ShapeKind::circle: return "circle";
    case ShapeKind::ellipse: return "ellipse";
    case ShapeKind::rectangle: return "rectangle";
    case ShapeKind::polygon: return "polygon";
  }
  return "?";
}

// ---- Polygons.

double cross(const Vec2& o, const Vec2& a, const Vec2& b) {
  // Twice the signed area of the triangle o, a, b: positive when b lies to the left of the
  // direction from o to a, negative to the right, zero when the three are collinear. For o = (0,
  // 0), a = (1, 0), b = (0, 1) it is 1.
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Distance of p from the segment a-b.
double distance_to_segment(const Vec2& p, const Vec2& a, const Vec2& b) {
  const double ux = b[0] - a[0], uy = b[1] - a[1];
  const double len2 = ux * ux + uy * uy;
  // t is the place of the foot of the perpendicular, 0 at a and 1 at b. A segment of no length
  // would divide by zero; it takes t = 0, which gives the distance from a.
  double t = len2 > 0 ? ((p[0] - a[0]) * ux + (p[1] - a[1]) * uy) / len2 : 0.0;
  // Without the clamp this would be the distance from the infinite line. For p = (2, 1) and the
  // segment (0, 0)-(1, 0), t = 2 becomes 1 and the distance is sqrt(2) instead of 1.
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p[0] - (a[0] + t * ux), p[1] - (a[1] + t * uy));
}

// Whether segments p1-p2 and q1-q2 cross or come within delta of each other.
// A proper crossing is seen from the signs of the four orientations; every
// other contact (an end on the other segment, collinear overlap, a near miss
// that rounding could turn either way) is at an end, so the distances of the
// four ends from the other segment decide.
bool segments_meet(const Vec2& p1, const Vec2& p2, const Vec2& q1, const Vec2& q2, double delta) {
  // Cheap rejection by bounding boxes, since a polygon asks this for a number of edge pairs that
  // grows as n squared. The boxes are widened by delta so that a near miss still reaches the tests
  // below.
  if (std::max(p1[0], p2[0]) + delta < std::min(q1[0], q2[0]) ||
      std::max(q1[0], q2[0]) + delta < std::min(p1[0], p2[0]) ||
      std::max(p1[1], p2[1]) + delta < std::min(q1[1], q2[1]) || std::max(q1[1], q2[1]) + delta < std::min(p1[1], p2[1]))
    return false;
  // d1 and d2 tell on which side of the line q1-q2 the ends of p lie, d3 and d4 the reverse. For
  // the diagonals (0, 0)-(1, 1) and (1, 0)-(0, 1) they are 1, -1, -1 and 1: each segment separates
  // the ends of the other, so they cross.
  const double d1 = cross(q1, q2, p1), d2 = cross(q1, q2, p2);
  const double d3 = cross(p1, p2, q1), d4 = cross(p1, p2, q2);
  // The comparisons are strict: an orientation of exactly zero means an end on the other line, and
  // that case is left to the distances.
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  return distance_to_segment(p1, q1, q2) <= delta || distance_to_segment(p2, q1, q2) <= delta ||
         distance_to_segment(q1, p1, p2) <= delta || distance_to_segment(q2, p1, p2) <= delta;
}

std::string edge_name(std::size_t i, std::size_t n) {
  // Edge i, counted from 0, runs from vertex i to the next one; the message counts from 1. The
  // modulus closes the polygon: i = 3 of n = 4 gives "4-1".
  return std::to_string(i + 1) + "-" + std::to_string((i + 1) % n + 1);
}

// Kept apart from polygon_fault so that read_vertices can apply it to the length of the list
// before any corner is read. The text begins with a verb because the caller puts the shape's label
// before it.
std::optional<std::string> vertex_count_fault(std::size_t n) {
  if (n < 3) return "has " + count(n, "vertex", "vertices") + ": a polygon needs at least 3";
  if (n > static_cast<std::size_t>(max_polygon_vertices))
    return "has " + std::to_string(n) + " vertices: a polygon may have at most " + std::to_string(max_polygon_vertices);
  return std::nullopt;
}

// A polygon is a simple closed boundary: at least three corners, no two
// neighbours at one point, no edge touching another except where neighbours
// share their corner (and there not folding back along it). Painting by
// edges counts a region enclosed twice, or with the opposite sign, otherwise.
std::optional<ShapeFault> polygon_fault(const std::vector<Vec2>& v) {
  const std::size_t n = v.size();
  if (auto f = vertex_count_fault(n)) return ShapeFault{"vertices", *f, 0};
  // This must come before the geometry: comparisons with NaN are false, so the distance tests
  // below would let such a corner pass. The reader refuses non-finite corners by itself;
  // with_scan_value can still put one in.
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i][0]) || !std::isfinite(v[i][1]))
      return ShapeFault{"vertices", "has vertex " + std::to_string(i + 1) + " " + vec(v[i]) + ": a number must be finite",
                        static_cast<int>(i + 1)};
  double xmin = v[0][0], xmax = xmin, ymin = v[0][1], ymax = ymin;
  for (const Vec2& p : v) {
    xmin = std::min(xmin, p[0]), xmax = std::max(xmax, p[0]);
    ymin = std::min(ymin, p[1]), ymax = std::max(ymax, p[1]);
  }
  // The tolerance scales with the longer side of the bounding box: a polygon 0.5 wide and 0.2 high
  // gets 5e-11. If every corner lies at one point delta is 0, and the <= below still reports the
  // first pair.
  const double delta = polygon_contact_tolerance * std::max(xmax - xmin, ymax - ymin);
  for (std::size_t i = 0; i < n; ++i) {
    // The modulus includes the closing pair, so a list that repeats its first corner at the end is
    // caught here. With 4 corners that is i = 3, j = 0, reported as vertices 1 and 4 at the line
    // of vertex 4, the later of the two.
    const std::size_t j = (i + 1) % n;
    if (std::hypot(v[j][0] - v[i][0], v[j][1] - v[i][1]) <= delta)
      return ShapeFault{"vertices",
                        "has vertices " + std::to_string(std::min(i, j) + 1) + " and " +
                            std::to_string(std::max(i, j) + 1) + " at the same point: leave one out",
                        static_cast<int>(std::max(i, j) + 1)};
  }
  const std::string fix = ": list the vertices in order along the boundary, without crossing";
  for (std::size_t i = 0; i < n; ++i) {
    // Each pair of edges is taken once, with i < j. Edge 0 and the last edge are neighbours too
    // although their numbers are far apart; in a triangle each pair is a neighbouring one.
    for (std::size_t j = i + 1; j < n; ++j) {
      const bool next = j == i + 1, closing = i == 0 && j == n - 1;
      if (next || closing) {
        // Neighbours share one corner s; they fold back when the far end of
        // one lies on the other.
        const std::size_t s = next ? j : i;
        // p and q are the far ends of the two edges that meet at s. For consecutive edges they are
        // v[i] and the end of edge j; for the closing pair with n = 4, edges 4-1 and 1-2 share
        // v[0], p is v[3] and q is v[1].
        const Vec2& p = v[next ? i : j];
        const Vec2& q = v[next ? (j + 1) % n : 1];
        // Both directions are needed because it is the end of the shorter edge that lies on the
        // longer one. With s = (0, 0), p = (1, 0) and q = (0.5, 0), q is at distance 0 from the
        // edge to p, but p is 0.5 away from the edge to q.
        if (distance_to_segment(q, v[s], p) <= delta || distance_to_segment(p, v[s], q) <= delta)
          return ShapeFault{"vertices",
                            "folds back at vertex " + std::to_string(s + 1) + ": its edges " +
                                edge_name(next ? i : j, n) + " and " + edge_name(next ? j : i, n) + " overlap" + fix,
                            static_cast<int>(s + 1)};
        // Neighbours must not go on to segments_meet: their shared corner would count as a contact
        // and refuse every polygon.
        continue;
      }
      if (segments_meet(v[i], v[(i + 1) % n], v[j], v[(j + 1) % n], delta))
        return ShapeFault{"vertices",
                          "crosses itself: its edges " + edge_name(i, n) + " and " + edge_name(j, n) + " meet" + fix,
                          static_cast<int>(j + 1)};
    }
  }
  return std::nullopt;
}

// ---- The scanned number of a shape.

enum class ScanForm { none, scalar, vector, vertex };

// How a key of this kind of shape is scanned; none where the shape has no such number.
ScanForm scan_form(ShapeKind kind, std::string_view key) {
  // The keys accepted here must be ones that scanned can resolve, and scan_keys lists the same
  // names for the message, so the three change together. The key "background" does not arrive here
  // from read_scan, which deals with it first.
  if (key == "eps") return ScanForm::scalar;
  switch (kind) {
    case ShapeKind::circle:
      if (key == "radius") return ScanForm::scalar;
      if (key == "center") return ScanForm::vector;
      break;
    case ShapeKind::ellipse:
      if (key == "angle") return ScanForm::scalar;
      if (key == "center" || key == "semi_axes") return ScanForm::vector;
      break;
    case ShapeKind::rectangle:
      if (key == "angle") return ScanForm::scalar;
      if (key == "center" || key == "size") return ScanForm::vector;
      break;
    case ShapeKind::polygon:
      if (key == "vertices") return ScanForm::vertex;
      break;
  }
  return ScanForm::none;
}

const char* scan_keys(ShapeKind kind) {
  switch (kind) {
    case ShapeKind::circle: return "center, radius and eps";
    case ShapeKind::ellipse: return "center, semi_axes, angle and eps";
    case ShapeKind::rectangle: return "center, size, angle and eps";
    case ShapeKind::polygon: return "vertices and eps";
  }
  return "";
}

// The number the key names; the key was checked when the file was read.
template <class S>
auto scanned(S& s, const ScanKey& k) -> decltype(&s.radius) {
  // Components and vertices count from 1 in the file and from 0 here: key "vertices" with vertex 3
  // and component 2 gives the address of s.vertices[2][1]. For the scalar keys component is 0 and
  // c = -1 goes unused. The return type follows S, so a const Shape yields a pointer to const
  // double.
  const int c = k.component - 1;
  if (k.key == "radius") return &s.radius;
  if (k.key == "eps") return &s.eps;
  if (k.key == "angle") return &s.angle;
  if (k.key == "center") return &s.center.at(c);
  if (k.key == "semi_axes") return &s.semi_axes.at(c);
  if (k.key == "size") return &s.size.at(c);
  if (k.key == "vertices") return &s.vertices.at(k.vertex - 1).at(c);
  // Reached with an empty key or a name that scan_form does not accept; a logic_error marks a
  // broken contract of the caller, not a mistake in the file.
  throw std::logic_error("scanned: no number \"" + k.key + "\" in a shape");
}

// Shape numbers count from 1. A scan of the background, or a cell without [scan], has shape 0 and
// throws here before the index could become -1.
const Shape& scanned_shape(const Cell& cell) {
  if (cell.scan.shape < 1 || static_cast<std::size_t>(cell.scan.shape) > cell.shapes.size())
    throw std::logic_error("the cell's [scan] names no shape of it");
  return cell.shapes[cell.scan.shape - 1];
}

// ---- The reader.

int line_of(const toml::node& n) { return static_cast<int>(n.source().begin.line); }
// A key has a position of its own, so a message about an unknown name points at the name and not
// at its value.
int line_of(const toml::key& k) { return static_cast<int>(k.source().begin.line); }

// A TOML float, or an integer where a real is meant (radius = 1 is 1.0).
std::optional<double> as_number(const toml::node& n) {
  if (const auto* f = n.as_floating_point()) return f->get();
  if (const auto* i = n.as_integer()) return static_cast<double>(i->get());
  return std::nullopt;
}

// Each read_ step either fills its part or leaves through fail, so what follows a check may rely
// on it. Optional tables that are absent leave the defaults of the Cell in place. The object
// itself holds nothing but the two forms of the file's name.
class Reader {
 public:
  explicit Reader(std::string_view name) : name_as_given_(name), name_(printable(name)) {}

  Cell read(std::string_view text) {
    // Declared outside the try block because the steps after it work on nodes that live in this
    // table; the references they pass around are valid as long as root is.
    toml::table root;
    try {
      root = toml::parse(text, name_as_given_);
    } catch (const toml::parse_error& e) {
      // The parser's description may quote characters of the text, so it goes through printable to
      // stay on one line.
      fail(static_cast<int>(e.source().begin.line), printable(e.description()));
    }
    // Looked for before any table is read, so a misspelt [latice] is reported as an unknown name
    // at its line and not as a missing [lattice].
    if (const toml::key* k = unknown_key(root, {"lattice", "shape", "path", "scan"}))
      fail(line_of(*k), "unknown name " + quoted(k->str()) +
                            ": a cell file holds the tables [lattice], [[shape]], [path] and [scan]");
    Cell cell;
    cell.file = name_as_given_;
    read_lattice(root, cell);
    read_shapes(root, cell);
    read_path(root, cell);
    // This has to follow read_shapes: the shape number is checked against cell.shapes, and the key
    // against the kind of that shape.
    read_scan(root, cell);
    return cell;
  }

 private:
  // The attribute lets callers dereference a pointer right after the test that failed on null,
  // without a return of their own.
  [[noreturn]] void fail(int line, const std::string& what) const {
    stop(" error reading " + name_ + " line " + std::to_string(line) + ": " + what);
  }

  // The key outside `allowed` that comes first in the file, if any: a typo
  // such as "raduis" must not pass silently as a key nobody reads.
  static const toml::key* unknown_key(const toml::table& t, std::initializer_list<std::string_view> allowed) {
    // The table iterates in the order of its sorted keys, not of the file, so the earliest is
    // found by line and then by column. The column decides when several keys stand on one line, as
    // in an inline table.
    const toml::key* first = nullptr;
    for (auto&& [k, v] : t) {
      if (std::find(allowed.begin(), allowed.end(), k.str()) != allowed.end()) continue;
      const auto a = k.source().begin;
      if (!first || a.line < first->source().begin.line ||
          (a.line == first->source().begin.line && a.column < first->source().begin.column))
        first = &k;
    }
    return first;
  }

  // Called before the required keys are asked for, so a typo is reported as the unknown key it is
  // rather than as a missing one. The type of a shape is the exception: it is looked up first
  // because it decides which list applies.
  void only_keys(const toml::table& t, std::initializer_list<std::string_view> allowed, const std::string& where,
                 const std::string& takes) const {
    if (const toml::key* k = unknown_key(t, allowed))
      fail(line_of(*k), "unknown key " + quoted(k->str()) + " in " + where + ": " + takes);
  }

  const toml::node& required(const toml::table& t, std::string_view key, const std::string& where,
                             const std::string& add) const {
    const toml::node* n = t.get(key);
    // An absent key has no line of its own, so the message points at the start of its table.
    if (!n) fail(line_of(t), where + " has no " + std::string(key) + ": add " + add);
    return *n;
  }

  const toml::table& table(const toml::node& n, const std::string& name) const {
    // Double brackets, as in [[lattice]], make an array of tables, which is refused here even if
    // it holds a single one.
    const toml::table* t = n.as_table();
    if (!t) fail(line_of(n), name + " must be one table, begun by [" + name + "]");
    return *t;
  }

  double number(const toml::node& n, const std::string& where, const std::string& key, const std::string& example) const {
    const auto v = as_number(n);
    if (!v) fail(line_of(n), where + " " + key + " must be a number, such as " + example);
    // TOML has inf and nan as ordinary floats, so they pass as_number and have to be refused
    // separately.
    if (!std::isfinite(*v)) fail(line_of(n), where + " " + key + " must be a finite number, not " + num(*v));
    return *v;
  }

  Vec2 pair(const toml::node& n, const std::string& where, const std::string& key, const std::string& example) const {
    const toml::array* a = n.as_array();
    // The size is tested before the elements, which keeps the indices 0 and 1 in range, and the
    // elements before they are dereferenced below. Integers count as numbers, so [1, 0] is
    // accepted.
    if (!a || a->size() != 2 || !as_number((*a)[0]) || !as_number((*a)[1]))
      fail(line_of(n), where + " " + key + " must be two numbers, such as " + example);
    const Vec2 v{*as_number((*a)[0]), *as_number((*a)[1])};
    for (int c = 0; c < 2; ++c)
      if (!std::isfinite(v[c])) fail(line_of((*a)[c]), where + " " + key + " must hold finite numbers, not " + num(v[c]));
    return v;
  }

  // An integer key; absent: 0.
  std::int64_t integer(const toml::table& t, std::string_view key, const std::string& where,
                       const std::string& example) const {
    // Keys read this way count from 1, so 0 can stand for an absent one. A written 0 gives the
    // same result, which is why read_scan also looks at the nodes themselves. A float such as 1.0
    // is refused.
    const toml::node* n = t.get(key);
    if (!n) return 0;
    const auto* i = n->as_integer();
    if (!i) fail(line_of(*n), where + " " + std::string(key) + " must be an integer, such as " + example);
    return i->get();
  }

  void read_lattice(const toml::table& root, Cell& cell) const {
    const toml::node* n = root.get("lattice");
    if (!n)
      stop(" error reading " + name_ + ": no [lattice] table: begin the file with [lattice] and its a1, a2 and background");
    const toml::table& t = table(*n, "lattice");
    const std::string where = "[lattice]";
    // Kept in the cell because check_path_given reports on the lattice when the TOML table no
    // longer exists.
    cell.lattice_line = line_of(t);
    only_keys(t, {"a1", "a2", "background"}, where, "it takes a1, a2 and background");
    // The three nodes are fetched before any value is read, so a missing key is reported ahead of
    // a malformed one; they are kept to give later messages their line.
    const toml::node& n1 = required(t, "a1", where, "a1 = [1.0, 0.0], the first lattice vector, of length 1");
    const toml::node& n2 = required(t, "a2", where, "a2 = [0.0, 1.0], the second lattice vector, in units of |a1|");
    const toml::node& nb =
        required(t, "background", where, "background = 1.0, the dielectric constant outside every shape");
    cell.a1 = pair(n1, where, "a1", "a1 = [1.0, 0.0]");
    cell.a2 = pair(n2, where, "a2", "a2 = [0.0, 1.0]");
    cell.background = number(nb, where, "background", "background = 12.0");
    const double len1 = std::hypot(cell.a1[0], cell.a1[1]), len2 = std::hypot(cell.a2[0], cell.a2[1]);
    // [0.866025, 0.5] has length 0.99999965, off by 3.5e-7, and passes; [0.86603, 0.5] is off by
    // 4e-6 and is refused. The vector is kept as written, not rescaled to length 1.
    if (std::abs(len1 - 1.0) > unit_length_tolerance)
      fail(line_of(n1), "[lattice] a1 = " + vec(cell.a1) + " has length " + num(len1) +
                            ": a1 must have length 1, the unit of every length (divide every length by |a1|)");
    // The left side is the area of the cell, so the test bounds the sine of the angle between the
    // vectors. A zero a2 is caught as well: both sides are then 0 and the comparison includes
    // equality.
    if (std::abs(cell.a1[0] * cell.a2[1] - cell.a1[1] * cell.a2[0]) <= parallel_tolerance * len1 * len2)
      fail(line_of(n2), "[lattice] a2 = " + vec(cell.a2) + " spans no area with a1 = " + vec(cell.a1) +
                            ": a2 must not lie on the line of a1");
    if (!(cell.background > 0))
      fail(line_of(nb), "[lattice] has background " + num(cell.background) + ": a dielectric constant must be positive");
  }

  void read_shapes(const toml::table& root, Cell& cell) const {
    const toml::node* n = root.get("shape");
    // A cell without shapes is accepted: it is the uniform background.
    if (!n) return;
    const std::string list_fault = "shape must be a list of tables, each begun by [[shape]]";
    const toml::array* list = n->as_array();
    if (!list) fail(line_of(*n), list_fault);
    // The shapes go into the cell in the order of the file, which is both their painting order and
    // the numbering [scan] uses.
    for (std::size_t i = 0; i < list->size(); ++i) {
      const toml::table* t = (*list)[i].as_table();
      if (!t) fail(line_of((*list)[i]), list_fault);
      cell.shapes.push_back(read_shape(*t, i));
    }
  }

  Shape read_shape(const toml::table& t, std::size_t index) const {
    Shape s;
    s.line = line_of(t);
    // Until the type is known a message can name the shape by number alone; after that shape_label
    // adds the kind.
    std::string where = "[[shape]] " + std::to_string(index + 1);
    const toml::node& nt = required(t, "type", where, "type = \"circle\", \"ellipse\", \"rectangle\" or \"polygon\"");
    const auto* type = nt.as_string();
    if (!type) fail(line_of(nt), where + " type must be text, such as type = \"circle\"");
    const std::string& name = type->get();
    if (name == "circle")
      s.kind = ShapeKind::circle;
    else if (name == "ellipse")
      s.kind = ShapeKind::ellipse;
    else if (name == "rectangle")
      s.kind = ShapeKind::rectangle;
    else if (name == "polygon")
      s.kind = ShapeKind::polygon;
    else
      fail(line_of(nt), where + " has type " + quoted(name) + ": the types are circle, ellipse, rectangle and polygon");
    where = shape_label(s, index);

    // Each kind refuses the keys of the others, so a radius given to a rectangle is an error and
    // not ignored. Members that do not belong to the kind keep their defaults.
    switch (s.kind) {
      case ShapeKind::circle:
        only_keys(t, {"type", "center", "radius", "eps"}, where, "a circle takes type, center, radius and eps");
        s.radius = number(required(t, "radius", where, "radius = 0.2, in units of a"), where, "radius", "radius = 0.2");
        break;
      case ShapeKind::ellipse:
        only_keys(t, {"type", "center", "semi_axes", "angle", "eps"}, where,
                  "an ellipse takes type, center, semi_axes, angle and eps");
        s.semi_axes = pair(required(t, "semi_axes", where, "semi_axes = [0.3, 0.15], in units of a"), where,
                           "semi_axes", "semi_axes = [0.3, 0.15]");
        break;
      case ShapeKind::rectangle:
        only_keys(t, {"type", "center", "size", "angle", "eps"}, where,
                  "a rectangle takes type, center, size, angle and eps");
        s.size = pair(required(t, "size", where, "size = [0.4, 0.2], the sides in units of a"), where, "size",
                      "size = [0.4, 0.2]");
        break;
      case ShapeKind::polygon:
        only_keys(t, {"type", "vertices", "eps"}, where, "a polygon takes type, vertices and eps");
        s.vertices = read_vertices(t, where);
        break;
    }
    // center and angle are optional: without them the shape sits at the origin with its first axis
    // along x. eps has no such default, although the record starts it at 1.
    if (s.kind != ShapeKind::polygon) {
      if (const toml::node* c = t.get("center")) s.center = pair(*c, where, "center", "center = [0.0, 0.0]");
    }
    if (s.kind == ShapeKind::ellipse || s.kind == ShapeKind::rectangle) {
      if (const toml::node* a = t.get("angle")) s.angle = number(*a, where, "angle", "angle = 30.0");
    }
    s.eps = number(required(t, "eps", where, "eps = 8.9, the dielectric constant inside"), where, "eps", "eps = 8.9");

    if (const auto f = shape_fault(s)) {
      // The fault names a key of the file, and the dereference relies on that key having been
      // written. This holds for the optional ones too: center and angle are at fault only when not
      // finite, and their defaults are finite.
      const toml::node& key = *t.get(f->key);
      const toml::array* a = key.as_array();
      // vertex is 0 when the fault concerns the whole key. Otherwise the line of that corner is
      // used, since a list of vertices may run over many lines.
      const bool at_vertex = f->vertex > 0 && a && static_cast<std::size_t>(f->vertex) <= a->size();
      fail(at_vertex ? line_of((*a)[f->vertex - 1]) : line_of(key), where + " " + f->what);
    }
    return s;
  }

  std::vector<Vec2> read_vertices(const toml::table& t, const std::string& where) const {
    const std::string example = "vertices = [[0.0, 0.0], [0.5, 0.0], [0.0, 0.5]]";
    const toml::node& n = required(t, "vertices", where, example + ", the corners in order along the boundary");
    const toml::array* a = n.as_array();
    if (!a) fail(line_of(n), where + " vertices must be a list of points, such as " + example);
    // The count first: a shape of 2 corners is refused as such before its
    // corners are read, and a huge list is not read at all.
    if (const auto f = vertex_count_fault(a->size())) fail(line_of(n), where + " " + *f);
    std::vector<Vec2> v;
    for (std::size_t k = 0; k < a->size(); ++k)
      v.push_back(pair((*a)[k], where, "vertex " + std::to_string(k + 1), "[0.0, 0.5]"));
    return v;
  }

  void read_path(const toml::table& root, Cell& cell) const {
    const toml::node* n = root.get("path");
    // An absent [path] leaves cell.path empty, which check_path_given accepts for the lattices of
    // the deck.
    if (!n) return;
    const toml::table& t = table(*n, "path");
    const std::string where = "[path]";
    only_keys(t, {"points"}, where, "it takes points");
    const std::string example = "points = [[\"Γ\", 0.0, 0.0], [\"X\", 0.0, 0.5]]";
    const toml::node& np = required(t, "points", where, example + ", the labelled corners in units of b1, b2");
    const toml::array* a = np.as_array();
    if (!a) fail(line_of(np), "[path] points must be a list of corners, such as " + example);
    if (a->size() < 2) fail(line_of(np), "[path] has " + count(a->size(), "corner", "corners") + ": a path needs at least two");
    for (std::size_t k = 0; k < a->size(); ++k) {
      const toml::node& e = (*a)[k];
      const std::string corner = "corner " + std::to_string(k + 1);
      const toml::array* c = e.as_array();
      if (!c || c->size() != 3 || !(*c)[0].is_string() || !as_number((*c)[1]) || !as_number((*c)[2]))
        fail(line_of(e), "[path] " + corner + " must be a label and two numbers, such as [\"X\", 0.0, 0.5]");
      PathCorner p;
      // The control-character test below works on bytes and lets those from 0x80 up pass, so a
      // UTF-8 label such as Γ is kept as written.
      p.label = (*c)[0].as_string()->get();
      // A label goes into the band file's tick line: one line of text.
      for (const char ch : p.label)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
          fail(line_of(e), "[path] " + corner + " has a label with a control character: a label is text on one line");
      p.b1 = number((*c)[1], where, corner, "[\"X\", 0.0, 0.5]");
      p.b2 = number((*c)[2], where, corner, "[\"X\", 0.0, 0.5]");
      // Only consecutive corners are compared, and exactly, so a path may return to where it
      // began, as Γ, X, M, Γ does. In the message k is the previous corner and k + 1 this one,
      // counted from 1.
      if (!cell.path.empty() && p.b1 == cell.path.back().b1 && p.b2 == cell.path.back().b2)
        fail(line_of(e), "[path] corners " + std::to_string(k) + " and " + std::to_string(k + 1) +
                             " are the same point: a segment needs two different ends");
      cell.path.push_back(std::move(p));
    }
  }

  void read_scan(const toml::table& root, Cell& cell) const {
    const toml::node* n = root.get("scan");
    // Without [scan] the key stays empty and the shape 0; scan_value and with_scan_value then
    // throw instead of returning.
    if (!n) return;
    const toml::table& t = table(*n, "scan");
    const std::string where = "[scan]";
    ScanKey& k = cell.scan;
    k.line = line_of(t);
    only_keys(t, {"shape", "key", "component", "vertex"}, where, "it takes shape, key, component and vertex");
    const toml::node& nk =
        required(t, "key", where, "key = \"radius\", the name of the number scanned (or key = \"background\")");
    const auto* key = nk.as_string();
    if (!key) fail(line_of(nk), "[scan] key must be text, such as key = \"radius\"");
    k.key = key->get();
    if (k.key == "background") {
      // These keys are refused and not ignored: next to "background" they suggest that a shape was
      // meant.
      for (const char* other : {"shape", "component", "vertex"})
        if (const toml::node* o = t.get(other))
          fail(line_of(*o), "[scan] key \"background\" is the dielectric constant outside the shapes: leave out " +
                                std::string(other));
      return;
    }
    // Called for its message alone. integer returns 0 for an absent key, which would otherwise be
    // reported as a shape 0 that does not exist.
    required(t, "shape", where, "shape = 1, the number of the [[shape]] scanned (1 for the first)");
    const std::int64_t shape = integer(t, "shape", where, "shape = 1");
    // The comparison is made in 64 bits before the number is narrowed: 4294967297 would become 1
    // as an int. Negative numbers are dropped first, because the conversion to unsigned would make
    // them huge.
    if (shape < 1 || static_cast<std::uint64_t>(shape) > cell.shapes.size())
      fail(line_of(*t.get("shape")),
           "[scan] shape " + std::to_string(shape) + " does not exist: the file has " +
               (cell.shapes.empty() ? std::string("no [[shape]]") : count(cell.shapes.size(), "shape", "shapes")));
    k.shape = static_cast<int>(shape);
    const Shape& s = cell.shapes[k.shape - 1];
    const std::string label = shape_label(s, k.shape - 1);
    const ScanForm form = scan_form(s.kind, k.key);
    if (form == ScanForm::none)
      fail(line_of(nk), "[scan] key " + quoted(k.key) + " is not a number of " + label + ": it has " + scan_keys(s.kind) +
                            " (or key = \"background\", without shape)");
    const std::int64_t component = integer(t, "component", where, "component = 1");
    const std::int64_t vertex = integer(t, "vertex", where, "vertex = 1");
    // The nodes tell an absent key from a written 0, which integer gives alike. Keys that do not
    // belong are refused first, then missing ones, then numbers out of range.
    const toml::node* nc = t.get("component");
    const toml::node* nv = t.get("vertex");
    if (nv && form != ScanForm::vertex)
      fail(line_of(*nv), "[scan] vertex belongs to key = \"vertices\" only: leave it out");
    if (form == ScanForm::scalar && nc)
      fail(line_of(*nc), "[scan] key " + quoted(k.key) + " is one number: leave out component");
    if (form == ScanForm::vertex) {
      if (!nv || !nc)
        fail(k.line, "[scan] key \"vertices\" needs vertex = N, the vertex scanned (1 ... " +
                         std::to_string(s.vertices.size()) + "), and component = 1 (x) or 2 (y)");
      if (vertex < 1 || static_cast<std::uint64_t>(vertex) > s.vertices.size())
        fail(line_of(*nv), "[scan] vertex " + std::to_string(vertex) + " does not exist: " + label + " has " +
                               count(s.vertices.size(), "vertex", "vertices"));
      k.vertex = static_cast<int>(vertex);
    }
    if (form == ScanForm::vector && !nc)
      fail(k.line, "[scan] key " + quoted(k.key) + " is a pair of numbers: add component = 1 or 2, the first or the second");
    // Serves both the pair keys and "vertices", which have been shown to carry a component by now.
    // For a scalar key nc is null here and k.component stays 0.
    if (nc && component != 1 && component != 2)
      fail(line_of(*nc), "[scan] component " + std::to_string(component) + " does not exist: component = 1 or 2");
    if (nc) k.component = static_cast<int>(component);
  }

  std::string name_as_given_;
  std::string name_;  // as messages show it
};

}  // namespace

std::string shape_label(const Shape& shape, std::size_t index) {
  // index counts from 0 and the label from 1: the first shape reads "[[shape]] 1 (circle)".
  return "[[shape]] " + std::to_string(index + 1) + " (" + kind_name(shape.kind) + ")";
}

// Returns the first fault found, with the key it belongs to and a text that the caller completes
// with the shape's label. The reader turns it into the line of the key; with_scan_value uses the
// line of [scan], as its value stands nowhere in the file.
std::optional<ShapeFault> shape_fault(const Shape& s) {
  auto finite = [](const Vec2& v) { return std::isfinite(v[0]) && std::isfinite(v[1]); };
  if (s.kind != ShapeKind::polygon && !finite(s.center))
    return ShapeFault{"center", "has center " + vec(s.center) + ": a number must be finite", 0};
  switch (s.kind) {
    case ShapeKind::circle:
      // Written as !(x > 0) and not x <= 0 so that NaN is refused too; infinity passes that test
      // and needs isfinite.
      if (!(s.radius > 0) || !std::isfinite(s.radius))
        return ShapeFault{"radius", "has radius " + num(s.radius) + ": a radius must be positive", 0};
      break;
    case ShapeKind::ellipse:
      if (!(s.semi_axes[0] > 0 && s.semi_axes[1] > 0) || !finite(s.semi_axes))
        return ShapeFault{"semi_axes", "has semi_axes " + vec(s.semi_axes) + ": both semi-axes must be positive", 0};
      break;
    case ShapeKind::rectangle:
      if (!(s.size[0] > 0 && s.size[1] > 0) || !finite(s.size))
        return ShapeFault{"size", "has size " + vec(s.size) + ": both sides must be positive", 0};
      break;
    case ShapeKind::polygon:
      if (auto f = polygon_fault(s.vertices)) return f;
      break;
  }
  if ((s.kind == ShapeKind::ellipse || s.kind == ShapeKind::rectangle) && !std::isfinite(s.angle))
    return ShapeFault{"angle", "has angle " + num(s.angle) + ": a number must be finite", 0};
  if (!(s.eps > 0) || !std::isfinite(s.eps))
    return ShapeFault{"eps", "has eps " + num(s.eps) + ": a dielectric constant must be positive", 0};
  return std::nullopt;
}

std::string load_cell_file(const std::string& name) {
  return load_input_file(name, printable(name), max_cell_bytes, "cell file");
}

Cell read_cell(std::string_view text, std::string_view name) { return Reader(name).read(text); }

Cell read_cell_file(const std::string& name) { return read_cell(load_cell_file(name), name); }

double scan_value(const Cell& cell) {
  // The background belongs to no shape, so it is answered before scanned_shape, which would throw
  // for shape 0.
  if (cell.scan.key == "background") return cell.background;
  return *scanned(scanned_shape(cell), cell.scan);
}

Cell with_scan_value(const Cell& cell, double value) {
  // The change is made on a copy, so each value of a scan can start from the same unchanged cell.
  Cell out = cell;
  if (cell.scan.key == "background") {
    out.background = value;
    if (!(value > 0) || !std::isfinite(value))
      stop(" error reading " + printable(cell.file) + " line " + std::to_string(cell.scan.line) +
           ": with the scanned value " + num(value) + ", [lattice] has background " + num(value) +
           ": a dielectric constant must be positive");
    return out;
  }
  scanned_shape(cell);  // the contract: the cell has a [scan]
  Shape& s = out.shapes[cell.scan.shape - 1];
  *scanned(s, cell.scan) = value;
  // The whole shape is checked again, not just the new number: a finite coordinate can still move
  // a corner across another edge and make the polygon cross itself.
  if (const auto f = shape_fault(s))
    stop(" error reading " + printable(cell.file) + " line " + std::to_string(cell.scan.line) + ": with the scanned value " +
         num(value) + ", " + shape_label(s, cell.scan.shape - 1) + " " + f->what);
  return out;
}

DeckLattice deck_lattice_of(const Vec2& a1, const Vec2& a2) {
  struct Basis {
    DeckLattice kind;
    Vec2 b1, b2;
  };
  // The vectors are compared in these fixed orientations. A square lattice turned to a1 = (0.6,
  // 0.8), a2 = (-0.8, 0.6) has no integer coordinates in either basis and counts as other.
  const Basis deck[] = {{DeckLattice::square, {1.0, 0.0}, {0.0, 1.0}},
                        {DeckLattice::triangular, {1.0, 0.0}, {0.5, 0.8660254037844386}}};
  for (const Basis& b : deck) {
    const double det = b.b1[0] * b.b2[1] - b.b1[1] * b.b2[0];
    // The coordinates of a in the basis b1, b2, rounded to integers.
    double m[2][2];
    bool integral = true;
    for (int r = 0; r < 2; ++r) {
      const Vec2& a = r == 0 ? a1 : a2;
      // Cramer's rule for a = c[0] b1 + c[1] b2. In the triangular basis a2 = (-0.5,
      // 0.8660254037844386) gives (-1, 1); with a1 = (1, 0) the matrix is [1 0; -1 1], its
      // determinant is 1 and the lattice is triangular. With a2 = (0, 2) the square basis gives
      // integers but determinant 2: every second row of points is absent, so it is not a match.
      const double c[2] = {(a[0] * b.b2[1] - a[1] * b.b2[0]) / det, (b.b1[0] * a[1] - b.b1[1] * a[0]) / det};
      for (int k = 0; k < 2; ++k) {
        m[r][k] = std::round(c[k]);
        // The bound of 1e6 keeps the products in the determinant below 1e12, where doubles hold
        // integers exactly, so the comparison with 1.0 needs no tolerance.
        integral = integral && std::abs(c[k] - m[r][k]) <= lattice_match_tolerance && std::abs(m[r][k]) < 1e6;
      }
    }
    // The same points exactly when the change of basis is unimodular.
    if (integral && std::abs(m[0][0] * m[1][1] - m[0][1] * m[1][0]) == 1.0) return b.kind;
  }
  return DeckLattice::other;
}

void check_path_given(const Cell& cell) {
  // The deck's jpath can stand in for a [path] on the square and triangular lattices alone; a cell
  // with its own path passes whatever its lattice is.
  if (!cell.path.empty() || deck_lattice_of(cell.a1, cell.a2) != DeckLattice::other) return;
  stop(" error reading " + printable(cell.file) + " line " + std::to_string(cell.lattice_line) + ": [lattice] a1 = " +
       vec(cell.a1) + ", a2 = " + vec(cell.a2) +
       " is neither the square nor the triangular lattice the deck's jpath is made for: add a [path] with the corners "
       "of its Brillouin zone");
}

}  // namespace lumband
