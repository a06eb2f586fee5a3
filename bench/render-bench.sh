#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Renders every page of every corpus document (or of the one file given) with
# `pexolt render` and with MuPDF's `mutool draw`, page by page in turn, and
# prints the totals of wall-clock and processor time (user + system) and
# their ratios (goals: ours at most 0.7x the reference's wall time and at
# most 1.0x its processor time, at 150 and at 300 dpi).
# usage: bench/render-bench.sh [BUILD_DIR] [DPI] [CORPUS_DIR | FILE.xps]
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
source "$root/bench/timing.sh"

if [ -f "$corpus" ]; then files=("$corpus"); else files=("$corpus"/*.xps); fi
pages_total=0
: >"$work/ours.log"
: >"$work/reference.log"
for file in "${files[@]}"; do
  pages=$(mutool run "$root/tests/reference/page-sizes.js" "$file" 2>/dev/null | cut -d' ' -f1)
  for page in $(seq "$pages"); do
    timed "$work/ours.log" "$build/pexolt" render "$file" --page "$page" --dpi "$dpi" -o "$work/ours.png"
    timed "$work/reference.log" mutool draw -q -r "$dpi" -o "$work/reference.png" "$file" "$page"
    pages_total=$((pages_total + 1))
  done
done
printf '%d pages at %d dpi\n' "$pages_total" "$dpi"
printf 'pexolt render: wall %s s, processor %s s\n' "$(wall "$work/ours.log")" "$(cpu "$work/ours.log")"
printf 'mutool draw:   wall %s s, processor %s s\n' "$(wall "$work/reference.log")" "$(cpu "$work/reference.log")"
printf 'wall ratio:      %s (goal <= 0.7)\n' "$(ratio "$(wall "$work/ours.log")" "$(wall "$work/reference.log")")"
printf 'processor ratio: %s (goal <= 1.0)\n' "$(ratio "$(cpu "$work/ours.log")" "$(cpu "$work/reference.log")")"
