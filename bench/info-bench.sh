#!/usr/bin/env bash
# Times `pexolt info` on a generated 1000-page document beside MuPDF loading
# every page of the same file, in one run; prints the ratio (goal: <= 0.5).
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
python3 "$root/bench/make-document.py" "$work/pages-1000.xps" 1000

# Best of `runs` wall-clock seconds of a command.
best() {
  local best_time=""
  for _ in $(seq "$runs"); do
    local start end t
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best_time" ] || (( $(echo "$t < $best_time" | bc -l) )); then best_time=$t; fi
  done
  echo "$best_time"
}

ours=$(best "$build/pexolt" info "$work/pages-1000.xps" --page 500 --json)
reference=$(best mutool run "$root/bench/load-every-page.js" "$work/pages-1000.xps")
printf 'pexolt info, 1000 pages:            %.3f s (best of %d)\n' "$ours" "$runs"
printf 'mutool, load every page:            %.3f s (best of %d)\n' "$reference" "$runs"
printf 'ratio ours / reference:             %.2f (goal <= 0.5)\n' "$(echo "$ours / $reference" | bc -l)"
