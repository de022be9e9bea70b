// Every message the program writes on standard error has its row in
// docs/messages.md. The sources of src/ are read as text: the literal text of
// each message given to stop(), to fprintf(stderr, ...) or to fputs(..., stderr)
// is looked for among the texts between backticks in the first column of the
// table's rows. The variable parts of a message (a file name, a number, the
// system's reason) are written there as placeholders (NAME, L, reason, ...).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace lumband::testing {
namespace {

namespace fs = std::filesystem;

// A message whose text is not handed to stop() or stderr where it is written
// (a message table, a helper that adds a prefix, the usage text): the text the
// table shows and a literal of the file that builds it, as it stands there.
// A stop() or stderr write without any literal of its own is accepted only in
// a file listed here.
struct Built {
  const char* file;     // under src/
  const char* literal;  // with its quotes, as in the source
  const char* doc;      // the table's text; nullptr: the literal's own text
};

const Built built_messages[] = {
    {"model/deck.cpp", R"(" is not an integer")", R"( error reading lumband.dat line L: "T" is not an integer)"},
    {"model/deck.cpp", R"(" is not a real number")", R"( error reading lumband.dat line L: "T" is not a real number)"},
    {"model/deck.cpp", R"(" is not a finite number")", R"( error reading lumband.dat line L: "T" is not a finite number)"},
    {"model/deck.cpp", R"x(" (more values than the line takes)")x",
     R"( warning: lumband.dat line L: "T" after the values is ignored (more values than the line takes))"},
    {"model/deck.cpp", R"x(" reads as two values)")x",
     R"( warning: lumband.dat line L: "T" after the values is ignored (a decimal comma? "8,9" reads as two values))"},
    {"records/files.cpp", R"("create")", " cannot create file NAME: reason"},
    {"records/files.cpp", R"("write")", " cannot write file NAME: reason"},
    {"dielectric/coef_waveguide.cpp", R"("from ft40: overlapping holes")",
     "from ft40: overlapping holes: alength1 N is above 0.5, where the holes of a row touch"},
    {"dielectric/coef_waveguide.cpp", R"(" from ft40: alength3 must be an integer")",
     " from ft40: alength3 must be an integer: line 2 asks for alength3 N rows on each side"},
    {"dielectric/coef_waveguide.cpp", R"(" from ft40: alength3 must not be negative")",
     " from ft40: alength3 must not be negative: line 2 asks for alength3 N rows on each side"},
    {"dielectric/coef_waveguide.cpp", R"("from ft40: wrong ucarea")", nullptr},
    {"dielectric/coef_waveguide.cpp", R"("from ft40: geometrical structure factor is not real")", nullptr},
    {"dielectric/coef_waveguide.cpp", R"("from ft41: overlapping holes")",
     "from ft41: overlapping holes: alength1 N is above 0.5, where the holes of a row touch"},
    {"dielectric/coef_waveguide.cpp", R"(" from ft41: alength3 must be an integer")",
     " from ft41: alength3 must be an integer: line 2 asks for alength3 N rows on each side"},
    {"dielectric/coef_waveguide.cpp", R"(" from ft41: alength3 must not be negative")",
     " from ft41: alength3 must not be negative: line 2 asks for alength3 N rows on each side"},
    {"dielectric/coef_waveguide.cpp", R"("from ft41: wrong ucarea")", nullptr},
    {"dielectric/coef_waveguide.cpp", R"("from ft41: geometrical structure factor is not real")", nullptr},
    {"path/path_table.cpp", R"(" jpath must be 21, 13, 2132 or 1231 when jlattice=1")", nullptr},
    {"path/path_table.cpp", R"(" jpath must be 21, 13, 32, 213, 2132 or 1231 when jlattice=2")", nullptr},
    {"model/progress.cpp", R"(" pass %d/%d  kz %d/%d  point %d/%d  %s elapsed")",
     "(on a terminal only) pass P/N  kz Q/M  point K/L  T elapsed, about T left"},
    {"model/progress.cpp", R"(" pass %d/%d  setting up  %s elapsed")", "(on a terminal only) pass P/N  setting up  T elapsed"},
    {"model/interrupt.cpp", R"(" stopped by signal SIGINT")", nullptr},
    {"model/interrupt.cpp", R"(" stopped by signal SIGTERM")", nullptr},
    {"model/interrupt.cpp", R"(" stopped by signal SIGHUP")", nullptr},
    // main.cpp also writes the Stop messages of the whole tree.
    {"run/main.cpp", R"("usage: lumband                 run the deck lumband.dat of the working folder\n")",
     "usage: lumband                 run the deck lumband.dat of the working folder"},
};

