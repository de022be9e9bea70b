#pragma once
// The run's machine-readable file (lumband --json=FILE): the deck as read,
// the lattice, and per scan pass and kz value everything the text files hold
// (path, bands, gaps, light line, effective index, field maps), in full
// precision and with names. Rank 0 keeps it in memory and writes it whole,
// to FILE.tmp beside FILE and then renamed over it, after every pass but the
// last ("complete": false) and at the end of the run ("complete": true): a
// reader sees an old file or a new one, never half of one, and a run stopped
// in a later pass leaves the passes it finished.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/cell.hpp"
#include "model/deck.hpp"
#include "model/options.hpp"
#include "model/state.hpp"
#include "path/path.hpp"
#include "results/field_maps.hpp"

namespace lumband {

// A corner of the path as the file names it: its label (jpath's letters, or
// the label the cell file gives it) and its point, 1-based.
struct CornerMark {
  std::string label;
  int index = 0;
};

// The corners of the deck's path jpath of the lattice jlattice with the
// basis code the path is set up with, or of a cell file's [path] (labels
// non-empty), sampled with nk steps per segment.
std::vector<CornerMark> path_corner_marks(int jlattice, int basis, int jpath, int nk,
                                          const std::vector<PathCorner>& cell_path);

// What the run was given, once: the deck as read (before a pass changes a
// length or the frequency scale), the options and the cell file.
struct JsonRunInput {
  const Deck* deck = nullptr;
  const Length* length = nullptr;
  const Eps* eps = nullptr;
  FourierRule rule = FourierRule::inverse;
  const Cell* cell = nullptr;  // the file as read, or null without --cell
};

class JsonFile {
 public:
  explicit JsonFile(std::string name);
  ~JsonFile();
  JsonFile(const JsonFile&) = delete;
  JsonFile& operator=(const JsonFile&) = delete;

  const std::string& name() const { return name_; }

  // The file can be made where it is named (its folder exists and takes a
  // file, and FILE is no folder): checked before the run's other files, and
  // leaves nothing behind. Stops with " cannot create file NAME: reason".
  void check_writable() const;

  // The run's header, once the lattice and the plane waves are set up.
  void set_up(const JsonRunInput& in, const ModelState& st);

  // A pass (0-based iv) with its path, after its dielectric stage: the
  // lengths, the frequency scale and the filling fraction of the pass.
  // scan_value: the scanned number (JLOOP 1), or none.
  void begin_pass(const ModelState& st, const Path& path, int iv, std::optional<double> scan_value,
                  const std::string& band_file, const std::vector<CornerMark>& corners);

  // The bands 1 ... nbands of kz value ikz as the state's band rows hold them
  // now, with the order nham of its last point, the effective index as its
  // record has it and the field maps of the selected point (none: empty x).
  void add_kz(const ModelState& st, const Path& path, int ikz, int nbands, int nham, double neff,
              const FieldMapValues& maps);

  // For the writers of derived results, after add_kz of the same kz value:
  // the group velocity of band ib (1-based) at path point ik (1-based), its
  // components in units of c; and the density of states of kz value ikz, one
  // value per frequency (frequencies in the units of the bands).
  void add_group_velocity(int ikz, int ib, int ik, std::span<const double> components);
  void set_dos(int ikz, std::span<const double> frequency, std::span<const double> density);
  // The crossings of --at-frequency=F at kz value ikz: band, k_x, k_y
  // (radians per a), effective index and group index of each.
  struct CrossingValues {
    int band;
    double kx, ky, effective_index, group_index;
  };
  void set_crossings(int ikz, double F, std::span<const CrossingValues> crossings);

  // Writes the whole file as it stands (FILE.tmp, then renamed to FILE).
  // Stops with " cannot write file NAME: reason".
  void write(bool complete);

 private:
  struct Tree;
  std::string name_;
  std::unique_ptr<Tree> tree_;
};

}  // namespace lumband
