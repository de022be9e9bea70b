#!/usr/bin/env bash
# Names the kernel set the build's BLIS picks on this processor, or, with
# "other", the BLIS_ARCH_TYPE value of another set this processor can run
# whose rounding differs: the generic C kernels where BLIS picks optimised
# ones, else the AVX2/FMA (haswell) or, without FMA, the AVX (sandybridge)
# kernels. BLIS reads BLIS_ARCH_TYPE as the number of a set, which may
# differ between BLIS versions: each number is checked against its name.
#
#   scripts/blis-kernels.sh          e.g. "zen3" (honours BLIS_ARCH_TYPE)
#   scripts/blis-kernels.sh other    e.g. "25 generic"
set -euo pipefail
lib=/usr/lib/x86_64-linux-gnu/blis-serial/libblis.so.4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/kernels.c" <<'C'
#include <stdio.h>
void bli_init(void);
int bli_arch_query_id(void);
const char* bli_arch_string(int id);
int main(void) {
  bli_init();
  puts(bli_arch_string(bli_arch_query_id()));
  return 0;
}
C
cc -o "$tmp/kernels" "$tmp/kernels.c" "$lib"
if [ "${1:-}" != other ]; then
  "$tmp/kernels"
  exit 0
fi
own=$(env -u BLIS_ARCH_TYPE "$tmp/kernels")
if [ "$own" != generic ]; then
  want=generic
elif grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo; then
  want=haswell
else
  want=sandybridge
fi
for id in $(seq 0 40); do
  name=$(BLIS_ARCH_TYPE=$id "$tmp/kernels" 2>/dev/null) || continue
  if [ "$name" = "$want" ]; then
    echo "$id $name"
    exit 0
  fi
done
echo "blis-kernels.sh: this BLIS has no kernel set $want" >&2
exit 1
