#!/usr/bin/env bash
# Installs every Debian 12 package Quorvel needs to build, run, test and benchmark.
# Runs apt-get as root, or through sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang clang-format libclang-rt-dev llvm
  libpng-dev
  qt6-base-dev libgl-dev libxkbcommon-x11-0 libxcb-cursor0 qt6-qpa-plugins
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick xclip desktop-file-utils
  valgrind fontconfig fonts-dejavu-core
)

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
