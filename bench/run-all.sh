#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every performance figure of the filter, measured side by side in one run:
#   - every corpus page rendered at 150 and 300 dpi, pexolt render against mutool draw,
#     wall-clock and processor time; the same for the Ghostscript file of small paths alone;
#   - the generated 300- and 600-page documents rendered whole (render --all);
#   - fltInfo on a generated 1000-page document against MuPDF loading every page;
#   - markup parsing throughput beside expat's own on the same bytes;
#   - kept so that they do not get worse: fltLoad on the sample's Letter page at 300 dpi
#     (share of the call outside the renderer), peak memory at 600 dpi against the host
#     bitmap, appending a page to the largest corpus file against copying it.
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
paths="$corpus/ghostscript-paths-8pages.xps"

section() { printf '\n== %s\n' "$1"; }

section "render, 150 dpi"
"$root/bench/render-bench.sh" "$build" 150 "$corpus" | tee "$work/render-150.txt"
section "render, 300 dpi"
"$root/bench/render-bench.sh" "$build" 300 "$corpus" | tee "$work/render-300.txt"
section "render, $(basename "$paths") alone, 150 dpi"
"$root/bench/render-bench.sh" "$build" 150 "$paths" | tee "$work/paths-150.txt"
section "render, $(basename "$paths") alone, 300 dpi"
"$root/bench/render-bench.sh" "$build" 300 "$paths" | tee "$work/paths-300.txt"
section "generated documents rendered whole, 150 dpi"
"$root/bench/document-bench.sh" "$build" 150 | tee "$work/documents.txt"
section "markup parsing, every corpus page"
if [ -x "$build/bench/pexolt_parse_bench" ]; then
  "$build/bench/pexolt_parse_bench" "$corpus"/*.xps --runs 5 | tee "$work/parse.txt"
else
  echo "no $build/bench/pexolt_parse_bench in this build" | tee "$work/parse.txt"
fi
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
row() { printf '%-58s %8s  %s\n' "$1" "$2" "$3"; }
row "figure" "measured" "goal"
for dpi in 150 300; do
  row "render $dpi dpi, corpus, wall pexolt / mutool" "$(figure "$work/render-$dpi.txt" 'wall ratio:')" "<= 0.7"
  row "render $dpi dpi, corpus, processor pexolt / mutool" "$(figure "$work/render-$dpi.txt" 'processor ratio:')" "<= 1.0"
done
for dpi in 150 300; do
  row "render $dpi dpi, $(basename "$paths"), wall" "$(figure "$work/paths-$dpi.txt" 'wall ratio:')" "<= 0.7"
  row "render $dpi dpi, $(basename "$paths"), processor" "$(figure "$work/paths-$dpi.txt" 'processor ratio:')" "<= 1.0"
done
row "render --all 600 pages, wall pexolt / mutool" "$(figure "$work/documents.txt" '600 pages wall ratio ours / reference:')" "<= 1.0"
row "render --all, 600 pages / 300 pages" "$(figure "$work/documents.txt" '600 / 300 pages, ours:')" "<= 2.5"
row "fltInfo 1000 pages, wall pexolt / mutool" "$(figure "$work/info.txt" 'wall ratio ours / reference:')" "<= 0.1"
row "fltInfo 1000 pages, processor pexolt / mutool" "$(figure "$work/info.txt" 'processor ratio ours / reference:')" "<= 0.3"
row "markup parsing, reader / expat throughput" "$(figure "$work/parse.txt" 'reader / expat:')" ">= 0.5"
row "kept: fltLoad 300 dpi Letter, time outside the renderer" "$(nth "$work/load.txt" 'outside the renderer:' 1)%" "no worse"
row "kept: fltLoad 600 dpi Letter, peak memory / host bitmap" "$(nth "$work/load.txt" 'peak / bitmap:' 2)" "no worse"
row "kept: append (whole fltSave) / copy" "$(copies "$work/append.txt" 'append a page (fltSave)')" "no worse"
row "kept: merge alone (CreateXPSStreamPages) / copy" "$(copies "$work/append.txt" 'merge (CreateXPSStreamPages)')" "no worse"
