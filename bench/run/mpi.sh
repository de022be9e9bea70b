#!/usr/bin/env bash
# Scaling over MPI ranks: each deck run by R ranks of T threads each
# (mpirun -n R, OMP_NUM_THREADS=T, T = CORES / R) side by side with one
# process of CORES threads, in one hyperfine call, which prints the ratios.
#
#   bench/run/mpi.sh                          off-plane and kz-sweep-2000, R = 1 3 5
#   CORES=4 RANKS="1 2 4" taskset -c 6-9 bench/run/mpi.sh kz-sweep-2000
#
# Decks: a folder of bench/run or of examples/ holding lumband.dat.
# Environment: LUMBAND      the one-process program (default: build/lumband)
#              LUMBAND_MPI  the program built with -DLUMBAND_MPI=ON (default: build-mpi/lumband)
#              CORES        cores of the run (default: nproc, which honours taskset)
#              RANKS        rank counts (default "1 3 5")
#              RUNS         timed runs per command (default 3), WARMUP (default 0)
# Every rank sets up each pass (the dielectric matrix and its inverse) on its
# own; only the points are shared out. Quote ratios of one call together with
# the load (printed before and after).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
LUMBAND=$(realpath "${LUMBAND:-$root/build/lumband}")
LUMBAND_MPI=$(realpath "${LUMBAND_MPI:-$root/build-mpi/lumband}")
CORES=${CORES:-$(nproc)}
read -r -a ranks <<<"${RANKS:-1 3 5}"
RUNS=${RUNS:-3}
WARMUP=${WARMUP:-0}

for p in "$LUMBAND" "$LUMBAND_MPI"; do
  [ -x "$p" ] || { echo "mpi.sh: no program at $p (set LUMBAND, LUMBAND_MPI)" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "mpi.sh: hyperfine is not installed (scripts/install-deps.sh bench)" >&2; exit 2; }
command -v mpirun >/dev/null || { echo "mpi.sh: mpirun is not installed (scripts/install-deps.sh mpi)" >&2; exit 2; }
# -q: no banners; --bind-to none: a rank's threads may use every core it has;
# --oversubscribe: more ranks than mpirun counts slots for.
mpirun=(mpirun -q --bind-to none --oversubscribe)
[ "$(id -u)" -eq 0 ] && mpirun+=(--allow-run-as-root)

decks=("$@")
[ ${#decks[@]} -eq 0 ] && decks=(off-plane kz-sweep-2000)

work=$(mktemp -d "${TMPDIR:-/tmp}/lumband-mpi-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "one process: $LUMBAND"
echo "ranks:       $LUMBAND_MPI"
echo "cores: $CORES; load before: $(uptime)"
for deck in "${decks[@]}"; do
  src=$here/$deck/lumband.dat
  [ -f "$src" ] || src=$root/examples/$deck/lumband.dat
  [ -f "$src" ] || { echo "mpi.sh: no deck $deck in bench/run or examples" >&2; exit 2; }
  args=()
  dir=$work/$deck-one
  mkdir -p "$dir" && cp "$src" "$dir/"
  args+=(--command-name "$deck 1 process x $CORES threads"
    "cd '$dir' && OMP_NUM_THREADS=$CORES '$LUMBAND' > lumband.log")
  for r in "${ranks[@]}"; do
    t=$((CORES / r))
    [ "$t" -ge 1 ] || t=1
    dir=$work/$deck-$r
    mkdir -p "$dir" && cp "$src" "$dir/"
    args+=(--command-name "$deck $r ranks x $t threads"
      "cd '$dir' && OMP_NUM_THREADS=$t ${mpirun[*]} -x OMP_NUM_THREADS -n $r '$LUMBAND_MPI' > lumband.log")
  done
  echo
  hyperfine --warmup "$WARMUP" --runs "$RUNS" "${args[@]}"
  # The records of every command are those of the one process.
  for r in "${ranks[@]}"; do
    diff -r -x lumband.dat "$work/$deck-one" "$work/$deck-$r" >/dev/null ||
      { echo "mpi.sh: $deck on $r ranks wrote other records than one process" >&2; exit 1; }
  done
done
echo
echo "load after: $(uptime)"
