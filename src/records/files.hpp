#pragma once
// The registry of numbered output files. Writers name a file by its number
// (2, 3, 7, 9, 15-19, 22, 25-31, and 6 for the console), never by a path;
// the run driver carries out the open/reopen/close schedule through it.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "records/format.hpp"

namespace lumband {

constexpr int console = 6;
// lumband_dos.out, the density of states: opened only when a run asks for it.
constexpr int dos_file = 22;

class Files {
 public:
  // console_capture: when given, console lines are appended there instead of
  // going to standard output (tests).
  explicit Files(std::string* console_capture = nullptr);
  // The files of a rank that writes nothing (MPI ranks other than 0): every
  // open, line, flush and close is taken and dropped, the console's and the
  // warnings on standard error as well.
  struct DiscardAll {};
  explicit Files(DiscardAll);
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Opens (creates or overwrites from the start) the file name as number unit.
  // Reopening an open unit under the same name changes nothing. A file that
  // cannot be created stops the run with a line naming it and the reason.
  void open(int unit, const std::string& name);
  void close(int unit);  // closing a closed unit does nothing
  bool is_open(int unit) const;

  // Writes complete lines (text ends in '\n'). A unit that was never opened is
  // created under its default name ("lumband_mapNN.out" for 15-19) on first use.
  void write(int unit, std::string_view text);
  void record(int unit, const Format& f, std::initializer_list<FmtValue> values) {
    write(unit, f.write(values));
  }
  // Hands every buffered line to the system; a write that fails stops the run.
  void flush();
  // The same for the stop funnel, which is already stopping: failures are ignored.
  void flush_all();
  void close_all();
  // True for the files of a rank that writes nothing.
  bool discards() const { return discard_; }

 private:
  struct Slot {
    std::FILE* fp = nullptr;
    std::string name;
  };
  static constexpr int nunits = 32;
  // The slot of a file number; a number outside 0 ... 31 (or the console's)
  // is a programming error, thrown as std::logic_error.
  Slot& slot(int unit);
  Slot slots_[nunits];
  std::string* capture_;
  bool discard_ = false;
};

}  // namespace lumband