// A piece of a message: literal text, or a part the code fills in.
struct Piece {
  bool variable;
  std::string text;
  bool operator==(const Piece&) const = default;
};

struct Message {
  std::string where;  // FILE:LINE
  std::vector<Piece> pieces;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The source twice, both the length of the original with its line ends kept:
// `text` with the comments blanked, `code` with the insides of the string and
// character literals blanked as well (so that no word or parenthesis of a
// literal is taken for code).
struct Source {
  std::string text, code;
};

Source blank_comments(const std::string& src) {
  Source s{src, src};
  auto blank = [&](std::size_t i, bool in_text) {
    if (src[i] == '\n') return;
    s.code[i] = ' ';
    if (in_text) s.text[i] = ' ';
  };
  std::size_t i = 0;
  const std::size_t n = src.size();
  while (i < n) {
    if (src.compare(i, 2, "//") == 0) {
      while (i < n && src[i] != '\n') blank(i++, true);
    } else if (src.compare(i, 2, "/*") == 0) {
      const std::size_t e = src.find("*/", i + 2);
      const std::size_t end = e == std::string::npos ? n : e + 2;
      while (i < end) blank(i++, true);
    } else if (src[i] == 'R' && i + 1 < n && src[i + 1] == '"' &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(src[i - 1])) || src[i - 1] == '_'))) {
      const std::size_t open = src.find('(', i + 2);
      const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
      const std::size_t e = src.find(close, open);
      const std::size_t end = e == std::string::npos ? n : e + close.size();
      for (std::size_t k = open + 1; k + close.size() < end; ++k) blank(k, false);
      i = end;
    } else if (src[i] == '"' || src[i] == '\'') {
      const char q = src[i++];
      while (i < n && src[i] != q && src[i] != '\n') {
        if (src[i] == '\\' && i + 1 < n) blank(i++, false);
        blank(i++, false);
      }
      ++i;
    } else {
      ++i;
    }
  }
  return s;
}

// The value of one literal "..." or R"d(...)d" starting at s[i]; i moves past it.
std::string literal_value(const std::string& s, std::size_t& i) {
  std::string v;
  if (s[i] == 'R') {
    const std::size_t open = s.find('(', i + 2);
    const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
    const std::size_t e = s.find(close, open);
    v = s.substr(open + 1, e - open - 1);
    i = e + close.size();
    return v;
  }
  for (++i; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      v += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      v += s[i];
    }
  }
  ++i;
  return v;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A term made only of string literals (adjacent ones join), possibly wrapped
// in std::string(...) or std::string_view(...): its text. Anything else is a
// variable part.
bool literal_term(std::string t, std::string& value) {
  auto trim = [](std::string& x) {
    while (!x.empty() && is_space(x.front())) x.erase(x.begin());
    while (!x.empty() && is_space(x.back())) x.pop_back();
  };
  trim(t);
  for (const char* wrap : {"std::string(", "std::string_view("}) {
    const std::string w = wrap;
    if (t.rfind(w, 0) == 0 && !t.empty() && t.back() == ')') {
      t = t.substr(w.size(), t.size() - w.size() - 1);
      trim(t);
    }
  }
  value.clear();
  std::size_t i = 0;
  bool any = false;
  while (i < t.size()) {
    if (is_space(t[i])) {
      ++i;
    } else if (t[i] == '"' || (t[i] == 'R' && i + 1 < t.size() && t[i + 1] == '"')) {
      value += literal_value(t, i);
      any = true;
    } else {
      return false;
    }
  }
  return any;
}

