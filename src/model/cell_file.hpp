#pragma once
// The reader of a cell file (TOML): the lattice, the shapes, an optional path
// and an optional scanned number, read into the records of cell.hpp and
// checked. Every fault stops the run with one line naming the file, the line
// and what to change, before any output file is touched.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/cell.hpp"

namespace lumband {

// The largest cell file read: 1 MB.
constexpr std::size_t max_cell_bytes = 1 << 20;

// The most vertices a polygon may have: its test for crossing edges takes
// every pair of edges, and its Fourier coefficient every edge at every G.
constexpr int max_polygon_vertices = 4096;

// Reads and checks the file `name` (a regular file of at most 1 MB).
Cell read_cell_file(const std::string& name);

// The whole text of the file `name`: one that cannot be opened or read, that
// is not a regular file (a FIFO, a device, a folder) or that is larger than
// max_cell_bytes stops the run.
std::string load_cell_file(const std::string& name);

// Reads and checks the text of a cell file; `name` is the file's name in messages.
Cell read_cell(std::string_view text, std::string_view name);

// What is wrong with one shape's numbers (a length that is not positive, a
// dielectric constant of zero or below, a polygon that crosses itself): the
// key at fault and the text after the shape's label, such as
// {"radius", "has radius -0.1: a radius must be positive"}, and the vertex at
// fault (1-based) where there is one. The checks a scan may break, so that
// read_cell and with_scan_value share them.
struct ShapeFault {
  std::string key;
  std::string what;
  int vertex = 0;
};
std::optional<ShapeFault> shape_fault(const Shape& shape);

// The shape's label in messages: "[[shape]] 2 (circle)" for index 1 (0-based).
std::string shape_label(const Shape& shape, std::size_t index);

// The number of the cell that [scan] names, as the file gives it.
double scan_value(const Cell& cell);

// The cell with the number that [scan] names (a number of one shape, or the
// background) replaced by `value`, one value of VARMIN ... VARMAX, checked
// again: a radius that became negative, a polygon that now crosses itself, a
// dielectric constant of zero stops the run with one line naming the [scan]
// line of the file and the value. The cell must have a [scan].
Cell with_scan_value(const Cell& cell, double value);

// The lattices the deck's own paths (jpath) are made for. A cell's lattice is
// one of them when a1 and a2 span the same points as that lattice's vectors,
// square (1, 0), (0, 1) or triangular (1, 0), (0.5, 0.8660254037844386): each
// of a1, a2 is an integer combination of them, and the two combinations have
// determinant ±1. Any other pair, a rotated one, a supercell or another
// shape of cell, is `other`: the deck's Cartesian corners do not fit it.
enum class DeckLattice { square, triangular, other };

// "Up to rounding": each integer coordinate may be off by this much, so a
// triangular a2 written with six decimals, [0.5, 0.866025], is still
// recognised and [0.5, 0.866] is not.
constexpr double lattice_match_tolerance = 1e-6;

DeckLattice deck_lattice_of(const Vec2& a1, const Vec2& a2);

// A cell without [path] takes the deck's jpath, which is made for the square
// and the triangular lattice only: any other lattice stops the run here with
// one line asking for a [path].
void check_path_given(const Cell& cell);

}  // namespace lumband
