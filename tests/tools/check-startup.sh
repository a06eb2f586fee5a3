#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What pexolt loads when it starts:
#  - no shipped binary has an empty RUNPATH entry (the loader reads one as
#    the current folder, and would look for every library there first);
#  - --version and rendering to PNG load neither the engine module nor, for
#    --version, any library of the engine's (cairo, expat, libzip, FreeType,
#    lcms2); the engine module exports its one entry table;
#  - reading a package (render, info) loads no libzip, nor the libcrypto and
#    libbz2 it brings, while editing one (save --append) does;
#  - without the engine module, a command that needs it says so and fails,
#    while rendering through the filter still works.
#   check-startup.sh PEXOLT FILTER HOST ENGINE
set -euo pipefail
pexolt=$1 filter=$2 host=$3 engine=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pexolt-startup.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

for binary in "$pexolt" "$filter" "$host" "$engine"; do
  runpath=$(readelf -d "$binary" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ -n "$runpath" ] || continue
  case ":$runpath:" in
    *::*) fail "$binary has an empty RUNPATH entry: '$runpath'" ;;
  esac
done

symbols=$(nm -D --defined-only "$engine" | awk '{print $3}')
[ "$symbols" = pexoltCliEngineEntries ] || fail "the engine module exports: $(echo $symbols)"

# A one-page document with one filled square, zipped here.
mkdir -p "$scratch/doc/_rels" "$scratch/doc/Documents/1/Pages"
cat >"$scratch/doc/[Content_Types].xml" <<'XML'
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/><Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/><Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/></Types>
XML
cat >"$scratch/doc/_rels/.rels" <<'XML'
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" Target="/FixedDocumentSequence.fdseq" Id="R0"/></Relationships>
XML
cat >"$scratch/doc/FixedDocumentSequence.fdseq" <<'XML'
<FixedDocumentSequence xmlns="http://schemas.microsoft.com/xps/2005/06"><DocumentReference Source="/Documents/1/FixedDocument.fdoc"/></FixedDocumentSequence>
XML
cat >"$scratch/doc/Documents/1/FixedDocument.fdoc" <<'XML'
<FixedDocument xmlns="http://schemas.microsoft.com/xps/2005/06"><PageContent Source="/Documents/1/Pages/1.fpage"/></FixedDocument>
XML
cat >"$scratch/doc/Documents/1/Pages/1.fpage" <<'XML'
<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="96" Height="96" xml:lang="en"><Path Data="M 10,10 L 50,10 50,50 10,50 Z" Fill="#FF0000"/></FixedPage>
XML
python3 - "$scratch/doc" "$scratch/page.xps" <<'PY'
import os, sys, zipfile
root, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            z.write(path, os.path.relpath(path, root))
PY

LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/version" "$pexolt" --version >/dev/null
for name in libcairo libexpat libzip libfreetype liblcms2 libpexolt-cli-engine libpexolt.so; do
  if cat "$scratch"/version.* | grep -q "file=$name"; then fail "pexolt --version loads $name"; fi
done
LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/render" "$pexolt" --filter "$filter" render "$scratch/page.xps" \
  --page 1 --dpi 48 -o "$scratch/page.png" >/dev/null
[ -s "$scratch/page.png" ] || fail "pexolt render wrote no PNG"
if cat "$scratch"/render.* | grep -q "file=libpexolt-cli-engine"; then fail "rendering to PNG loads the engine module"; fi
LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/info" "$pexolt" --filter "$filter" info "$scratch/page.xps" >/dev/null
for name in libzip libcrypto libbz2; do
  for command in render info; do
    if cat "$scratch/$command".* | grep -q "file=$name"; then fail "pexolt $command loads $name"; fi
  done
done
cp "$scratch/page.xps" "$scratch/edited.xps"
LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/save" "$pexolt" --filter "$filter" save "$scratch/page.png" \
  "$scratch/edited.xps" --append >/dev/null || fail "pexolt save --append"
cat "$scratch"/save.* | grep -q "file=libzip" || fail "pexolt save does not load libzip (is this check blind?)"

# pexolt without the engine module beside it: liborvane is all it needs to start.
mkdir "$scratch/bare"
cp "$pexolt" "$scratch/bare/pexolt"
ln -s "$(cd "$(dirname "$pexolt")" && pwd)/liborvane.so.0" "$scratch/bare/liborvane.so.0"
status=0
env -u LD_LIBRARY_PATH "$scratch/bare/pexolt" --filter "$filter" text "$scratch/page.xps" \
  >"$scratch/bare.out" 2>"$scratch/bare.err" || status=$?
[ "$status" -ne 0 ] || fail "pexolt text succeeded without the engine module"
grep -q "engine module cannot be loaded" "$scratch/bare.err" || fail "pexolt text without the engine module: $(cat "$scratch/bare.err")"
env -u LD_LIBRARY_PATH "$scratch/bare/pexolt" --filter "$filter" render "$scratch/page.xps" --page 1 --dpi 48 \
  -o "$scratch/bare.png" || fail "pexolt render without the engine module"
[ -s "$scratch/bare.png" ] || fail "pexolt render without the engine module wrote no PNG"
echo "RUNPATHs without empty entries; --version and PNG rendering load no engine library; reading loads no libzip"
