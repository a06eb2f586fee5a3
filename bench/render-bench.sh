#!/usr/bin/env bash
# Renders every page of every corpus document with `pexolt render` and with
# MuPDF's `mutool draw`, in one run, and prints the ratio of the total times
# (goal: ours at most 0.7x the reference, at 150 and at 300 dpi).
# usage: bench/render-bench.sh [BUILD_DIR] [DPI] [CORPUS_DIR]
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then  # the comment above, as help
  sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
dpi="${2:-150}"
corpus="${3:-${PEXOLT_CORPUS_DIR:-$root/../shared/corpus}}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
ours=0
reference=0
pages_total=0
for file in "$corpus"/*.xps; do
  pages=$(mutool run "$root/tests/reference/page-sizes.js" "$file" 2>/dev/null | cut -d' ' -f1)
  for page in $(seq "$pages"); do
    start=$(now)
    "$build/pexolt" render "$file" --page "$page" --dpi "$dpi" -o "$work/ours.png"
    mid=$(now)
    mutool draw -q -r "$dpi" -o "$work/reference.png" "$file" "$page" 2>/dev/null
    end=$(now)
    ours=$(echo "$ours + $mid - $start" | bc -l)
    reference=$(echo "$reference + $end - $mid" | bc -l)
    pages_total=$((pages_total + 1))
  done
done
printf '%d pages at %d dpi\n' "$pages_total" "$dpi"
printf 'pexolt render: %.2f s\n' "$ours"
printf 'mutool draw:   %.2f s\n' "$reference"
printf 'ratio:         %.2f (goal <= 0.7)\n' "$(echo "$ours / $reference" | bc -l)"
