#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Lists every tracked source, build or script file whose first three lines
# carry no SPDX licence line; exits 1 when there is one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# Outside a git checkout there is no list of tracked files: skipped.
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout"; exit 77; }
missing=0
while IFS= read -r file; do
  case "$file" in fuzz/seeds/*|fuzz/regressions/*|samples/*) continue ;; esac
  [ -f "$file" ] || continue
  if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: '; then
    echo "no SPDX licence line: $file"
    missing=1
  fi
done < <(git ls-files -- '*.cpp' '*.h' '*.c' '*.js' '*.sh' '*.py' '*.cmake' '*.map' '*CMakeLists.txt' '.ci/*')
exit "$missing"
