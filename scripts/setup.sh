#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs every Debian package the project needs to build, test and benchmark.
# Idempotent: safe to run again on a machine that already has everything.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

# The shipped filter is a 32-bit module, so the :i386 development packages are
# needed beside the native ones (the engine also builds natively for sanitizers).
LIBS=(
  libzip-dev libexpat1-dev libcairo2-dev libfreetype-dev liblcms2-dev
  libpng-dev libjpeg62-turbo-dev libtiff-dev libjxr-dev zlib1g-dev libdeflate-dev
  libgtest-dev libgmock-dev
)
TOOLS=(
  build-essential g++-multilib cmake ninja-build pkg-config
  mupdf-tools zip unzip python3 bc fonts-dejavu-core libjxr-tools
  man-db groff-base dpkg-dev
)

packages=("${TOOLS[@]}")
for lib in "${LIBS[@]}"; do
  packages+=("$lib" "$lib:i386")
done

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif [ "${need_update:-0}" = 1 ]; then
  $SUDO apt-get update -qq
fi
echo "setup: all packages present"
