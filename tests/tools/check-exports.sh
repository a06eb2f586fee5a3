#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The filter module exports exactly the four entry points, nothing else.
set -euo pipefail
module="$1"
symbols=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
expected=$(printf '%s\n' fltDeletePage fltInfo fltLoad fltSave)
if [ "$symbols" != "$expected" ]; then
  echo "unexpected dynamic symbols in $module:"
  echo "$symbols"
  exit 1
fi
echo "exports: $(echo $symbols)"
