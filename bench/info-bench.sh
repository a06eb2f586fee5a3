#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times `pexolt info` on a generated 1000-page document beside MuPDF loading
# every page of the same file, in one run; prints the wall-clock and the
# processor seconds (user + system), each the least of RUNS, and their ratios
# (goals: wall <= 0.1x, processor <= 0.3x the reference).
# usage: bench/info-bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then  # the comment above, as help
  sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$root/bench/timing.sh"
python3 "$root/bench/make-document.py" "$work/pages-1000.xps" 1000

for _ in $(seq "$runs"); do
  timed "$work/ours.log" "$build/pexolt" info "$work/pages-1000.xps" --page 500 --json
  timed "$work/reference.log" mutool run "$root/bench/load-every-page.js" "$work/pages-1000.xps"
done
least_wall() { awk 'NR == 1 || $1 < m { m = $1 } END { printf "%.3f", m }' "$1"; }
least_cpu() { awk 'NR == 1 || $2 + $3 < m { m = $2 + $3 } END { printf "%.3f", m }' "$1"; }
printf 'pexolt info, 1000 pages:            wall %s s, processor %s s (least of %d)\n' \
  "$(least_wall "$work/ours.log")" "$(least_cpu "$work/ours.log")" "$runs"
printf 'mutool, load every page:            wall %s s, processor %s s (least of %d)\n' \
  "$(least_wall "$work/reference.log")" "$(least_cpu "$work/reference.log")" "$runs"
printf 'wall ratio ours / reference:        %s (goal <= 0.1)\n' \
  "$(ratio "$(least_wall "$work/ours.log")" "$(least_wall "$work/reference.log")")"
printf 'processor ratio ours / reference:   %s (goal <= 0.3)\n' \
  "$(ratio "$(least_cpu "$work/ours.log")" "$(least_cpu "$work/reference.log")")"
