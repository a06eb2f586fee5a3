#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a temporary prefix and builds the example host from
# the installed files alone, once through pkg-config (its Makefile) and once
# through find_package(Pexolt) (its CMakeLists.txt); runs both on a corpus
# page, runs the installed pexolt without LD_LIBRARY_PATH, and checks the
# installed man page and that the shipped files are stripped.
#   install-and-build-example.sh BUILD_DIR LIBDIR CORPUS_DIR PAGE_FILE "C FLAGS" [TOOLCHAIN]
# ($PEXOLT_CORPUS_DIR, when set, takes the place of CORPUS_DIR.)
set -euo pipefail
build=$1 libdir=$2 document=${PEXOLT_CORPUS_DIR:-$3}/$4 cflags=$5 toolchain=${6:-}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pexolt-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$document" ] || fail "corpus file $document is missing (set PEXOLT_CORPUS_DIR)"
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in lib/libpexolt.so.0 lib/liborvane.so.0 lib/libpexolt-host.so.0 lib/libpexolt-cli-engine.so.0 bin/pexolt \
         include/pexolt/pexolt.h include/pexolt/hostkit.h lib/pkgconfig/pexolt.pc \
         lib/cmake/Pexolt/PexoltConfig.cmake share/man/man1/pexolt.1 share/doc/pexolt/LICENSE; do
  f=${f/#lib\//$libdir/}
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for f in "$prefix/$libdir"/lib*.so.0 "$prefix/bin/pexolt"; do
  if readelf -S "$f" | grep -q '\.debug_'; then fail "$f is not stripped"; fi
done

# The installed pexolt finds liborvane and its module by its RUNPATH alone.
env -u LD_LIBRARY_PATH "$prefix/bin/pexolt" info "$document" --page 1 >/dev/null ||
  fail "the installed pexolt cannot describe $document"

# man pexolt works from the prefix and the page formats without warnings.
warnings=$(MANPATH="$prefix/share/man" MANWIDTH=80 man --warnings -E UTF-8 pexolt 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man pexolt: $warnings"
MANPATH="$prefix/share/man" MANWIDTH=80 man -E UTF-8 pexolt 2>/dev/null | grep -q 'fltInfo' ||
  fail "man pexolt does not show the page"

run_example() {  # run_example EXECUTABLE LABEL
  local out=$scratch/$2
  env -u LD_LIBRARY_PATH "$1" "$document" 1 "$out.png" "$out.xps" >"$out.log" ||
    fail "$2: the example host failed: $(cat "$out.log")"
  [ "$(head -c 8 "$out.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$2: no PNG written"
  [ "$(head -c 2 "$out.xps")" = PK ] || fail "$2: no XPS package written"
  grep -q "page 1 of 1" "$out.log" || fail "$2: the saved file is not a one-page document: $(cat "$out.log")"
}

# pkg-config, the Makefile as installed.
cp -r "$prefix/share/doc/pexolt/examples" "$scratch/with-pkg-config"
PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" \
  make -s -C "$scratch/with-pkg-config" CC="cc $cflags" >/dev/null
run_example "$scratch/with-pkg-config/pexolt-example-host" pkg-config

# find_package(Pexolt), the CMakeLists.txt as installed.
cp -r "$prefix/share/doc/pexolt/examples" "$scratch/with-cmake"
cmake_args=(-S "$scratch/with-cmake" -B "$scratch/with-cmake/build" -DCMAKE_PREFIX_PATH="$prefix"
            -DCMAKE_C_FLAGS="$cflags" -DCMAKE_BUILD_TYPE=Release)
[ -z "$toolchain" ] || cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
cmake "${cmake_args[@]}" >/dev/null
cmake --build "$scratch/with-cmake/build" >/dev/null
run_example "$scratch/with-cmake/build/pexolt-example-host" find_package
echo "installed, built and ran the example host both ways"
