#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# With the argument "fuzz" it also installs clang and its libFuzzer runtime,
# which only the deck fuzzer of .ci/run needs.
set -euo pipefail
need=(cmake g++ make libblas-dev liblapack-dev libgtest-dev libbenchmark-dev gnuplot-nox)
for extra in "$@"; do
  case "$extra" in
    fuzz) need+=(clang libclang-rt-dev) ;;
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