// Splits `s` (comment-free source) at the separators `sep` outside any
// parentheses, brackets, braces and literals; `code` is the same text with the
// literals blanked, which is where the separators and brackets are judged.
std::vector<std::string> split_top(const std::string& s, const std::string& code, char sep) {
  std::vector<std::string> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (depth == 0 && c == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

void add(std::vector<Piece>& pieces, Piece p) {
  if (!pieces.empty() && pieces.back().variable && p.variable) return;
  if (!pieces.empty() && !pieces.back().variable && !p.variable) {
    pieces.back().text += p.text;
    return;
  }
  if (!p.variable && p.text.empty()) return;
  pieces.push_back(std::move(p));
}

// The pieces of a message expression: literal terms of a + chain, the rest variable.
std::vector<Piece> expression_pieces(const std::string& s, const std::string& code) {
  std::vector<Piece> pieces;
  for (const std::string& t : split_top(s, code, '+')) {
    std::string v;
    if (literal_term(t, v))
      add(pieces, {false, v});
    else
      add(pieces, {true, ""});
  }
  return pieces;
}

// The pieces of a printf format: each conversion is a variable part.
std::vector<Piece> format_pieces(const std::string& format) {
  static const std::regex conversion(R"(%[-+ #0]*[0-9*]*(\.[0-9*]+)?(hh|h|ll|l|L|z|j|t)?[diouxXeEfFgGaAcsp])");
  std::vector<Piece> pieces;
  std::size_t pos = 0;
  for (auto it = std::sregex_iterator(format.begin(), format.end(), conversion); it != std::sregex_iterator(); ++it) {
    std::string lit = format.substr(pos, it->position() - pos);
    add(pieces, {false, std::regex_replace(lit, std::regex("%%"), "%")});
    add(pieces, {true, ""});
    pos = it->position() + it->length();
  }
  add(pieces, {false, std::regex_replace(format.substr(pos), std::regex("%%"), "%")});
  return pieces;
}

// A line written to standard error ends with its line end, which the table does not show.
void drop_line_end(std::vector<Piece>& pieces) {
  if (!pieces.empty() && !pieces.back().variable && !pieces.back().text.empty() && pieces.back().text.back() == '\n')
    pieces.back().text.pop_back();
  if (!pieces.empty() && !pieces.back().variable && pieces.back().text.empty()) pieces.pop_back();
}

bool has_literal(const std::vector<Piece>& pieces) {
  for (const Piece& p : pieces)
    if (!p.variable) return true;
  return false;
}

struct Scan {
  std::vector<Message> messages;
  std::vector<std::string> faults;
};

// Every message of the files under `src`: stop(EXPR), fprintf(stderr, FORMAT, ...),
// fputs(EXPR, stderr); fputc(CHAR, stderr) writes no text. Any other mention
// of standard error is a fault: this test would not see what it writes.
Scan scan_sources(const fs::path& src, std::span<const Built> built) {
  std::set<std::string> building_files;
  for (const Built& b : built) building_files.insert(b.file);
  Scan scan;
  static const std::regex call(R"(\b(stop|fprintf|fputs|fputc)\s*\()");
  static const std::regex stderr_word(R"(\b(stderr|cerr|clog|STDERR_FILENO|perror)\b)");
  std::vector<fs::path> files;
  for (const auto& f : fs::recursive_directory_iterator(src)) {
    const std::string ext = f.path().extension().string();
    if (ext == ".cpp" || ext == ".hpp" || ext == ".h") files.push_back(f.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string rel = fs::relative(file, src).generic_string();
    const Source s = blank_comments(read_file(file));
    auto line_of = [&](std::size_t pos) { return 1 + std::count(s.code.begin(), s.code.begin() + pos, '\n'); };
    std::vector<std::pair<std::size_t, std::size_t>> handled;  // spans of the calls read
    for (auto it = std::sregex_iterator(s.code.begin(), s.code.end(), call); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1];
      const std::size_t open = it->position() + it->length() - 1;
      std::size_t close = open;
      for (int depth = 0; close < s.code.size(); ++close) {
        if (s.code[close] == '(') ++depth;
        if (s.code[close] == ')' && --depth == 0) break;
      }
      const std::string args = s.text.substr(open + 1, close - open - 1);
      const std::string args_code = s.code.substr(open + 1, close - open - 1);
      const std::string where = rel + ":" + std::to_string(line_of(it->position()));
      // A member called stop, or the funnel's own declaration and definition.
      std::string before = s.code.substr(0, it->position());
      while (!before.empty() && is_space(before.back())) before.pop_back();
      if (before.ends_with(".") || before.ends_with("->") || before.ends_with("void")) continue;

      std::vector<Piece> pieces;
      const auto list = split_top(args, args_code, ',');
      const auto list_code = split_top(args_code, args_code, ',');
      auto is_stderr = [](std::string a) {
        std::erase_if(a, is_space);
        return a == "stderr";
      };
      if (name == "stop") {
        pieces = expression_pieces(args, args_code);
      } else if (name == "fprintf") {
        if (!is_stderr(list_code.front())) continue;
        std::string format;
        if (list.size() < 2 || !literal_term(list[1], format)) {
          scan.faults.push_back(where + ": a format that is not a literal");
          continue;
        }
        pieces = format_pieces(format);
        drop_line_end(pieces);
      } else {
        if (!is_stderr(list_code.back())) continue;
        if (name == "fputc") {
          handled.emplace_back(it->position(), close);
          continue;
        }
        pieces = expression_pieces(list.front(), list_code.front());
        drop_line_end(pieces);
      }
      handled.emplace_back(it->position(), close);
      if (has_literal(pieces))
        scan.messages.push_back({where, pieces});
      else if (!building_files.count(rel))
        scan.faults.push_back(where + ": a message built elsewhere; list what it writes in the table of built messages");
    }
    for (auto it = std::sregex_iterator(s.code.begin(), s.code.end(), stderr_word); it != std::sregex_iterator(); ++it) {
      const std::size_t pos = it->position();
      bool inside = false;
      for (const auto& [b, e] : handled) inside = inside || (pos >= b && pos <= e);
      if (!inside)
        scan.faults.push_back(rel + ":" + std::to_string(line_of(pos)) + ": writes to standard error in a way this test does not read");
    }
  }
  return scan;
}

// The texts between backticks in the first column of the table rows.
std::vector<std::string> documented_texts(const std::string& doc) {
  std::vector<std::string> texts;
  std::istringstream in(doc);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("|", 0) != 0) continue;
    std::size_t end = 1;
    while (end < line.size() && !(line[end] == '|' && line[end - 1] != '\\')) ++end;
    const std::string cell = line.substr(1, end - 1);
    for (std::size_t b = cell.find('`'); b != std::string::npos; b = cell.find('`', b)) {
      const std::size_t e = cell.find('`', b + 1);
      if (e == std::string::npos) break;
      texts.push_back(cell.substr(b + 1, e - b - 1));
      b = e + 1;
    }
  }
  return texts;
}

