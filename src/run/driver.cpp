#include "run/driver.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dielectric/dielectric_matrix.hpp"
#include "dielectric/eta_hat.hpp"
#include "dielectric/pass_ahead.hpp"
#include "eigenproblem/band_loop.hpp"
#include "eigenproblem/decouple.hpp"
#include "lattice/lattice.hpp"
#include "lattice/planewave.hpp"
#include "linalg/blas_room.hpp"
#include "model/deck.hpp"
#include "model/interrupt.hpp"
#include "model/progress.hpp"
#include "model/run_pool.hpp"
#include "model/state.hpp"
#include "model/stop.hpp"
#include "model/threads.hpp"
#include "path/path.hpp"
#include "records/folder_lock.hpp"
#include "records/message_values.hpp"
#include "results/band_tables.hpp"
#include "results/derived.hpp"
#include "results/field_maps.hpp"
#include "results/gaps.hpp"
#include "results/setup_lines.hpp"

namespace lumband {

namespace {

const char* const deck_name = "lumband.dat";

// What the folder and the environment give the run: the deck, read and
// checked, and the number of threads.
struct Input {
  Deck deck;
  Length length;
  Eps eps;
  int threads = 0;
};

// Rank 0 alone reads the deck and holds the folder; every other rank takes
// the deck text of rank 0 and reads it the same way, each on the threads its
// own environment gives it. A missing deck, a mistyped thread count, a busy
// folder and a refused deck value all stop the run here, before any file.
Input take_input(Ranks& ranks, RunOptions& options, std::optional<FolderLock>& lock) {
  Input in;
  std::string deck_text;
  if (ranks.root()) {
    deck_text = load_deck_file(deck_name);
    in.threads = worker_threads();
    lock.emplace();
  }
  // Every rank runs rank 0's options on rank 0's deck.
  deck_text = ranks.share_deck(deck_text, options);
  if (!ranks.root()) in.threads = worker_threads();
  // Every rank reads the deck; rank 0 alone writes its warnings.
  read_deck(deck_text, deck_name, in.deck, in.length, in.eps,
            ranks.root() ? DeckWarnings(warn_on_stderr) : DeckWarnings());
  return in;
}

// The arrays of the run, sized by its deck.
std::unique_ptr<ModelState> model_state(const Input& in, const RunOptions& options) {
  auto st = std::make_unique<ModelState>(sizes_of(in.deck, options.rule));
  st->deck = in.deck;
  st->length = in.length;
  st->eps = in.eps;
  return st;
}

PlaneWaveList planewave_list(ModelState& st) {
  return {st.gx.data(),   st.gy.data(),    st.gmod.data(),  st.n1vec.data(), st.n2vec.data(),
          st.wksp.data(), st.iwksp.data(), st.nwksp.data(), maxg};
}

// Lattice and plane-wave set, once per run; neither depends on alength1.
void set_up_lattice(ModelState& st) {
  const Deck& d = st.deck;
  st.supercellperiod = supercell_period(d.jlattice, d.jbasis, st.length);
  setup_lattice(d.jlattice, st.length, st.dirlattice, st.reclattice);
  st.ng = generate_planewaves(st.reclattice, d.jlattice, d.jbasis, planewave_list(st));
  // Beyond the generated vectors the set would continue with zero vectors and
  // the dielectric matrix would have repeated rows.
  if (d.npw > st.ng)
    stop(" npw>ng: line 7 asks for " + value_text(d.npw) + " plane waves, this lattice has " + value_text(st.ng));
}

// The scan of line 12.
void check_scan(const Deck& d) {
  if (d.JLOOP == 0 && d.NVAR != 0)
    stop("no loop over VAR if JLOOP=0: line 12 asks for NVAR " + value_text(d.NVAR) + " without a scan, NVAR must be 0");
  // Band files are named for pass numbers up to 99 only.
  if (d.JLOOP == 1 && d.NVAR > 98)
    stop(" NVAR must not exceed 98 when JLOOP=1: line 12 asks for " + value_text(d.NVAR) + " steps, at most 98");
}

// Every refusal the deck alone decides, made before any output file is
// created, so that a refused deck leaves the folder as it was: the scan, the
// geometry (in a scan all but its alength1, which each pass checks), the
// path, the selected point, the normal rule's dielectric constants, the
// selected band, and the pairing of the plane waves of a mirror split.
void check_before_files(ModelState& st, Path& path) {
  const Deck& d = st.deck;
  check_scan(d);
  if (d.JLOOP == 1)
    check_cell(d.jlattice, d.jbasis, st.dirlattice, st.length);
  else
    check_geometry(d.jlattice, d.jbasis, st.length, st.eps, st.dirlattice);
  // The path holds no alength1: every pass has this one.
  setup_path(path, d.jlattice, d.jbasis, d.jpath, d.nk, st.length);
  // The selected point must lie on the path wherever it is used.
  if ((d.jeigenv == 1 || d.nkz != 0) && (d.iksel < 1 || d.iksel > path.nktot))
    stop(" iksel must be between 1 and nktot: line 8 asks for point " + value_text(d.iksel) + ", the path has " +
         value_text(path.nktot));
  if (st.normal_rule) check_normal_rule_eps(st.eps, d.jhomog);
  // Mirror splitting may keep fewer bands; the selected point checks again.
  if (d.jeigenv == 1) check_map_selection(d, d.nhamfull);
  // The split needs the mirror line of the path and every plane wave's image
  // in the set; the band loop makes the same basis again at its first point.
  if ((d.jparxy == 0 || d.jparxy == 1) && (d.jparkz == 0 || d.jparkz == 1)) {
    MirrorBasis basis;
    mirror_basis(d.npw, d.jlattice, d.jparxy, d.jparkz, path.mirror, st.gx.data(), st.gy.data(), basis,
                 st.matrix_view(), st.iarray.data());
  }
}

void open_output_files(Files& files) {
  files.open(2, "lumband.out");
  files.open(3, "lumband_gvec.out");
  files.open(7, "lumband_vl.out");
  files.open(9, "lumband_refrindex.out");
  files.open(28, "lumband_gapwidth.out");
  files.open(29, "lumband_gapedge.out");
  files.open(30, "lumband_offplane.out");
  files.open(31, "lumband_ll.out");
}

void close_output_files(Files& files) {
  files.close(2);
  files.close(3);
  files.close(7);
  files.close_all();
}

// The scan value of alength1 in pass iv (0 ... NVAR).
double scan_value(const Deck& d, int iv) {
  double step = 0.0;
  if (d.NVAR != 0) step = (d.VARMAX - d.VARMIN) / d.NVAR;
  return iv * step + d.VARMIN;
}

// The lengths and the frequency scale of a pass: a scan (JLOOP 1) puts its
// value in alength1, and the stripe supercell, whose period holds alength1,
// divides the deck's factor by the period of these lengths.
void set_pass_lengths(ModelState& st, const Input& in, int iv) {
  if (st.deck.JLOOP == 1) st.length.alength1 = scan_value(st.deck, iv);
  if (stripe_supercell(st.deck.jlattice, st.deck.jbasis)) {
    st.supercellperiod = supercell_period(st.deck.jlattice, st.deck.jbasis, st.length);
    st.deck.factor = in.deck.factor / st.supercellperiod;
  }
}

// Band file of scan pass p: lumbd001.out ... lumbd099.out.
std::string band_file_name(int p) {
  static const Format one("('lumbd00',i1,'.out')");
  static const Format two("('lumbd0',i2,'.out')");
  std::string name = (p <= 9 ? one : two).write({p});
  name.pop_back();  // the record's line end
  return name;
}

// The lines of the set-up, once the files are open. A scan of the stripe
// supercell names each pass's period with the pass instead, and its gap files
// are headed by the frequency scale of the first pass.
void write_set_up(Files& files, ModelState& st, const Input& in) {
  const Deck& d = st.deck;
  set_pass_lengths(st, in, 0);
  if (st.normal_rule) write_normal_rule(files);
  if (stripe_supercell(d.jlattice, d.jbasis) && d.JLOOP != 1) write_supercell_period(files, st.supercellperiod);
  write_listing(files, d.npw, planewave_list(st));
  if (d.JLOOP == 1) write_gap_header(files, st);
}

// A scan pass: its console lines and its own band file.
void start_scan_pass(Files& files, const ModelState& st, int iv) {
  write_scan_pass_start(files);
  const std::string name = band_file_name(iv + 1);
  files.close(2);
  write_scan_band_file(files, name);
  files.open(2, name);
  if (stripe_supercell(st.deck.jlattice, st.deck.jbasis)) write_supercell_period(files, st.supercellperiod);
}

// What lives from pass to pass: the path, the band loop's scratch, the next
// pass's matrices of a scan.
struct Passes {
  Passes(Files& f, ModelState& s, const Input& i, RunPool& p, Ranks& r)
      : files(f), st(s), in(i), pool(p), ranks(r), scratch(std::make_unique<BandScratch>(&p)),
        dielectric_work(static_cast<std::size_t>(i.deck.npw)) {
    if (i.deck.JLOOP == 1 && i.deck.NVAR > 0) ahead = std::make_unique<PassAhead>(i.deck.npw, s.ft_ld);
  }
  Files& files;
  ModelState& st;
  const Input& in;
  RunPool& pool;
  Ranks& ranks;
  std::unique_ptr<Path> path = std::make_unique<Path>();
  std::unique_ptr<BandScratch> scratch;
  std::vector<double> dielectric_work;  // work vector of the condition estimate
  std::unique_ptr<PassAhead> ahead;     // a scan makes each pass's matrices beside the pass before
  double neff = 0.0;
};

// Dielectric matrix and its inverse of the pass, then, under the
// normal-vector rule, the in-plane operator from the inverse and the normal
// field of this pass's geometry.
void dielectric_stage(Passes& p) {
  Files& files = p.files;
  ModelState& st = p.st;
  const Deck& d = st.deck;
  if (p.ahead && p.ahead->ready()) {
    // Made while the points of the pass before were solved.
    p.ahead->take(st);
    write_filling_fraction(files, st.eps.ffrac);
    write_inversion_start(files);
    p.ahead->rethrow_inversion_stop();
  } else {
    // (the stage takes the plane-wave components from their first element on)
    fill_dielectric_matrix(d.jlattice, d.jbasis, d.npw, d.jhomog, st.length, st.eps, st.dirlattice,
                           st.gx.data() + 1, st.gy.data() + 1, st.ft.data(), st.ft_ld, &p.pool);
    write_filling_fraction(files, st.eps.ffrac);
    write_inversion_start(files);
    invert_dielectric_matrix(d.npw, st.ft.data(), st.ftinv.data(), st.ft_ld, p.dielectric_work.data(), &p.pool);
  }
  write_inversion_end(files);
  check_interrupt();
  if (st.normal_rule) {
    const RuleGeometry geo{d.jlattice, d.jbasis, d.npw, d.jhomog, st.length, st.eps, st.dirlattice,
                           st.reclattice, st.gx.data(), st.gy.data(), st.n1vec.data(), st.n2vec.data(), &p.pool};
    form_eta_hat(geo, normal_field_of(d.jlattice, d.jbasis, st.length, st.eps), st.ftinv.data(), st.ft_ld,
                 st.rule_work.data(), st.etaxx.data(), st.etaxy.data(), st.etayy.data());
    check_interrupt();
  }
}

// The bands of every kz value of the pass and their tables; returns nbands
// of the last kz value.
int band_stage(Passes& p, int iv) {
  ModelState& st = p.st;
  const Deck& d = st.deck;
  const Path& path = *p.path;
  int nbands = d.nhamfull < maxbands ? d.nhamfull : maxbands;
  double dkz = 0.0;
  if (d.nkz != 0) dkz = (d.kzmax - d.kzmin) / d.nkz;
  for (int ikz = 0; ikz <= d.nkz; ++ikz) st.kzval[ikz] = ikz * dkz + d.kzmin;
  // The points of every kz value go to the pool at once; the records of
  // each kz value are written when its points are in.
  BandSweep sweep(st, path, *p.scratch, p.ranks);
  // While the pool solves them, the calling thread makes the matrices of the
  // next pass of a scan, from that pass's lengths.
  if (p.ahead && iv < d.NVAR) {
    Length next = st.length;
    next.alength1 = scan_value(d, iv + 1);
    p.ahead->prepare(d.jlattice, d.jbasis, d.npw, d.jhomog, next, st.eps, st.dirlattice, st.gx.data() + 1,
                     st.gy.data() + 1);
  }
  for (int ikz = 0; ikz <= d.nkz; ++ikz) {
    const int nham = sweep.emit_kz(ikz, p.files);
    nbands = write_band_tables(p.files, st, path, nham);
    write_refrindex(p.files, st, st.kzval[ikz], p.neff);
    for (int ib = 1; ib <= nbands; ++ib)
      for (int ik = 1; ik <= path.nktot; ++ik) st.band_store(ik, ib, ikz) = st.band(ik, ib);
  }
  return nbands;
}

// Derived outputs and gaps of the pass; the off-plane and light-line files
// stay open, so every pass of a scan keeps its records there.
void pass_outputs(Passes& p, int nbands) {
  Files& files = p.files;
  const Deck& d = p.st.deck;
  const Path& path = *p.path;
  reopen_vertical_lines(files);
  write_tick_line(files, path, d.nk);
  write_vertical_lines(files, path, d.nk);
  if (d.nkz != 0) write_offplane(files, p.st, d.nkz, d.iksel);
  write_gaps(files, p.st, path.nktot, nbands);
  // What a pass wrote reaches the files now: a run killed in a later pass
  // keeps the gap records of this one.
  files.flush();
}

void run_pass(Passes& p, int iv) {
  ModelState& st = p.st;
  const Deck& d = st.deck;
  check_interrupt();
  progress_pass(iv + 1, d.NVAR + 1);
  set_pass_lengths(st, p.in, iv);
  if (d.JLOOP == 1) start_scan_pass(p.files, st, iv);
  dielectric_stage(p);
  setup_path(*p.path, d.jlattice, d.jbasis, d.jpath, d.nk, st.length);
  st.size_band_store(p.path->nktot);
  p.scratch->path_changed();
  pass_outputs(p, band_stage(p, iv));
}

}  // namespace

void run(Files& files, RunOptions options, Ranks& ranks) {
  std::optional<FolderLock> lock;
  const Input in = take_input(ranks, options, lock);
  start_blas();
  // The one pool of the run: every parallel stage runs on its threads.
  RunPool pool(in.threads);
  const std::unique_ptr<ModelState> state = model_state(in, options);
  ModelState& st = *state;
  Passes passes(files, st, in, pool, ranks);
  set_up_lattice(st);
  check_before_files(st, *passes.path);
  open_output_files(files);
  write_set_up(files, st, in);
  for (int iv = 0; iv <= in.deck.NVAR; ++iv) run_pass(passes, iv);
  close_output_files(files);
}

}  // namespace lumband
