#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds natively with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitized/ and runs every test there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -G Ninja -S "$root" -B "$root/build-sanitized" -DPEXOLT_NATIVE=ON -DPEXOLT_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$root/build-sanitized"
ctest --test-dir "$root/build-sanitized" --output-on-failure -j"$(nproc)"
