#include "run/driver.hpp"

#include <complex>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dielectric/deck_geometry.hpp"
#include "dielectric/dielectric_matrix.hpp"
#include "dielectric/eta_hat.hpp"
#include "dielectric/pass_ahead.hpp"
#include "dielectric/shapes_geometry.hpp"
#include "eigenproblem/band_loop.hpp"
#include "eigenproblem/crossings.hpp"
#include "eigenproblem/decouple.hpp"
#include "eigenproblem/grid_sweep.hpp"
#include "eigenproblem/triangle_dos.hpp"
#include "lattice/lattice.hpp"
#include "lattice/planewave.hpp"
#include "linalg/blas_room.hpp"
#include "model/cell_file.hpp"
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
#include "results/crossing_tables.hpp"
#include "results/derived.hpp"
#include "results/eps_map.hpp"
#include "results/dos_records.hpp"
#include "results/field_maps.hpp"
#include "results/gaps.hpp"
#include "results/group_velocity_tables.hpp"
#include "results/json_file.hpp"
#include "results/setup_lines.hpp"
#include "run/cell_plan.hpp"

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
  // Under --cell: the cell file, read and checked, with the lattice vectors
  // the run uses (the deck's own where it recognises them).
  std::optional<Cell> cell;
};

// Rank 0 alone reads the deck and holds the folder; every other rank takes
// the deck text of rank 0 and reads it the same way, each on the threads its
// own environment gives it. A missing deck, a mistyped thread count, a busy
// folder and a refused deck value all stop the run here, before any file.
Input take_input(Ranks& ranks, RunOptions& options, std::optional<FolderLock>& lock) {
  Input in;
  InputTexts texts;
  if (ranks.root()) {
    texts.deck = load_deck_file(deck_name);
    if (options.cell_run()) texts.cell = load_cell_file(options.cell);
    in.threads = worker_threads();
    lock.emplace();
  }
  // Every rank runs rank 0's options on rank 0's deck and cell file.
  texts = ranks.share_deck(texts, options);
  if (!ranks.root()) in.threads = worker_threads();
  // Every rank reads the deck; rank 0 alone writes its warnings.
  // (a cell file's supercells take larger limits than the deck's geometries)
  read_deck(texts.deck, deck_name, in.deck, in.length, in.eps,
            ranks.root() ? DeckWarnings(warn_on_stderr) : DeckWarnings(), limits_of(options));
  if (options.cell_run()) in.cell = read_cell(texts.cell, options.cell);
  return in;
}

// The arrays of the run, sized by its deck.
// pair_factor 2: the matrices in the real form of complex ones, twice the order.
std::unique_ptr<ModelState> model_state(const Input& in, const RunOptions& options, int pair_factor) {
  // The real form doubles the orders the deck's limits were checked for.
  const PlaneWaveLimits limits = limits_of(options);
  if (pair_factor == 2 && (2 * in.deck.npw > limits.maxpw || 2 * in.deck.nhamfull > limits.maxham))
    stop(" npw>maxpw for a cell without a centre of inversion: line 7 asks for " + value_text(in.deck.npw) +
         " plane waves, such a cell is solved at twice the order and takes at most " +
         value_text((in.deck.nhamfull > in.deck.npw ? limits.maxham / 2 : limits.maxpw) / 2));
  Deck deck = in.deck;
  deck.npw *= pair_factor;
  deck.nhamfull *= pair_factor;
  auto st = std::make_unique<ModelState>(sizes_of(deck, options.rule));
  st->deck = deck;
  st->pair_factor = pair_factor;
  st->length = in.length;
  st->eps = in.eps;
  st->cell_run = in.cell.has_value();
  if (options.group_velocity) st->size_group_velocities();
  return st;
}

// The basis code the lattice, the plane waves and the path are set up
// with: a cell file's geometry is none of the deck's, and jbasis 1 is the
// one that asks for nothing special of them (the stripes, jbasis 98 and 99,
// would cut the plane waves to one dimension).
int setup_basis(const ModelState& st) { return st.cell_run ? 1 : st.deck.jbasis; }

