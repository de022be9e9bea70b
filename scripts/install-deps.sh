#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Groups by argument: "ci" installs ccache, with which .ci/run builds; "clang"
# installs clang, with which .ci/run builds the
# suite a second time; "fuzz" clang and its libFuzzer runtime, which only the
# deck fuzzer of .ci/run needs; "bench" hyperfine, with which bench/run times
# whole runs; "mpi" Open MPI (its headers and libraries, and mpirun), for the
# build with -DLUMBAND_MPI=ON.
#
# libtomlplusplus-dev is the TOML reader of cell files (its compiled library,
# libtomlplusplus3, comes with it and is what the program loads).
# nlohmann-json3-dev (headers only) writes the JSON file of --json and reads
# it back in the tests.
#
# The BLAS: libblis4-serial is the default one of the build (BLIS without
# threads, in a folder of its own); libblas3 and liblapack3 come with the -dev
# packages, for -DLUMBAND_BLAS=reference and the tests' LAPACK; the serial
# OpenBLAS (beside the threaded variant numpy brings: both install side by
# side) is the benchmarks' yardstick. The build links each from its own
# folder, whatever the system alternatives say.
set -euo pipefail
need=(cmake g++ make libblis4-serial libopenblas0-serial libblas-dev liblapack-dev libgtest-dev libbenchmark-dev gnuplot-nox libtomlplusplus-dev nlohmann-json3-dev)
for extra in "$@"; do
  case "$extra" in
    clang) need+=(clang) ;;
    ci) need+=(ccache) ;;
    fuzz) need+=(clang libclang-rt-dev) ;;
    bench) need+=(hyperfine) ;;
    mpi) need+=(libopenmpi-dev openmpi-bin) ;;
    *) echo "install-deps.sh: unknown group $extra" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${need[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
