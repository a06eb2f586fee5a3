#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The example host of the tree on a corpus page: it renders the page to PNG
# and saves that as a one-page XPS file, in a folder of its own.
#   run-example-host.sh EXAMPLE CORPUS_DIR PAGE_FILE
# ($PEXOLT_CORPUS_DIR, when set, takes the place of CORPUS_DIR.)
set -euo pipefail
example=$1 document=${PEXOLT_CORPUS_DIR:-$2}/$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pexolt-example.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$document" ] || fail "corpus file $document is missing (set PEXOLT_CORPUS_DIR)"
mkdir "$scratch/tmp"
TMPDIR=$scratch/tmp "$example" "$document" 1 "$scratch/page.png" "$scratch/page.xps" | tee "$scratch/log"
[ "$(head -c 8 "$scratch/page.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no PNG written"
grep -q "page 1 of 1" "$scratch/log" || fail "the saved file is not a one-page document"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "temporary files were left: $(ls "$scratch/tmp")"
