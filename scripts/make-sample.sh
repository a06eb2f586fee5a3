#!/usr/bin/env bash
# Zips the sample document's markup (samples/welcome) into an XPS package.
# usage: make-sample.sh OUT.xps
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "$1")"
rm -f "$out"
cd "$root/samples/welcome"
zip -q -X -D "$out" '[Content_Types].xml' _rels/.rels FixedDocumentSequence.fdseq \
  Documents/1/FixedDocument.fdoc Documents/1/Pages/1.fpage Documents/1/Pages/2.fpage
