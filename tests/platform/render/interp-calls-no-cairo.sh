#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The page walk draws through device::Device: no file of interp/ includes a
# cairo header or calls a cairo function (the raster back end does that).
#   interp-calls-no-cairo.sh INTERP_DIR
set -euo pipefail
interp=$1
sources=$(find "$interp" -name '*.cpp' -o -name '*.h')
[ -n "$sources" ] || { echo "no sources in $interp"; exit 1; }
# shellcheck disable=SC2086
if found=$(grep -HnE '#[[:space:]]*include[[:space:]]*[<"]cairo|\bcairo_[a-z0-9_]+[[:space:]]*\(' $sources); then
  echo "cairo in the page walk:"
  echo "$found"
  exit 1
fi
