#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Renders the generated documents of 300 and 600 pages whole, `pexolt render
# --all` beside `mutool draw`, at 150 dpi, and prints wall-clock and
# processor seconds (goals: 600 pages in at most the reference's wall time,
# and at most 2.5x the time of 300 pages).
# usage: bench/document-bench.sh [BUILD_DIR] [DPI]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
dpi="${2:-150}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$root/bench/timing.sh"

for pages in 300 600; do
  python3 "$root/bench/make-document.py" "$work/pages-$pages.xps" "$pages"
  mkdir -p "$work/ours-$pages" "$work/reference-$pages"
  timed "$work/ours-$pages.log" "$build/pexolt" render "$work/pages-$pages.xps" --all --dpi "$dpi" \
    -o "$work/ours-$pages/page-%d.png"
  timed "$work/reference-$pages.log" mutool draw -q -r "$dpi" -o "$work/reference-$pages/page-%d.png" \
    "$work/pages-$pages.xps"
  rm -rf "$work/ours-$pages" "$work/reference-$pages"
  printf '%d pages, pexolt render --all: wall %s s, processor %s s\n' "$pages" \
    "$(wall "$work/ours-$pages.log")" "$(cpu "$work/ours-$pages.log")"
  printf '%d pages, mutool draw:         wall %s s, processor %s s\n' "$pages" \
    "$(wall "$work/reference-$pages.log")" "$(cpu "$work/reference-$pages.log")"
done
printf '600 pages wall ratio ours / reference: %s (goal <= 1.0)\n' \
  "$(ratio "$(wall "$work/ours-600.log")" "$(wall "$work/reference-600.log")")"
printf '600 / 300 pages, ours:                 %s (goal <= 2.5)\n' \
  "$(ratio "$(wall "$work/ours-600.log")" "$(wall "$work/ours-300.log")")"