PlaneWaveList planewave_list(ModelState& st) {
  return {st.gx.data(),   st.gy.data(),    st.gmod.data(),  st.n1vec.data(), st.n2vec.data(),
          st.wksp.data(), st.iwksp.data(), st.nwksp.data(), maxg};
}

// Lattice and plane-wave set, once per run; neither depends on alength1.
void set_up_lattice(ModelState& st, const std::optional<Cell>& cell, const CellPlan& plan,
                    std::optional<CellSetup>& setup) {
  const Deck& d = st.deck;
  if (cell) {
    setup = set_up_cell_lattice(st, *cell, plan);
  } else {
    st.supercellperiod = supercell_period(d.jlattice, d.jbasis, st.length);
    setup_lattice(d.jlattice, st.length, st.dirlattice, st.reclattice);
  }
  st.ng = generate_planewaves(st.reclattice, d.jlattice, setup_basis(st), planewave_list(st));
  // Beyond the generated vectors the set would continue with zero vectors and
  // the dielectric matrix would have repeated rows.
  const int npw = d.npw / st.pair_factor;
  if (npw > st.ng)
    stop(" npw>ng: line 7 asks for " + value_text(npw) + " plane waves, this lattice has " + value_text(st.ng));
}

// The geometry of scan pass iv with these lengths, its filling fraction
// stored in eps.ffrac: the deck's (jlattice, jbasis), or the cell file's
// shapes with the scanned number at its value of the pass.
std::unique_ptr<Geometry> pass_geometry(const ModelState& st, const std::optional<CellSetup>& cell,
                                        const Length& length, Eps& eps, int iv) {
  const Deck& d = st.deck;
  if (!cell) return std::make_unique<DeckGeometry>(d.jlattice, d.jbasis, length, eps, st.dirlattice);
  const Cell drawn = d.JLOOP == 1 ? with_scan_value(cell->cell, scan_value(d, iv)) : cell->cell;
  const Vec2 c = cell->centres[static_cast<std::size_t>(iv)];
  auto g = std::make_unique<ShapesGeometry>(moved_cell(drawn, {-c[0], -c[1]}));
  eps.ffrac = g->filling_fraction();
  return g;
}

// The path of every pass: the cell file's corners, or the deck's jpath.
void make_path(Path& path, const ModelState& st, const std::optional<CellSetup>& cell) {
  const Deck& d = st.deck;
  if (cell && !cell->corners.empty()) {
    setup_path(path, cell->corners, d.nk);
    return;
  }
  if (cell) check_path_given(cell->cell);
  setup_path(path, d.jlattice, setup_basis(st), d.jpath, d.nk, st.length);
}

// Every refusal the deck and the cell file alone decide, made before any
// output file is created, so that a refused input leaves the folder as it
// was: the scan, the geometry (of a deck scan all but its alength1, which
// each pass checks; of a cell file every pass), the path, the selected
// point, the normal rule's dielectric constants, the selected band, and the
// pairing of the plane waves of a mirror split.
void check_before_files(ModelState& st, Path& path, const std::optional<CellSetup>& cell) {
  const Deck& d = st.deck;
  if (!cell) check_scan(d);
  std::vector<std::unique_ptr<Geometry>> cells;
  if (cell) {
    check_cell_scan(d, cell->cell);
    check_real_form(st, cell->cell);
    // Each pass's cell is read again with its scanned value, and checked.
    for (int iv = 0; iv <= (d.JLOOP == 1 ? d.NVAR : 0); ++iv) {
      Eps scratch = st.eps;
      cells.push_back(pass_geometry(st, cell, st.length, scratch, iv));
    }
  } else if (d.JLOOP == 1) {
    check_cell(d.jlattice, d.jbasis, st.dirlattice, st.length);
  } else {
    check_geometry(d.jlattice, d.jbasis, st.length, st.eps, st.dirlattice);
  }
  // The path holds no alength1: every pass has this one.
  make_path(path, st, cell);
  // The selected point must lie on the path wherever it is used.
  if ((d.jeigenv == 1 || d.nkz != 0) && (d.iksel < 1 || d.iksel > path.nktot))
    stop(" iksel must be between 1 and nktot: line 8 asks for point " + value_text(d.iksel) + ", the path has " +
         value_text(path.nktot));
  if (st.normal_rule && !cell) check_normal_rule_eps(st.eps, d.jhomog);
  // Mirror splitting may keep fewer bands; the selected point checks again.
  if (d.jeigenv == 1) check_map_selection(d, d.nhamfull / st.pair_factor);
  // The split needs the mirror line of the path and every plane wave's image
  // in the set; the band loop makes the same basis again at its first point.
  if ((d.jparxy == 0 || d.jparxy == 1) && (d.jparkz == 0 || d.jparkz == 1)) {
    MirrorBasis basis;
    mirror_basis(d.npw, cell ? any_lattice : d.jlattice, d.jparxy, d.jparkz, path.mirror, st.gx.data(),
                 st.gy.data(), basis, st.matrix_view(), st.iarray.data());
    for (const auto& g : cells) check_cell_mirror(st, *g, cell->cell, path.mirror);
  }
}

