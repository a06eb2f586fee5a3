# SPDX-License-Identifier: Apache-2.0
# Shell helpers of the benchmarks (sourced): time commands and add up their
# wall-clock and processor seconds (user + system over all threads).

# timed LOG COMMAND [ARG ...]: runs the command, its output discarded, and
# appends "wall user system" in seconds to LOG.
timed() {
  local log="$1"
  shift
  local TIMEFORMAT='%R %U %S'
  { time "$@" >/dev/null 2>&1; } 2>>"$log"
}

# wall LOG, cpu LOG: the sums of a LOG's lines.
wall() { awk '{ s += $1 } END { printf "%.3f", s }' "$1"; }
cpu() { awk '{ s += $2 + $3 } END { printf "%.3f", s }' "$1"; }

# ratio A B: A / B with two decimals.
ratio() { echo "$1 $2" | awk '{ printf "%.2f", $1 / $2 }'; }
