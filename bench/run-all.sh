#!/usr/bin/env bash
# Every performance figure of the filter, measured side by side in one run:
#   - every corpus page rendered at 150 and 300 dpi, pexolt render against mutool draw;
#   - fltLoad on the sample's Letter page at 300 dpi: share of the call outside the renderer;
#   - peak memory of the same page at 600 dpi against the host bitmap;
#   - fltInfo on a generated 1000-page document against MuPDF loading every page;
#   - appending a page to the largest corpus file against copying it.
# usage: bench/run-all.sh [BUILD_DIR] [CORPUS_DIR]
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then  # the comment above, as help
  sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
corpus="${2:-${PEXOLT_CORPUS_DIR:-$root/../shared/corpus}}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 "$root/scripts/make-sample.py" "$work/welcome.xps" >/dev/null
largest="$(ls -S "$corpus"/*.xps | head -n 1)"

section() { printf '\n== %s\n' "$1"; }

section "render, 150 dpi"
"$root/bench/render-bench.sh" "$build" 150 "$corpus" | tee "$work/render-150.txt"
section "render, 300 dpi"
"$root/bench/render-bench.sh" "$build" 300 "$corpus" | tee "$work/render-300.txt"
section "fltLoad on the sample's Letter page (300 and 600 dpi)"
"$build/bench/pexolt_load_bench" "$work/welcome.xps" 1 300 5 | tee "$work/load.txt"
section "fltInfo, 1000 pages"
"$root/bench/info-bench.sh" "$build" 5 | tee "$work/info.txt"
section "append to $(basename "$largest")"
"$build/bench/pexolt_append_bench" "$largest" 10 | tee "$work/append.txt"

# The figure after `label` on the first matching line (a number, maybe with %, x or a unit).
figure() { grep -m1 -- "$2" "$1" | sed -E "s|.*$2[^0-9]*([0-9.]+).*|\1|"; }
# The n-th line matching `label` (for the two resolutions of the load bench).
nth() { grep -- "$2" "$1" | sed -n "${3}p" | sed -E "s|.*$2[^0-9]*([0-9.]+).*|\1|"; }

# The "N.NNx the copy" figure of the append bench's line `label`.
copies() { grep -m1 -F -- "$2" "$1" | sed -E 's/.* ([0-9.]+)x the copy.*/\1/'; }

section "summary"
printf '%-58s %8s  %s\n' "figure" "measured" "goal"
printf '%-58s %8s  %s\n' "render 150 dpi, pexolt / mutool" "$(figure "$work/render-150.txt" 'ratio:')" "<= 0.7"
printf '%-58s %8s  %s\n' "render 300 dpi, pexolt / mutool" "$(figure "$work/render-300.txt" 'ratio:')" "<= 0.7"
printf '%-58s %7s%%  %s\n' "fltLoad 300 dpi Letter, time outside the renderer" "$(nth "$work/load.txt" 'outside the renderer:' 1)" "<= 10%"
printf '%-58s %8s  %s\n' "fltLoad 600 dpi Letter, peak memory / host bitmap" "$(nth "$work/load.txt" 'peak / bitmap:' 2)" "<= 1.5"
printf '%-58s %8s  %s\n' "fltInfo 1000 pages, pexolt / mutool" "$(figure "$work/info.txt" 'ratio ours / reference:')" "<= 0.5"
printf '%-58s %8s  %s\n' "append (whole fltSave) / copy" "$(copies "$work/append.txt" 'append a page (fltSave)')" "<= 1.5"
printf '%-58s %8s  %s\n' "  merge alone (CreateXPSStreamPages) / copy" "$(copies "$work/append.txt" 'merge (CreateXPSStreamPages)')" "<= 1.5"