void open_output_files(Files& files, bool group_velocity) {
  if (group_velocity) files.open(vg_file, "lumband_vg.out");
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

// The lengths and the frequency scale of a pass: a scan (JLOOP 1) puts its
// value in alength1, and the stripe supercell, whose period holds alength1,
// divides the deck's factor by the period of these lengths.
void set_pass_lengths(ModelState& st, const Input& in, int iv) {
  if (st.deck.JLOOP == 1) st.length.alength1 = scan_value(st.deck, iv);
  if (stripe_supercell(st.deck.jlattice, setup_basis(st))) {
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

// The real form's plane-wave list: entries npw + 1 ... 2 npw repeat 1 ... npw
// (after the listing, which shows the set as generated).
void repeat_plane_waves(ModelState& st) {
  const int n = st.deck.npw / 2;
  for (int i = 1; i <= n; ++i) {
    st.gx[n + i] = st.gx[i];
    st.gy[n + i] = st.gy[i];
    st.gmod[n + i] = st.gmod[i];
    st.n1vec[n + i] = st.n1vec[i];
    st.n2vec[n + i] = st.n2vec[i];
  }
}

// The lines of the set-up, once the files are open. A scan of the stripe
// supercell names each pass's period with the pass instead, and its gap files
// are headed by the frequency scale of the first pass.
void write_set_up(Files& files, ModelState& st, const Input& in) {
  const Deck& d = st.deck;
  set_pass_lengths(st, in, 0);
  if (st.normal_rule) write_normal_rule(files);
  if (stripe_supercell(d.jlattice, setup_basis(st)) && d.JLOOP != 1) write_supercell_period(files, st.supercellperiod);
  write_listing(files, d.npw / st.pair_factor, planewave_list(st));
  if (st.pair_factor == 2) repeat_plane_waves(st);
  if (d.JLOOP == 1) write_gap_header(files, st);
}

// A scan pass: its console lines and its own band file.
void start_scan_pass(Files& files, const ModelState& st, int iv) {
  write_scan_pass_start(files);
  const std::string name = band_file_name(iv + 1);
  files.close(2);
  write_scan_band_file(files, name);
  files.open(2, name);
  if (stripe_supercell(st.deck.jlattice, setup_basis(st))) write_supercell_period(files, st.supercellperiod);
}

// What lives from pass to pass: the path, the band loop's scratch, the next
// pass's matrices of a scan.
struct Passes {
  Passes(Files& f, ModelState& s, const Input& i, RunPool& p, Ranks& r)
      : files(f), st(s), in(i), pool(p), ranks(r), scratch(std::make_unique<BandScratch>(&p)),
        dielectric_work(static_cast<std::size_t>(s.deck.npw)) {
    if (i.deck.JLOOP == 1 && i.deck.NVAR > 0) ahead = std::make_unique<PassAhead>(s.deck.npw, s.ft_ld);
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
  std::optional<CellSetup> cell;        // under --cell
  std::unique_ptr<Geometry> geometry;   // of the pass
  int dos_grid = 0;                     // N of --dos, 0 without it
  double at_frequency = 0.0;            // F of --at-frequency, 0 without it
  bool eps_map = false;                 // --eps-map
  std::unique_ptr<JsonFile> json;       // under --json, on rank 0
};

// Dielectric matrix and its inverse of the pass, then, under the
// normal-vector rule, the in-plane operator from the inverse and the normal
// field of this pass's geometry.
void dielectric_stage(Passes& p, int iv) {
  Files& files = p.files;
  ModelState& st = p.st;
  const Deck& d = st.deck;
  if (p.ahead && p.ahead->ready()) {
    // Made while the points of the pass before were solved.
    p.geometry = p.ahead->take(st);
    write_filling_fraction(files, st.eps.ffrac);
    write_inversion_start(files);
    p.ahead->rethrow_inversion_stop();
  } else {
    p.geometry = pass_geometry(st, p.cell, st.length, st.eps, iv);
    // (the stage takes the plane-wave components from their first element on)
    if (st.pair_factor == 2)
      fill_dielectric_matrix_real_form(*p.geometry, d.npw / 2, d.jhomog, st.n1vec.data(), st.n2vec.data(),
                                       st.reclattice, st.ft.data(), st.ft_ld, &p.pool);
    else
      fill_dielectric_matrix(*p.geometry, d.npw, d.jhomog, st.gx.data() + 1, st.gy.data() + 1, st.n1vec.data(),
                             st.n2vec.data(), st.reclattice, st.ft.data(), st.ft_ld, &p.pool);
    write_filling_fraction(files, st.eps.ffrac);
    write_inversion_start(files);
    invert_dielectric_matrix(d.npw, st.ft.data(), st.ftinv.data(), st.ft_ld, p.dielectric_work.data(), &p.pool);
  }
  write_inversion_end(files);
  check_interrupt();
  if (st.normal_rule) {
    const RuleGeometry geo{d.jlattice,      d.jbasis,      d.npw,           d.jhomog,        st.length,
                           st.eps,          st.dirlattice, st.reclattice,   st.gx.data(),    st.gy.data(),
                           st.n1vec.data(), st.n2vec.data(), &p.pool,       p.geometry.get(),
                           st.pair_factor == 2};
    form_eta_hat(geo, p.geometry->normal_field(), st.ftinv.data(), st.ft_ld, st.rule_work.data(), st.etaxx.data(),
                 st.etaxy.data(), st.etayy.data());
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
    p.ahead->prepare([&](Eps& eps) { return pass_geometry(st, p.cell, next, eps, iv + 1); }, d.npw, d.jhomog,
                     st.eps, st.gx.data() + 1, st.gy.data() + 1, st.n1vec.data(), st.n2vec.data(), st.reclattice,
                     st.pair_factor == 2);
  }
  for (int ikz = 0; ikz <= d.nkz; ++ikz) {
    const int nham = sweep.emit_kz(ikz, p.files);
    nbands = write_band_tables(p.files, st, path, nham);
    if (st.group_velocity) write_group_velocity_tables(p.files, st, path, nham);
    write_refrindex(p.files, st, st.kzval[ikz], p.neff);
    if (p.json) {
      p.json->add_kz(st, path, ikz, nbands, nham, p.neff, p.scratch->take_field_maps());
      if (st.group_velocity)
        for (int ib = 1; ib <= nbands; ++ib)
          for (int ik = 1; ik <= path.nktot; ++ik) {
            const double v[2] = {st.vg_x(ik, ib), st.vg_y(ik, ib)};
            p.json->add_group_velocity(ikz, ib, ik, v);
          }
    }
    for (int ib = 1; ib <= nbands; ++ib)
      for (int ik = 1; ik <= path.nktot; ++ik) st.band_store(ik, ib, ikz) = st.band(ik, ib);
  }
  return nbands;
}

// The density of states of the pass at every kz value, from its bands on
// the N x N grid of the whole zone (the mirror split of the path aside:
// every mode of the polarisation counts).
void dos_stage(Passes& p, int iv) {
  if (p.dos_grid == 0) return;
  const ModelState& st = p.st;
  const RecLattice& r = st.reclattice;
  GridSweep grid(st, p.dos_grid, &p.pool);
  const double df = dos_bin_width(r, st.deck.factor, p.dos_grid);
  std::vector<double> density;
  double complete_below = 0.0;
  for (int ikz = 0; ikz <= st.deck.nkz; ++ikz) {
    const double kz = st.kzval[ikz];
    // Only the coupled problem depends on kz: the others' grid is solved once.
    if (ikz == 0 || st.deck.jparxy == -1) {
      TriangleDos dos(p.dos_grid, grid.nbands(), df, cut_along_b1_plus_b2(r.b1x, r.b1y, r.b2x, r.b2y));
      grid.run(kz, [&](int i, const double* row, const int* ierr) {
        for (int j = 0; j < p.dos_grid; ++j)
          if (ierr[j] != 0) warn_grid_point(p.files, i, j, kz, ierr[j]);
        dos.add_row(row);
      });
      density = dos.density();
      complete_below = dos.complete_below();
    }
    write_dos_block(p.files, {iv + 1, kz, p.dos_grid, grid.nbands(), df, complete_below, &density});
    if (p.json) {
      std::vector<double> middle(density.size());
      for (std::size_t k = 0; k < middle.size(); ++k) middle[k] = (static_cast<double>(k) + 0.5) * df;
      p.json->set_dos(ikz, middle, density);
    }
  }
}

// --eps-map: the pass's eps(r) from its coefficients at the plane waves.
void eps_map_stage(Passes& p) {
  const ModelState& st = p.st;
  std::vector<std::complex<double>> coef(static_cast<std::size_t>(st.deck.npw / st.pair_factor));
  for (std::size_t j = 0; j < coef.size(); ++j) coef[j] = p.geometry->complex_coefficient(st.gx[j + 1], st.gy[j + 1]);
  write_eps_map(p.files, st, coef);
}

// The crossings of --at-frequency on the path of the pass, at every kz
// value. Every rank finds them (rank 0 alone writes), so that the ranks go
// on to the next pass together.
void crossing_stage(Passes& p) {
  if (p.at_frequency <= 0.0) return;
  ModelState& st = p.st;
  const Path& path = *p.path;
  PointSolver solver(st, path.mirror);
  const Direction t = path_direction(path, path.nktot);
  for (int ikz = 0; ikz <= st.deck.nkz; ++ikz) {
    const std::vector<Crossing> found = crossings_at(st, path, ikz, p.at_frequency, solver);
    write_crossing_table(p.files, st, p.at_frequency, st.kzval[ikz], t, found);
    if (!p.json) continue;
    std::vector<JsonFile::CrossingValues> values;
    for (const Crossing& c : found)
      values.push_back({c.band, c.kx, c.ky, effective_index(c, p.at_frequency, st.deck.factor),
                        group_index(c.vx, c.vy, t)});
    p.json->set_crossings(ikz, p.at_frequency, values);
  }
}

// --at-frequency follows one band along one straight segment: a path of
// several has corners where a crossing's direction and index change.
void check_at_frequency(const Path& path, double F) {
  if (F > 0.0 && path.segments != 1)
    stop(" --at-frequency needs a path of one segment: this path has " + value_text(path.segments) +
         " (jpath 21 or 13, or a [path] of two corners)");
}

// What --dos refuses, with the deck: a grid of the zone needs plane waves
// along both reciprocal vectors, and bins of frequency a positive scale.
void check_dos(const ModelState& st, int dos_grid) {
  if (dos_grid == 0) return;
  const Deck& d = st.deck;
  if (!st.cell_run && ((d.jlattice == 1 && d.jbasis == 98) || d.jbasis == 99))
    stop(" --dos needs plane waves in two dimensions: the stripes of jbasis " + value_text(d.jbasis) +
         " (lumband.dat line 2) have them along one");
  if (!(d.factor > 0))
    stop(" --dos needs a positive factor: lumband.dat line 9 has " + value_text(d.factor));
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

// The JSON file is renamed over FILE: a FILE that is the deck, the cell
// file or one of the text files of the run would lose that file. (Only the
// files of this folder are the run's; a name elsewhere is the user's to give.)
void check_json_name(const RunOptions& options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path json = fs::weakly_canonical(options.json, ec);
  if (ec) return;  // the check of the file's folder names the reason
  const std::string name = json.filename().string();
  const bool here = json.parent_path() == fs::weakly_canonical(fs::current_path(ec), ec);
  const bool record = name.ends_with(".out") && (name.starts_with("lumband") || name.starts_with("lumbd"));
  const bool cell = options.cell_run() && json == fs::weakly_canonical(options.cell, ec);
  if ((here && (name == deck_name || record)) || cell)
    stop(" the JSON file would replace a file of the run: " + options.json + " is its " +
         (cell ? "cell file" : name == deck_name ? "deck" : "output file " + name));
}

// The JSON file's header, once the lattice and the plane waves are set up.
void start_json(Passes& p, const RunOptions& options) {
  if (options.json.empty() || !p.ranks.root()) return;
  check_json_name(options);
  p.json = std::make_unique<JsonFile>(options.json);
  p.scratch->keep_field_maps();
  const Input& in = p.in;
  p.json->set_up({&in.deck, &in.length, &in.eps, options.rule, in.cell ? &*in.cell : nullptr}, p.st);
}

void begin_json_pass(Passes& p, int iv) {
  const ModelState& st = p.st;
  const Deck& d = st.deck;
  std::optional<double> value;
  if (d.JLOOP == 1) value = scan_value(d, iv);
  const std::vector<PathCorner> none;
  const std::vector<PathCorner>& cell_path = p.cell && !p.cell->corners.empty() ? p.cell->cell.path : none;
  p.json->begin_pass(st, *p.path, iv, value, d.JLOOP == 1 ? band_file_name(iv + 1) : "lumband.out",
                     path_corner_marks(d.jlattice, setup_basis(st), d.jpath, d.nk, cell_path));
}

void run_pass(Passes& p, int iv) {
  ModelState& st = p.st;
  const Deck& d = st.deck;
  check_interrupt();
  progress_pass(iv + 1, d.NVAR + 1);
  set_pass_lengths(st, p.in, iv);
  if (d.JLOOP == 1) start_scan_pass(p.files, st, iv);
  if (p.cell) st.map_origin = p.cell->centres[static_cast<std::size_t>(iv)];
  dielectric_stage(p, iv);
  if (p.eps_map) eps_map_stage(p);
  make_path(*p.path, st, p.cell);
  st.size_band_store(p.path->nktot);
  p.scratch->path_changed();
  if (p.json) begin_json_pass(p, iv);
  const int nbands = band_stage(p, iv);
  crossing_stage(p);
  dos_stage(p, iv);
  pass_outputs(p, nbands);
  // Every pass but the last reaches the JSON file as it ends; the last one
  // with the end of the run.
  if (p.json && iv < d.NVAR) p.json->write(false);
}

}  // namespace

void run(Files& files, RunOptions options, Ranks& ranks) {
  std::optional<FolderLock> lock;
  const Input in = take_input(ranks, options, lock);
  start_blas();
  // The one pool of the run: every parallel stage runs on its threads.
  RunPool pool(in.threads);
  const CellPlan plan = plan_cell(in.deck, in.cell);
  const std::unique_ptr<ModelState> state = model_state(in, options, plan.pair_factor);
  ModelState& st = *state;
  Passes passes(files, st, in, pool, ranks);
  set_up_lattice(st, in.cell, plan, passes.cell);
  check_before_files(st, *passes.path, passes.cell);
  check_dos(st, options.dos);
  passes.dos_grid = options.dos;
  check_at_frequency(*passes.path, options.at_frequency);
  passes.at_frequency = options.at_frequency;
  passes.eps_map = options.eps_map;
  start_json(passes, options);
  if (passes.json) passes.json->check_writable();
  open_output_files(files, st.group_velocity);
  if (options.dos > 0) files.open(dos_file, "lumband_dos.out");
  if (options.at_frequency > 0.0) files.open(kf_file, "lumband_kf.out");
  if (options.eps_map) files.open(eps_file, "lumband_eps.out");
  write_set_up(files, st, in);
  for (int iv = 0; iv <= in.deck.NVAR; ++iv) run_pass(passes, iv);
  close_output_files(files);
  if (passes.json) passes.json->write(true);
}

}  // namespace lumband
