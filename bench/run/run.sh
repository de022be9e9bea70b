#!/usr/bin/env bash
# Whole-run timings of the decks in this folder, with hyperfine; each deck
# runs in a temporary folder of its own, created afresh for every group.
#
#   bench/run/run.sh                       the default groups (below)
#   bench/run/run.sh vectors-61,values-61 tm-500
#                                          one hyperfine call per argument; the
#                                          decks joined by commas are timed side
#                                          by side in the same call (hyperfine
#                                          prints their ratio)
#   THREADS="1 2 4 8 15" bench/run/run.sh tm-500
#                                          the band loop on each number of
#                                          threads (OMP_NUM_THREADS), side by side
#   RULES="inverse normal" bench/run/run.sh te-709
#                                          each deck under each Fourier rule
#                                          (lumband --rule=R), side by side
#   JSON=1 bench/run/run.sh vectors-61 scan-17
#                                          each deck also with lumband
#                                          --json=run.json, side by side
#   BEFORE=/tmp/old/lumband THREADS="1 15" bench/run/run.sh many-20
#                                          every command also with the program
#                                          BEFORE, side by side
#
# Environment: LUMBAND  the program (default: build/lumband of the repository)
#              THREADS  thread counts (default: unset, the program takes all cores)
#              RULES    Fourier rules (default: unset, the program's default)
#              JSON     1: also with --json=run.json (default: unset, without)
#              BEFORE   a second program, timed beside LUMBAND (default: none)
#              RUNS     timed runs per command (default 3), WARMUP (default 1)
#              MEMORY   1 (default): one more run of each command under
#                       /usr/bin/time -v for its peak resident memory; 0: skip
# Quote ratios measured in one call, and the load (uptime) beside them: other
# work on the machine slows the many-thread runs first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
LUMBAND=$(realpath "${LUMBAND:-$here/../../build/lumband}")
RUNS=${RUNS:-3}
WARMUP=${WARMUP:-1}
MEMORY=${MEMORY:-1}
read -r -a threads <<<"${THREADS:-all}"
read -r -a rules <<<"${RULES:-default}"
jsons=(none)
[ "${JSON:-}" = 1 ] && jsons=(none run.json)

[ -x "$LUMBAND" ] || { echo "run.sh: no program at $LUMBAND (set LUMBAND)" >&2; exit 2; }
programs=("$LUMBAND")
if [ -n "${BEFORE:-}" ]; then
  BEFORE=$(realpath "$BEFORE")
  [ -x "$BEFORE" ] || { echo "run.sh: no program at $BEFORE (BEFORE)" >&2; exit 2; }
  programs+=("$BEFORE")
fi
command -v hyperfine >/dev/null || { echo "run.sh: hyperfine is not installed (scripts/install-deps.sh bench)" >&2; exit 2; }

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
  groups=(square-rods-709 coupled-2000 vectors-61,values-61)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/lumband-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

memory_report=()
echo "program: $LUMBAND${BEFORE:+, before: $BEFORE}"
echo "load before: $(uptime)"
for group in "${groups[@]}"; do
  IFS=, read -r -a decks <<<"$group"
  cmds=()
  names=()
  for deck in "${decks[@]}"; do
    [ -f "$here/$deck/lumband.dat" ] || { echo "run.sh: no deck $here/$deck/lumband.dat" >&2; exit 2; }
    for t in "${threads[@]}"; do
      for r in "${rules[@]}"; do
        for j in "${jsons[@]}"; do
          for p in "${!programs[@]}"; do
            dir="$work/$deck-$t-$r-$j-$p"
            rm -rf "$dir" && mkdir -p "$dir" && cp "$here/$deck/lumband.dat" "$dir/"
            env=""
            [ "$t" != all ] && env="OMP_NUM_THREADS=$t "
            arg=""
            label=""
            [ "$r" != default ] && arg=" --rule=$r" && label=" rule=$r"
            [ "$j" != none ] && arg+=" --json=$j" && label+=" json"
            cmds+=("cd '$dir' && ${env}'${programs[$p]}'$arg > lumband.log")
            suffix=""
            [ "$p" = 1 ] && suffix=" (before)"
            names+=("$deck threads=$t$label$suffix")
          done
        done
      done
    done
  done
  args=()
  for i in "${!cmds[@]}"; do args+=(--command-name "${names[$i]}" "${cmds[$i]}"); done
  echo
  hyperfine --warmup "$WARMUP" --runs "$RUNS" "${args[@]}"
  if [ "$MEMORY" = 1 ]; then
    for i in "${!cmds[@]}"; do
      kb=$(/usr/bin/time -v bash -c "${cmds[$i]}" 2>&1 >/dev/null |
        awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
      memory_report+=("$(awk -v n="${names[$i]}" -v k="$kb" 'BEGIN { printf "%-32s %8.1f MB", n, k / 1024 }')")
    done
  fi
done
echo
echo "load after: $(uptime)"
if [ ${#memory_report[@]} -gt 0 ]; then
  echo
  echo "peak resident memory (Maximum resident set size, /usr/bin/time -v):"
  printf '  %s\n' "${memory_report[@]}"
fi
