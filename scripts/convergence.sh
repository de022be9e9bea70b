#!/usr/bin/env bash
# Band error against the number of plane waves, for the inverse and the
# normal-vector rule, on one of the crystals with converged reference bands
# (tests/data/refs, from an independent method): runs lumband itself at each
# npw with each rule, prints a table and draws the figure with gnuplot.
#
#   scripts/convergence.sh [--crystal NAME] [--npw "N1 N2 ..."] [--figure PNG] [--lumband PATH]
#
# NAME: square-te (default), square-tm, square-kz, triangular-te, triangular-tm.
# The default npw are closed shells of plane waves of equal length up to 1000;
# the figure is drawn only with --figure (the README's: docs/convergence-te.png).
# The table: npw, rule, the largest and the mean relative error (%) of bands
# 1 ... 8 over the 13 points of the path (frequencies below 1e-3 left out).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
lumband=$here/build/lumband
crystal=square-te
npws=
figure=
while (($#)); do
  case $1 in
    --crystal) crystal=$2; shift 2 ;;
    --npw) npws=$2; shift 2 ;;
    --figure) figure=$2; shift 2 ;;
    --lumband) lumband=$2; shift 2 ;;
    -h | --help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "convergence.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$lumband" ] || { echo "convergence.sh: no program at $lumband (--lumband PATH)" >&2; exit 2; }

# jlattice, the geometry line, the constants, jparxy and kz, the reference table.
case $crystal in
  square-te | square-tm | square-kz)
    lattice=1 basis="1 0.25 0.0 0.0 0.0" consts="12.0 1.0"
    what="square lattice of rods ε = 12, r = 0.25a, in air"
    shells="49 101 149 197 301 401 497 601 709 797 901 997" ;;
  triangular-te | triangular-tm)
    lattice=2 basis="1 0.35 0.0 0.0 0.0" consts="1.0 12.0"
    what="triangular lattice of air holes, r = 0.35a, in ε = 12"
    shells="55 97 151 199 301 397 499 595 703 805 889 979" ;;
  *) echo "convergence.sh: unknown crystal $crystal" >&2; exit 2 ;;
esac
kz=0.0
case $crystal in
  square-te) pol=0 table=square-rods-eps12-r025-te.txt label=TE ;;
  square-tm) pol=1 table=square-rods-eps12-r025-tm.txt label=TM ;;
  square-kz) pol=-1 table=square-rods-eps12-r025-kz03.txt label="coupled, k_z = 0.3·2π/a"
    kz=1.8849555921538759 ;;
  triangular-te) pol=0 table=triangular-holes-eps12-r035-te.txt label=TE ;;
  triangular-tm) pol=1 table=triangular-holes-eps12-r035-tm.txt label=TM ;;
esac
ref=$here/tests/data/refs/$table
npws=${npws:-$shells}

work=$(mktemp -d "${TMPDIR:-/tmp}/lumband-convergence.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The largest and the mean relative error (%) of the band file against the table.
errors() {
  awk -v nb=8 '
    FNR == NR { for (b = 1; b <= nb; b++) r[FNR, b] = $(3 + b); np = FNR; next }
    /^#   band number=/ { band++; k = 0; next }
    /^#/ || NF == 0 { next }
    band >= 1 && band <= nb { k++; f[k, band] = $2 }
    END {
      for (k = 1; k <= np; k++)
        for (b = 1; b <= nb; b++)
          if (r[k, b] > 1e-3) {
            e = (f[k, b] - r[k, b]) / r[k, b]; if (e < 0) e = -e
            if (e > max) max = e; sum += e; n++
          }
      printf "%.4f %.4f\n", 100 * max, 100 * sum / n
    }' "$ref" "$1"
}

data=$work/convergence.dat
printf '# %s, %s; reference %s\n# npw rule max%% mean%%\n' "$what" "$label" "$table" | tee "$data"
for rule in inverse normal; do
  for npw in $npws; do
    dir=$work/$rule-$npw
    mkdir -p "$dir"
    cat >"$dir/lumband.dat" <<EOF
$lattice
$basis
$consts
$pol -1
$kz $kz 0
4
$npw
0 1 1
1.0
0.0 1.0 0.0 1.0 20
0
0 0.25 0.25 0
1231
EOF
    (cd "$dir" && "$lumband" --rule=$rule >lumband.log) || { echo "convergence.sh: lumband failed in $dir" >&2; exit 1; }
    printf '%d %s %s\n' "$npw" "$rule" "$(errors "$dir/lumband.out")" | tee -a "$data"
  done
  printf '\n\n' >>"$data"
done

[ -n "$figure" ] || exit 0
command -v gnuplot >/dev/null || { echo "convergence.sh: gnuplot is not installed" >&2; exit 1; }
case $figure in /*) ;; *) figure=$PWD/$figure ;; esac
gnuplot <<EOF
set terminal pngcairo size 900,650 enhanced font "DejaVu Sans,14" linewidth 1.5
set encoding utf8
set output "$figure"
set title "$what, $label\n{/*0.8 against converged bands of an independent method (8 bands, 13 points)}"
set logscale xy
set xlabel "plane waves npw"
set ylabel "relative band error (%)"
set xrange [40:1100]
set yrange [0.003:10]
set format y "%g"
set grid xtics ytics mxtics mytics lc rgb "#d0d0d0"
set key bottom left box opaque
plot "$data" index 0 using 1:3 with linespoints lw 2 pt 7 lc rgb "#c0392b" title "inverse rule, largest", \\
     "$data" index 0 using 1:4 with linespoints lw 1.5 dt (6,4) pt 6 lc rgb "#c0392b" title "inverse rule, mean", \\
     "$data" index 1 using 1:3 with linespoints lw 2 pt 7 lc rgb "#1d4f91" title "normal-vector rule, largest", \\
     "$data" index 1 using 1:4 with linespoints lw 1.5 dt (6,4) pt 6 lc rgb "#1d4f91" title "normal-vector rule, mean"
EOF
echo "figure: $figure"
