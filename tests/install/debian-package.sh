#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package of the build with CPack, checks its dependencies
# (from dpkg-shlibdeps, plus libzip, libtiff and libjxr, which the filter opens
# at run time), unpacks it into a scratch root with dpkg -x and runs pexolt from
# there without LD_LIBRARY_PATH.
#   debian-package.sh BUILD_DIR CORPUS_DIR PAGE_FILE
# ($PEXOLT_CORPUS_DIR, when set, takes the place of CORPUS_DIR.)
set -euo pipefail
build=$1 document=${PEXOLT_CORPUS_DIR:-$2}/$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pexolt-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$document" ] || fail "corpus file $document is missing (set PEXOLT_CORPUS_DIR)"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$scratch/cpack.log")"
package=$(ls "$scratch"/out/*.deb)
depends=$(dpkg-deb -f "$package" Depends)
for needed in libc6 libcairo2 libzip4 libexpat1 libpng16-16 libtiff6 libjxr0; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
dpkg-deb -c "$package" | grep -q '/usr/share/man/man1/pexolt.1' || fail "the package has no man page"

dpkg -x "$package" "$scratch/root"
pexolt=$(find "$scratch/root" -path '*/bin/pexolt' -type f)
[ -n "$pexolt" ] || fail "the package holds no pexolt"
env -u LD_LIBRARY_PATH "$pexolt" --version | grep -q "^pexolt " || fail "pexolt --version"
env -u LD_LIBRARY_PATH TMPDIR="$scratch" "$pexolt" render "$document" --page 1 --dpi 48 -o "$scratch/page.png" ||
  fail "the unpacked pexolt cannot render $document"
[ "$(head -c 4 "$scratch/page.png" | od -An -tx1 | tr -d ' \n')" = 89504e47 ] || fail "no PNG rendered"
echo "$(basename "$package"): Depends: $depends"
