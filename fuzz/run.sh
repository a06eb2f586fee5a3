#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fuzzes one target:  fuzz/run.sh TARGET [SECONDS] [JOBS]
#   TARGET   package | zip_directory | xml | render | remove_page | merge | page_sizes | page_scan | staging | png_decode
#   SECONDS  wall-clock time to fuzz (default 600)
#   JOBS     fuzzing processes at once (default 1)
# Builds build-fuzz/ (clang, libFuzzer, ASan + UBSan) and the seed folders
# when missing. The growing corpus is build-fuzz/corpus/TARGET; inputs that
# crash, hang or run out of memory land in build-fuzz/artifacts/TARGET/.
# Fuzzing goes on past such inputs; the CPU time used is printed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:?usage: fuzz/run.sh TARGET [SECONDS] [JOBS]}"
seconds="${2:-600}"
jobs="${3:-1}"
build="$root/build-fuzz"

dict=(-dict="$root/fuzz/xps.dict")
case "$target" in
  xml|page_scan) max_len=65536 ;;
  staging) max_len=400000; dict=() ;;
  png_decode) max_len=400000; dict=() ;;
  package|zip_directory|render|remove_page|merge|page_sizes) max_len=600000 ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac

if [[ ! -f "$build/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$build" -DPEXOLT_NATIVE=ON -DPEXOLT_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" -j6 "pexolt_fuzz_$target"
seeds="$build/seeds/$target"
if [[ "$target" == png_decode ]]; then
  seeds="$root/fuzz/seeds/png"  # small page PNGs of both encoders and odd PNG kinds, kept in the tree
else
  [[ -d "$seeds" ]] || python3 "$root/fuzz/make-seeds.py" "$build/seeds"
fi
mkdir -p "$build/corpus/$target" "$build/artifacts/$target" "$root/fuzz/regressions/$target"

# Memory: the renderer's own bounds allow a few hundred MiB per page; 2 GiB
# catches anything beyond. Time: a page that takes more than 10 s at these
# small scales, even under the sanitizers, is a fault.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build/artifacts/$target"
TIMEFORMAT="cpu: user %U s, sys %S s, wall %R s"
time "$build/fuzz/pexolt_fuzz_$target" \
  -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len="$max_len" \
  -artifact_prefix="$build/artifacts/$target/" -print_final_stats=1 "${dict[@]}" \
  "$build/corpus/$target" "$seeds" "$root/fuzz/regressions/$target"