std::regex pattern_of(const std::vector<Piece>& pieces) {
  static const std::regex metachar(R"([\\^$.|?*+()\[\]{}])");
  std::string re;
  for (const Piece& p : pieces) re += p.variable ? std::string(".+") : std::regex_replace(p.text, metachar, R"(\$&)");
  return std::regex(re);
}

std::size_t literal_length(const std::vector<Piece>& pieces) {
  std::size_t n = 0;
  for (const Piece& p : pieces) n += p.text.size();
  return n;
}

std::string shown(const std::vector<Piece>& pieces) {
  std::string s;
  for (const Piece& p : pieces) s += p.variable ? std::string("*") : p.text;
  return "`" + s + "`";
}

// "FILE:LINE: `TEXT` has no row" for each message without its row (variable
// parts shown as *), and the faults of the scan and of the table of built
// messages. A variable part matches any text of the row, so a message with
// variable parts takes only a row that no message with more literal text also
// matches: " cannot read NAME: reason" needs a row of its own beside the row of
// " cannot read NAME: larger than 1 MB, which no deck is".
std::vector<std::string> undocumented(const fs::path& src, const std::string& doc, std::span<const Built> built) {
  Scan scan = scan_sources(src, built);
  std::vector<std::string> faults = scan.faults;
  const auto texts = documented_texts(doc);
  std::vector<std::regex> patterns;
  for (const Message& m : scan.messages) patterns.push_back(pattern_of(m.pieces));
  std::vector<std::size_t> claim(texts.size(), 0);  // the most literal text among the messages a row matches
  for (std::size_t t = 0; t < texts.size(); ++t)
    for (std::size_t m = 0; m < patterns.size(); ++m)
      if (std::regex_match(texts[t], patterns[m])) claim[t] = std::max(claim[t], literal_length(scan.messages[m].pieces));
  for (std::size_t m = 0; m < patterns.size(); ++m) {
    bool found = false;
    for (std::size_t t = 0; t < texts.size() && !found; ++t)
      found = std::regex_match(texts[t], patterns[m]) && claim[t] == literal_length(scan.messages[m].pieces);
    if (!found) faults.push_back(scan.messages[m].where + ": " + shown(scan.messages[m].pieces) + " has no row");
  }
  const std::set<std::string> rows(texts.begin(), texts.end());
  for (const Built& b : built) {
    const fs::path file = src / b.file;
    if (blank_comments(read_file(file)).text.find(b.literal) == std::string::npos) {
      faults.push_back(std::string(b.file) + " no longer holds " + b.literal);
      continue;
    }
    std::string text;
    if (b.doc) {
      text = b.doc;
    } else {
      std::size_t i = 0;
      text = literal_value(b.literal, i);
    }
    if (!rows.count(text)) faults.push_back(std::string(b.file) + ": `" + text + "` has no row");
  }
  return faults;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + "\n";
  return s;
}

