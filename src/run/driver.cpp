#include "run/driver.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "dielectric/dielectric_matrix.hpp"
#include "dielectric/eta_hat.hpp"
#include "dielectric/pass_ahead.hpp"
#include "eigenproblem/band_loop.hpp"
#include "lattice/lattice.hpp"
#include "linalg/blas_room.hpp"
#include "lattice/planewave.hpp"
#include "records/folder_lock.hpp"
#include "results/band_tables.hpp"
#include "results/derived.hpp"
#include "results/gaps.hpp"
#include "results/setup_lines.hpp"
#include "path/path.hpp"
#include "model/interrupt.hpp"
#include "model/progress.hpp"
#include "model/state.hpp"
#include "model/stop.hpp"
#include "model/run_pool.hpp"
#include "model/threads.hpp"

namespace lumband {

namespace {

const char* const deck_name = "lumband.dat";

// Band file of scan pass p: lumbd001.out ... lumbd099.out.
std::string band_file_name(int p) {
  static const Format one("('lumbd00',i1,'.out')");
  static const Format two("('lumbd0',i2,'.out')");
  std::string name = (p <= 9 ? one : two).write({p});
  name.pop_back();  // the record's line end
  return name;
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

PlaneWaveList planewave_list(ModelState& st) {
  return {st.gx.data(),   st.gy.data(),    st.gmod.data(),  st.n1vec.data(), st.n2vec.data(),
          st.wksp.data(), st.iwksp.data(), st.nwksp.data(), maxg};
}

}  // namespace

void run(Files& files, RunOptions options, Ranks& ranks) {
  // Rank 0 alone reads the deck and holds the folder. The deck must exist
  // before anything is created; a thread count the user mistyped is refused
  // before any file is created.
  std::string deck_text;
  int threads = 0;
  std::optional<FolderLock> lock;
  if (ranks.root()) {
    deck_text = load_deck_file(deck_name);
    threads = worker_threads();
    lock.emplace();
  }
  // From here on every rank runs the same stages on the same text, with rank
  // 0's options, each on the threads its own environment gives it.
  deck_text = ranks.share_deck(deck_text, options);
  if (!ranks.root()) threads = worker_threads();
  start_blas();
  // The one pool of the run: every parallel stage runs on its threads.
  RunPool pool(threads);
  open_output_files(files);

  // The arrays of the run are sized by the deck, once it is read and checked.
  Deck deck;
  Length length;
  Eps eps;
  read_deck(deck_text, deck_name, deck, length, eps);
  auto state = std::make_unique<ModelState>(sizes_of(deck, options.rule));
  ModelState& st = *state;
  st.deck = deck;
  st.length = length;
  st.eps = eps;
  Deck& d = st.deck;
  if (st.normal_rule) write_normal_rule(files);

  // Lattice, once per run: supercell period first, then the lattice vectors.
  st.supercellperiod = setup_supercell(d.jlattice, d.jbasis, st.length, d.factor);
  if (stripe_supercell(d.jlattice, d.jbasis)) write_supercell_period(files, st.supercellperiod);
  setup_lattice(d.jlattice, st.length, st.dirlattice, st.reclattice);

  // Plane-wave set, once per run: the first npw of the ordered list.
  const PlaneWaveList list = planewave_list(st);
  st.ng = generate_planewaves(st.reclattice, d.jlattice, d.jbasis, list);
  write_listing(files, d.npw, list);
  // Beyond the generated vectors the set would continue with zero vectors and
  // the dielectric matrix would have repeated rows.
  if (d.npw > st.ng) stop(" npw>ng");

  if (d.JLOOP == 1) write_gap_header(files, st);
  double step = 0.0;
  if (d.NVAR != 0) step = (d.VARMAX - d.VARMIN) / d.NVAR;
  if (d.JLOOP == 0 && d.NVAR != 0) stop("no loop over VAR if JLOOP=0");
  // Band files are named for pass numbers up to 99 only.
  if (d.JLOOP == 1 && d.NVAR > 98) stop(" NVAR must not exceed 98 when JLOOP=1");

  auto path = std::make_unique<Path>();
  auto scratch = std::make_unique<BandScratch>(&pool);
  std::vector<double> dielectric_work(d.npw);  // work vector of the condition estimate
  // A scan makes each pass's matrices ahead, beside those of the pass in hand.
  std::unique_ptr<PassAhead> ahead;
  if (d.JLOOP == 1 && d.NVAR > 0) ahead = std::make_unique<PassAhead>(d.npw, st.ft_ld);
  double neff = 0.0;
  for (int iv = 0; iv <= d.NVAR; ++iv) {
    check_interrupt();
    const double var = iv * step + d.VARMIN;
    progress_pass(iv + 1, d.NVAR + 1);
    if (d.JLOOP == 1) {
      write_scan_pass_start(files);
      st.length.alength1 = var;
      const std::string name = band_file_name(iv + 1);
      files.close(2);
      write_scan_band_file(files, name);
      files.open(2, name);
    }

    if (ahead && ahead->ready()) {
      // Made while the points of the pass before were solved.
      ahead->take(st);
      write_filling_fraction(files, st.eps.ffrac);
      write_inversion_start(files);
      ahead->rethrow_inversion_stop();
    } else {
      // (the stage takes the plane-wave components from their first element on)
      fill_dielectric_matrix(d.jlattice, d.jbasis, d.npw, d.jhomog, st.length, st.eps, st.dirlattice,
                             st.gx.data() + 1, st.gy.data() + 1, st.ft.data(), st.ft_ld, &pool);
      write_filling_fraction(files, st.eps.ffrac);
      write_inversion_start(files);
      invert_dielectric_matrix(d.npw, st.ft.data(), st.ftinv.data(), st.ft_ld, dielectric_work.data(), &pool);
    }
    write_inversion_end(files);
    check_interrupt();
    // The in-plane operator of the normal-vector rule, from the inverse and
    // the normal field of this pass's geometry.
    if (st.normal_rule) {
      const RuleGeometry geo{d.jlattice, d.jbasis, d.npw, d.jhomog, st.length, st.eps, st.dirlattice,
                             st.reclattice, st.gx.data(), st.gy.data(), st.n1vec.data(), st.n2vec.data(), &pool};
      form_eta_hat(geo, normal_field_of(d.jlattice, d.jbasis, st.length, st.eps), st.ftinv.data(), st.ft_ld,
                   st.rule_work.data(), st.etaxx.data(), st.etaxy.data(), st.etayy.data());
      check_interrupt();
    }

    setup_path(*path, d.jlattice, d.jbasis, d.jpath, d.nk, st.length);
    st.size_band_store(path->nktot);
    scratch->path_changed();
    // The selected point must lie on the path wherever it is used.
    if ((d.jeigenv == 1 || d.nkz != 0) && (d.iksel < 1 || d.iksel > path->nktot))
      stop(" iksel must be between 1 and nktot");

    int nbands = d.nhamfull < maxbands ? d.nhamfull : maxbands;
    double dkz = 0.0;
    if (d.nkz != 0) dkz = (d.kzmax - d.kzmin) / d.nkz;
    for (int ikz = 0; ikz <= d.nkz; ++ikz) st.kzval[ikz] = ikz * dkz + d.kzmin;
    {
      // The points of every kz value go to the pool at once; the records of
      // each kz value are written when its points are in.
      BandSweep sweep(st, *path, *scratch, ranks);
      // While the pool solves them, the calling thread makes the matrices of
      // the next pass of a scan.
      if (ahead && iv < d.NVAR) {
        Length next = st.length;
        next.alength1 = (iv + 1) * step + d.VARMIN;
        ahead->prepare(d.jlattice, d.jbasis, d.npw, d.jhomog, next, st.eps, st.dirlattice, st.gx.data() + 1,
                       st.gy.data() + 1);
      }
      for (int ikz = 0; ikz <= d.nkz; ++ikz) {
        const int nham = sweep.emit_kz(ikz, files);
        nbands = write_band_tables(files, st, *path, nham);
        write_refrindex(files, st, st.kzval[ikz], neff);
        for (int ib = 1; ib <= nbands; ++ib)
          for (int ik = 1; ik <= path->nktot; ++ik) st.band_store(ik, ib, ikz) = st.band(ik, ib);
      }
    }

    // Derived outputs of the pass; the off-plane and light-line files stay
    // open, so every pass of a scan keeps its records there.
    reopen_vertical_lines(files);
    write_tick_line(files, *path, d.nk);
    write_vertical_lines(files, *path, d.nk);
    if (d.nkz != 0) write_offplane(files, st, d.nkz, d.iksel);

    write_gaps(files, st, path->nktot, nbands);
    // What a pass wrote reaches the files now: a run killed in a later pass
    // keeps the gap records of this one.
    files.flush();
  }
  files.close(2);
  files.close(3);
  files.close(7);
  files.close_all();
}

}  // namespace lumband
