#include "results/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/stop.hpp"
#include "path/path_table.hpp"
#include "results/gaps.hpp"

#ifndef LUMBAND_VERSION
#define LUMBAND_VERSION "0.1.0"
#endif

namespace lumband {

// ordered: the members stay in the order the schema lists them.
using Json = nlohmann::ordered_json;

// The header members, the passes not yet written, and the text of every pass
// written before: a pass is turned into text once, so that rewriting the
// file after each pass of a long scan costs little more than the write.
struct JsonFile::Tree {
  Json root;
  std::vector<std::string> pass_texts;
};

namespace {

constexpr int schema_version = 1;

// The letter a corner of the deck's paths is known by.
const char* corner_label(Corner c) {
  switch (c) {
    case Corner::gamma: return "Γ";
    case Corner::x: return "X";
    case Corner::m: return "M";
    case Corner::k: return "K";
    case Corner::p1: return "Γ";  // the waveguide's P1 is Gamma
    case Corner::p2: return "X";  // its P2, the zone edge along the guide
    case Corner::none: break;
  }
  throw std::logic_error("path_corner_marks: a corner of no name");
}

Json vec2(double x, double y) { return Json::array({x, y}); }

// Shortest text that reads back to the same double, with a decimal point
// or an exponent so that every reader takes it for a real; JSON has no
// infinity nor NaN, so a value that is not finite is null.
void put_real(double v, std::string& out) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void put_string(const std::string& s, std::string& out) {
  // A name from the command line need not be UTF-8: its bad bytes become U+FFFD.
  out += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void indent(int depth, std::string& out) { out.append(static_cast<std::size_t>(2 * depth), ' '); }

// The text of the tree: members one to a line, an array of plain values on
// one line (a band, a row of a map), an array of arrays one to a line.
void put(const Json& j, int depth, std::string& out) {
  switch (j.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += j.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(j.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(j.get<std::uint64_t>()); return;
    case Json::value_t::number_float: put_real(j.get<double>(), out); return;
    case Json::value_t::string: put_string(j.get_ref<const std::string&>(), out); return;
    case Json::value_t::object: {
      if (j.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      std::size_t n = 0;
      for (const auto& [key, value] : j.items()) {
        indent(depth + 1, out);
        put_string(key, out);
        out += ": ";
        put(value, depth + 1, out);
        out += ++n < j.size() ? ",\n" : "\n";
      }
      indent(depth, out);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      bool plain = true;
      for (const Json& e : j) plain = plain && !e.is_structured();
      if (plain) {
        out += '[';
        for (std::size_t i = 0; i < j.size(); ++i) {
          if (i > 0) out += ", ";
          put(j[i], depth + 1, out);
        }
        out += ']';
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < j.size(); ++i) {
        indent(depth + 1, out);
        put(j[i], depth + 1, out);
        out += i + 1 < j.size() ? ",\n" : "\n";
      }
      indent(depth, out);
      out += ']';
      return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
  }
  throw std::logic_error("JsonFile: a value the file cannot hold");
}

Json deck_members(const Deck& d, const Length& l, const Eps& e) {
  // In the order of the deck's lines.
  return {{"jlattice", d.jlattice}, {"jbasis", d.jbasis},   {"alength1", l.alength1}, {"alength2", l.alength2},
          {"alength3", l.alength3}, {"alength4", l.alength4}, {"eps1", e.eps1},         {"eps2", e.eps2},
          {"jparxy", d.jparxy},     {"jparkz", d.jparkz},   {"kzmin", d.kzmin},       {"kzmax", d.kzmax},
          {"nkz", d.nkz},           {"nk", d.nk},           {"npw", d.npw},           {"jeigenv", d.jeigenv},
          {"iksel", d.iksel},       {"ibsel", d.ibsel},     {"factor", d.factor},     {"xmin", d.xmin},
          {"xmax", d.xmax},         {"ymin", d.ymin},       {"ymax", d.ymax},         {"ngrid", d.ngrid},
          {"jhomog", d.jhomog},     {"JLOOP", d.JLOOP},     {"VARMIN", d.VARMIN},     {"VARMAX", d.VARMAX},
          {"NVAR", d.NVAR},         {"jpath", d.jpath}};
}

Json cell_members(const Cell& c) {
  Json path = Json::array();
  for (const PathCorner& p : c.path) path.push_back({{"label", p.label}, {"b1", p.b1}, {"b2", p.b2}});
  return {{"file", c.file},
          {"a1", vec2(c.a1[0], c.a1[1])},
          {"a2", vec2(c.a2[0], c.a2[1])},
          {"background", c.background},
          {"shapes", c.shapes.size()},
          {"path", path}};
}

const char* rule_name(bool normal) { return normal ? "normal" : "inverse"; }

// One field component over the grid, rows of x: {"re": [[...]], "im": [[...]]}.
Json component_map(const std::vector<std::complex<double>>& f, std::size_t n, int c) {
  Json re = Json::array(), im = Json::array();
  for (std::size_t ix = 0; ix < n; ++ix) {
    std::vector<double> r(n), i(n);
    for (std::size_t iy = 0; iy < n; ++iy) {
      const std::complex<double> v = f[3 * (ix * n + iy) + static_cast<std::size_t>(c)];
      r[iy] = v.real();
      i[iy] = v.imag();
    }
    re.push_back(r);
    im.push_back(i);
  }
  return {{"re", re}, {"im", im}};
}

Json grid_map(const std::vector<double>& f, std::size_t n) {
  Json rows = Json::array();
  for (std::size_t ix = 0; ix < n; ++ix)
    rows.push_back(std::vector<double>(f.begin() + static_cast<std::ptrdiff_t>(ix * n),
                                       f.begin() + static_cast<std::ptrdiff_t>((ix + 1) * n)));
  return rows;
}

Json field_map_members(const FieldMapValues& m, int iksel) {
  const std::size_t n = m.x.size();
  Json j = {{"point", iksel}, {"band", m.ibsel}, {"frequency", m.frequency}, {"kx", m.qx},
            {"ky", m.qy},     {"kz", m.kz},      {"x", m.x},                 {"y", m.y}};
  for (const char* name : {"e", "h"}) {
    const auto& f = name[0] == 'e' ? m.e : m.h;
    j[name] = {{"x", component_map(f, n, 0)}, {"y", component_map(f, n, 1)}, {"z", component_map(f, n, 2)}};
  }
  j["e2"] = grid_map(m.e2, n);
  j["h2"] = grid_map(m.h2, n);
  return j;
}

// Writes all of text to fd; false with errno set when the system refuses.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The pass values are added to: the last one begun, until it is written.
Json& current_pass(Json& root) {
  Json& passes = root["passes"];
  if (passes.empty() || passes.back().is_null()) throw std::logic_error("JsonFile: values for no pass in hand");
  return passes.back();
}

}  // namespace

std::vector<CornerMark> path_corner_marks(int jlattice, int basis, int jpath, int nk,
                                          const std::vector<PathCorner>& cell_path) {
  std::vector<CornerMark> marks;
  if (!cell_path.empty()) {
    for (std::size_t s = 0; s < cell_path.size(); ++s)
      marks.push_back({cell_path[s].label, 1 + static_cast<int>(s) * nk});
    return marks;
  }
  const PathRow& row = offered_path(jlattice, basis, jpath);
  int index = 1;
  for (int s = 0; s <= row.segments(); ++s) {
    marks.push_back({corner_label(row.corners[static_cast<std::size_t>(s)]), index});
    if (s < row.segments()) index += row.steps_of(s, nk);
  }
  return marks;
}

JsonFile::JsonFile(std::string name) : name_(std::move(name)), tree_(std::make_unique<Tree>()) {}

JsonFile::~JsonFile() = default;

void JsonFile::check_writable() const {
  struct stat sb{};
  if (::stat(name_.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode))
    stop(" cannot create file " + name_ + ": " + std::strerror(EISDIR));
  const std::string tmp = name_ + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return;
  }
  // A FILE.tmp left by a run that was killed: it is written over.
  if (errno == EEXIST) fd = ::open(tmp.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  stop(" cannot create file " + tmp + ": " + std::strerror(errno));
}

void JsonFile::set_up(const JsonRunInput& in, const ModelState& st) {
  const DirLattice& a = st.dirlattice;
  const RecLattice& b = st.reclattice;
  Json& r = tree_->root;
  r = Json::object();
  r["schema"] = schema_version;
  r["program"] = "lumband";
  r["version"] = LUMBAND_VERSION;
  r["complete"] = false;
  r["units"] = {{"frequency", "omega a / (2 pi c), times the deck's factor"},
                {"wavevector", "1/a, 2 pi included"},
                {"length", "a, the lattice constant"}};
  r["rule"] = rule_name(in.rule == FourierRule::normal);
  r["rule_in_use"] = rule_name(st.normal_rule);
  r["deck"] = deck_members(*in.deck, *in.length, *in.eps);
  r["cell"] = in.cell ? cell_members(*in.cell) : Json(nullptr);
  r["lattice"] = {{"jlattice", st.deck.jlattice}, {"a1", vec2(a.a1x, a.a1y)}, {"a2", vec2(a.a2x, a.a2y)},
                  {"b1", vec2(b.b1x, b.b1y)},     {"b2", vec2(b.b2x, b.b2y)}, {"cell_area", a.ucarea},
                  {"zone_area", b.bzarea}};
  r["plane_waves"] = {{"npw", st.deck.npw / st.pair_factor}, {"generated", st.ng}};
  r["real_form"] = st.pair_factor == 2;
  r["passes"] = Json::array();
}

void JsonFile::begin_pass(const ModelState& st, const Path& path, int iv, std::optional<double> scan_value,
                          const std::string& band_file, const std::vector<CornerMark>& corners) {
  const int n = path.nktot;
  std::vector<double> kx(path.kx.begin() + 1, path.kx.begin() + 1 + n);
  std::vector<double> ky(path.ky.begin() + 1, path.ky.begin() + 1 + n);
  std::vector<double> coordinate(path.kpath.begin() + 1, path.kpath.begin() + 1 + n);
  Json marks = Json::array();
  for (const CornerMark& c : corners) {
    const auto i = static_cast<std::size_t>(c.index);
    marks.push_back({{"label", c.label}, {"index", c.index}, {"coordinate", path.kpath[i]},
                     {"kx", path.kx[i]}, {"ky", path.ky[i]}});
  }
  // |k| / 2 pi times the frequency scale, as the light-line file has it.
  std::vector<double> light(static_cast<std::size_t>(n));
  for (int ik = 1; ik <= n; ++ik) {
    const double qx = path.kx[ik], qy = path.ky[ik];
    light[static_cast<std::size_t>(ik - 1)] = std::sqrt(qx * qx + qy * qy) / 2.0 / std::numbers::pi * st.deck.factor;
  }
  const Length& l = st.length;
  Json pass = {{"pass", iv + 1},
               {"scan_value", scan_value ? Json(*scan_value) : Json(nullptr)},
               {"band_file", band_file},
               {"lengths", {{"alength1", l.alength1}, {"alength2", l.alength2}, {"alength3", l.alength3},
                            {"alength4", l.alength4}}},
               {"factor", st.deck.factor},
               {"supercell_period", st.supercellperiod},
               {"filling_fraction", st.eps.ffrac},
               {"path", {{"points", n}, {"coordinate", coordinate}, {"kx", kx}, {"ky", ky}, {"corners", marks}}},
               {"light_line", light},
               {"kz", Json::array()}};
  tree_->root["passes"].push_back(std::move(pass));
}

void JsonFile::add_kz(const ModelState& st, const Path& path, int ikz, int nbands, int nham, double neff,
                      const FieldMapValues& maps) {
  const int n = path.nktot;
  Json bands = Json::array();
  std::vector<double> table(static_cast<std::size_t>(n) * static_cast<std::size_t>(nbands > 0 ? nbands : 0));
  for (int j = 1; j <= nbands; ++j) {
    std::vector<double> band(static_cast<std::size_t>(n));
    for (int ik = 1; ik <= n; ++ik) {
      band[static_cast<std::size_t>(ik - 1)] = st.band(ik, j);
      table[static_cast<std::size_t>(ik - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n)] =
          st.band(ik, j);
    }
    bands.push_back(band);
  }
  const GapList gaps = find_gaps(table.data(), n, n, nbands);
  Json edges = Json::array();
  for (const auto& [lower, upper] : gaps.edges) edges.push_back(vec2(lower, upper));
  Json entry = {{"kz", st.kzval[static_cast<std::size_t>(ikz)]},
                {"problem_order", nham},
                {"bands", bands},
                {"gaps", {{"width", gaps.width}, {"edges", edges}}},
                {"effective_index", neff}};
  if (!maps.x.empty()) entry["field_map"] = field_map_members(maps, st.deck.iksel);
  current_pass(tree_->root)["kz"].push_back(std::move(entry));
}

void JsonFile::add_group_velocity(int ikz, int ib, int ik, std::span<const double> components) {
  Json& values = current_pass(tree_->root)["kz"];
  if (ikz < 0 || ikz >= static_cast<int>(values.size()))
    throw std::logic_error("JsonFile: a group velocity of a kz value not added");
  Json& kz = values[static_cast<std::size_t>(ikz)];
  const Json& bands = kz["bands"];
  if (ib < 1 || ib > static_cast<int>(bands.size()) || ik < 1 || ik > static_cast<int>(bands[0].size()))
    throw std::logic_error("JsonFile: a group velocity beyond the bands of its kz value");
  if (!kz.contains("group_velocity")) {
    // null where no value was given
    kz["group_velocity"] = Json::array();
    for (std::size_t j = 0; j < bands.size(); ++j)
      kz["group_velocity"].push_back(Json(std::vector<std::nullptr_t>(bands[0].size(), nullptr)));
  }
  kz["group_velocity"][static_cast<std::size_t>(ib - 1)][static_cast<std::size_t>(ik - 1)] =
      std::vector<double>(components.begin(), components.end());
}

void JsonFile::set_dos(int ikz, std::span<const double> frequency, std::span<const double> density) {
  Json& values = current_pass(tree_->root)["kz"];
  if (ikz < 0 || ikz >= static_cast<int>(values.size()))
    throw std::logic_error("JsonFile: a density of states of a kz value not added");
  values[static_cast<std::size_t>(ikz)]["dos"] = {
      {"frequency", std::vector<double>(frequency.begin(), frequency.end())},
      {"density", std::vector<double>(density.begin(), density.end())}};
}

void JsonFile::set_crossings(int ikz, double F, std::span<const CrossingValues> crossings) {
  Json& values = current_pass(tree_->root)["kz"];
  if (ikz < 0 || ikz >= static_cast<int>(values.size()))
    throw std::logic_error("JsonFile: crossings of a kz value not added");
  Json list = Json::array();
  for (const CrossingValues& c : crossings)
    list.push_back({{"band", c.band}, {"kx", c.kx}, {"ky", c.ky}, {"effective_index", c.effective_index},
                    {"group_index", c.group_index}});
  values[static_cast<std::size_t>(ikz)]["crossings"] = {{"frequency", F}, {"at", std::move(list)}};
}

void JsonFile::write(bool complete) {
  Json& root = tree_->root;
  root["complete"] = complete;
  // Every pass in the tree has ended: its text is final.
  Json& passes = root["passes"];
  for (std::size_t i = tree_->pass_texts.size(); i < passes.size(); ++i) {
    std::string t;
    put(passes[i], 2, t);
    tree_->pass_texts.push_back(std::move(t));
    passes[i] = nullptr;
  }
  // The header as put() writes an object, then the passes, the last member.
  std::string text = "{\n";
  for (const auto& [key, value] : root.items()) {
    if (key == "passes") continue;
    indent(1, text);
    put_string(key, text);
    text += ": ";
    put(value, 1, text);
    text += ",\n";
  }
  indent(1, text);
  text += "\"passes\": [";
  for (std::size_t i = 0; i < tree_->pass_texts.size(); ++i) {
    text += i == 0 ? "\n" : ",\n";
    indent(2, text);
    text += tree_->pass_texts[i];
  }
  if (!tree_->pass_texts.empty()) {
    text += '\n';
    indent(1, text);
  }
  text += "]\n}\n";
  const std::string tmp = name_ + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) stop(" cannot create file " + tmp + ": " + std::strerror(errno));
  // The rename alone keeps a reader from half a file; the last one is also
  // on the disc before its name, so that a crash of the machine right after
  // the run cannot leave an empty file under it. (Each pass's write costs no
  // wait for the disc: the next one follows soon.)
  const bool written = write_all(fd, text) && (!complete || ::fsync(fd) == 0);
  const int err = errno;
  if (::close(fd) != 0 && written) {
    const int close_err = errno;
    ::unlink(tmp.c_str());
    stop(" cannot write file " + tmp + ": " + std::strerror(close_err));
  }
  if (!written) {
    ::unlink(tmp.c_str());
    stop(" cannot write file " + tmp + ": " + std::strerror(err));
  }
  if (std::rename(tmp.c_str(), name_.c_str()) != 0) {
    const int rename_err = errno;
    ::unlink(tmp.c_str());
    stop(" cannot write file " + name_ + ": " + std::strerror(rename_err));
  }
}

}  // namespace lumband
