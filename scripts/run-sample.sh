#!/usr/bin/env bash
# The main job on the shipped sample: installs what is needed, builds, makes the
# sample document from its markup and describes each of its pages.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh" >/dev/null
bash "$root/scripts/build.sh" >/dev/null
sample="$root/build/welcome.xps"
bash "$root/scripts/make-sample.sh" "$sample"
"$root/build/pexolt" info "$sample" --page 1 --dpi 150
"$root/build/pexolt" info "$sample" --page 2 --dpi 300 --json
