#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A benchmark program answers --help, and leaves nothing in the temporary
# folder, neither after a short run on a corpus page nor after a failed one.
#   check-bench-tool.sh PROGRAM CORPUS_DIR PAGE_FILE [ARGS after FILE]
# ($PEXOLT_CORPUS_DIR, when set, takes the place of CORPUS_DIR.)
set -euo pipefail
program=$1 document=${PEXOLT_CORPUS_DIR:-$2}/$3
shift 3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pexolt-bench-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$program" --help | grep -q '^usage: ' || fail "--help gives no usage"
[ -f "$document" ] || fail "corpus file $document is missing (set PEXOLT_CORPUS_DIR)"
TMPDIR=$scratch "$program" "$document" "$@" >/dev/null || fail "the run on $document failed"
[ -z "$(ls -A "$scratch")" ] || fail "left in the temporary folder: $(ls -A "$scratch")"
if TMPDIR=$scratch "$program" "$scratch/missing.xps" "$@" >/dev/null 2>&1; then
  fail "a missing document is not a failure"
fi
[ -z "$(ls -A "$scratch")" ] || fail "left after a failure: $(ls -A "$scratch")"