TEST(Messages, EveryMessageOfTheTreeHasItsRow) {
  const fs::path root = LUMBAND_SOURCE_DIR;
  const auto faults = undocumented(root / "src", read_file(root / "docs" / "messages.md"), built_messages);
  EXPECT_TRUE(faults.empty()) << joined(faults);

  // The scan reads what it should: a plain stop, a concatenation, a format.
  const Scan scan = scan_sources(root / "src", built_messages);
  auto found = [&](const std::string& file, const std::vector<Piece>& pieces) {
    for (const Message& m : scan.messages)
      if (m.where.rfind(file + ":", 0) == 0 && m.pieces == pieces) return true;
    return false;
  };
  const Piece var{true, ""};
  EXPECT_TRUE(found("model/deck.cpp", {{false, " npw>maxpw"},
                                       var,
                                       {false, " asks for "},
                                       var,
                                       {false, " plane waves, at most "},
                                       var}));
  EXPECT_TRUE(found("model/input_file.cpp", {{false, " cannot open "}, var, {false, ": "}, var}));
  EXPECT_TRUE(found("model/run_pool.cpp", {{false, " cannot start a thread of the run: "}, var}));
  EXPECT_TRUE(found("model/threads.cpp", {{false, " OMP_NUM_THREADS must be a positive integer, not \""},
                                          var,
                                          {false, ": a count of threads from 1 to 2147483647, such as 4, or unset for "
                                                  "every core"}}));
  EXPECT_TRUE(found("results/point_records.cpp", {{false, " warning: eigensolver did not converge at path point "},
                                                  var,
                                                  {false, ", kz= "},
                                                  var,
                                                  {false, " (ierr= "},
                                                  var,
                                                  {false, ")"}}));
  EXPECT_TRUE(found("run/main.cpp",
                    {{false, " not enough memory for the run: the system or a limit (ulimit -v) refused it"}}));
}

// A small tree and table: each kind of message is read from the code, the
// ones without a row are reported, and text in comments and literals is not
// taken for code.
TEST(Messages, AMessageWithoutItsRowIsReported) {
  const fs::path root = fs::temp_directory_path() / ("lumband-messages-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto write = [&](const fs::path& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  };
  write("a/a.cpp",
        "[[noreturn]] void stop(std::string_view message);\n"
        "void f(const std::string& name, int n) {\n"
        "  if (n < 0) stop(\" n must not be negative\");\n"
        "  if (n > 9) stop(\" a new message\");\n"
        "  stop(\" cannot read \" + name + \": larger than 1 MB\");\n"
        "  stop(\" cannot read \" + name + \": \" + std::strerror(errno));\n"
        "  std::fprintf(stderr, \" point %d of %s\\n\", n, name.c_str());\n"
        "  // stop(\" only in a comment\");\n"
        "  const char* s = \"stop(\\\" only in a literal\\\") stderr\";\n"
        "  std::fputs(s, stderr);\n"
        "  std::cerr << \"x\";\n"
        "  worker.stop(\" a member of another class\");\n"
        "}\n");
  write("b/b.cpp",
        "const char* msg = \"from b: built\";\n"
        "void g() { stop(msg); }\n");
  const std::string doc =
      "| Message | Cause |\n|---|---|\n"
      "| ` n must not be negative` | n < 0 |\n"
      "| ` cannot read NAME: larger than 1 MB` | a big deck |\n"
      "| ` point K of NAME` | progress |\n"
      "| note | ` a new message` in the second column does not count |\n";
  const Built built[] = {{"b/b.cpp", R"("from b: built")", nullptr}};
  const auto faults = undocumented(root, doc, built);
  const std::set<std::string> got(faults.begin(), faults.end());
  const std::set<std::string> expected = {
      "a/a.cpp:4: ` a new message` has no row",
      "a/a.cpp:6: ` cannot read *: *` has no row",
      "a/a.cpp:10: a message built elsewhere; list what it writes in the table of built messages",
      "a/a.cpp:11: writes to standard error in a way this test does not read",
      "b/b.cpp: `from b: built` has no row",
  };
  EXPECT_EQ(got, expected) << joined(faults);
  fs::remove_all(root);
}

}  // namespace
}  // namespace lumband::testing
