#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main job on the shipped sample: installs what is needed, builds, makes the
# sample document from its markup, describes its pages and renders them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh" >/dev/null
bash "$root/scripts/build.sh" >/dev/null
sample="$root/build/welcome.xps"
python3 "$root/scripts/make-sample.py" "$sample"
"$root/build/pexolt" info "$sample" --page 1 --dpi 150
"$root/build/pexolt" info "$sample" --page 2 --dpi 300 --json
"$root/build/pexolt" render "$sample" --all --dpi 150 -o "$root/build/welcome-page%d.png"
echo "rendered: $root/build/welcome-page1.png, $root/build/welcome-page2.png"
