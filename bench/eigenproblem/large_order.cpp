// One pass of the band loop at the orders of a supercell (4000, 8000), the
// way a run under --cell makes it: the deck read under the cell's limits,
// the lattice and plane waves, the dielectric matrix and its inverse on the
// run's pool, then the points of the path. Records go nowhere; the program
// prints the time of the band stage, the plan the pass took and the first
// bands of every point in hexadecimal, so that two plans or thread counts
// can be compared bit for bit.
//
//   large_order NPW JPARXY NK [JPATH]    (square lattice of rods, r = 0.2a, eps 8.9)
//
// JPATH 13 with NK 1 is two points (Gamma, M); 1231 with NK 2 seven.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dielectric/dielectric_matrix.hpp"
#include "eigenproblem/band_loop.hpp"
#include "lattice/lattice.hpp"
#include "lattice/planewave.hpp"
#include "linalg/blas_room.hpp"
#include "model/deck.hpp"
#include "model/options.hpp"
#include "model/run_pool.hpp"
#include "model/state.hpp"
#include "model/stop.hpp"
#include "model/threads.hpp"
#include "path/path.hpp"
#include "records/files.hpp"

using namespace lumband;

namespace {

std::string deck_text(int npw, int jparxy, int nk, int jpath) {
  return "1\n1 0.2 0.0 0.0 0.0\n8.9 1.0\n" + std::to_string(jparxy) + " -1\n0.0 0.0 0\n" + std::to_string(nk) +
         "\n" + std::to_string(npw) + "\n0 1 1\n1.0\n0.0 1.0 0.0 1.0 2\n0\n0 0.2 0.2 0\n" + std::to_string(jpath) +
         "\n";
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: large_order NPW JPARXY NK [JPATH]\n");
    return 2;
  }
  const int npw = std::atoi(argv[1]), jparxy = std::atoi(argv[2]), nk = std::atoi(argv[3]);
  const int jpath = argc > 4 ? std::atoi(argv[4]) : 13;
  try {
    RunOptions options;
    options.cell = "supercell.toml";
    Deck deck;
    Length length;
    Eps eps;
    read_deck(deck_text(npw, jparxy, nk, jpath), "lumband.dat", deck, length, eps, {}, limits_of(options));
    start_blas();
    RunPool pool(worker_threads());
    auto st = std::make_unique<ModelState>(sizes_of(deck, options.rule));
    st->deck = deck;
    st->length = length;
    st->eps = eps;
    setup_lattice(deck.jlattice, st->length, st->dirlattice, st->reclattice);
    st->ng = generate_planewaves(st->reclattice, deck.jlattice, deck.jbasis,
                                 {st->gx.data(), st->gy.data(), st->gmod.data(), st->n1vec.data(), st->n2vec.data(),
                                  st->wksp.data(), st->iwksp.data(), st->nwksp.data(), maxg});
    const auto t_eps = std::chrono::steady_clock::now();
    std::vector<double> work(static_cast<std::size_t>(npw));
    fill_dielectric_matrix(deck.jlattice, deck.jbasis, npw, deck.jhomog, st->length, st->eps, st->dirlattice,
                           st->gx.data() + 1, st->gy.data() + 1, st->ft.data(), st->ft_ld, &pool);
    invert_dielectric_matrix(npw, st->ft.data(), st->ftinv.data(), st->ft_ld, work.data(), &pool);
    const double eps_s = seconds_since(t_eps);
    Path path;
    setup_path(path, deck.jlattice, deck.jbasis, deck.jpath, deck.nk, st->length);
    st->size_band_store(path.nktot);
    st->kzval[0] = 0.0;
    Files files{Files::DiscardAll{}};
    OneProcess one;
    BandScratch scratch(&pool);
    const auto t_bands = std::chrono::steady_clock::now();
    int nham = 0;
    {
      BandSweep sweep(*st, path, scratch, one);
      nham = sweep.emit_kz(0, files);
    }
    const double bands_s = seconds_since(t_bands);
    std::printf("order %d, %d points, %d threads: dielectric %.2f s, bands %.2f s\n", deck.nhamfull, path.nktot,
                pool.max_threads(), eps_s, bands_s);
    for (int ik = 1; ik <= path.nktot; ++ik) {
      std::printf("point %d:", ik);
      for (int ib = 1; ib <= 4 && ib <= nham; ++ib) std::printf(" %a", st->band(ik, ib));
      std::printf("\n");
    }
  } catch (const Stop& s) {
    std::fprintf(stderr, "%s\n", s.message.c_str());
    return 1;
  }
  return 0;
}
