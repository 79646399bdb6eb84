#!/usr/bin/env bash
# Installs the Debian 12 packages that Quorvel needs and are not installed yet.
#
#   scripts/install-deps.sh [set ...]            install what the sets need (default: every set)
#   scripts/install-deps.sh --list [set ...]     print the sets' packages, one a line
#   scripts/install-deps.sh --missing [set ...]  print those of them not installed, one a line
#
# Sets:
#   run    build and start the program: compiler, CMake, Ninja, libpng, zlib, Qt 6, the fonts, and
#          Xvfb for a machine without a desktop
#   test   everything else the test suite, the benchmarks and CI use: GoogleTest, Google
#          Benchmark, clang with its sanitizers and libFuzzer, clang-format, valgrind, Doxygen
#          for the API reference, the X tools of the end-to-end tests, the screen reader Orca
#          with at-spi and speech-dispatcher (what a blind user hears), and the release checks:
#          abigail-tools (the ABI baseline), debhelper, dpkg-dev and lintian (the Debian packages)
#
# Nothing is fetched when every package is installed already: the check is dpkg-query alone, so
# a second start needs neither the network nor root. Otherwise apt-get runs as root, or through
# sudo when not root, and waits for a package manager that holds the dpkg lock instead of
# failing at once.
#
# Environment: QUORVEL_APT_LOCK_TIMEOUT  seconds to wait for the dpkg lock (default 600).
set -euo pipefail

# One group a line; add a package to the set whose users need it.
run_packages=(
  build-essential cmake ninja-build pkg-config
  libpng-dev zlib1g-dev libtbb-dev
  qt6-base-dev libgl-dev libxkbcommon-x11-0 libxcb-cursor0 qt6-qpa-plugins
  fontconfig fonts-dejavu-core
  xvfb xauth
)
test_packages=(
  git
  libgtest-dev libgmock-dev googletest libbenchmark-dev libopencv-dev
  clang clang-format libclang-rt-dev llvm
  valgrind doxygen
  orca at-spi2-core speech-dispatcher speech-dispatcher-audio-plugins dbus-daemon
  xdotool x11-utils imagemagick xclip desktop-file-utils
  abigail-tools lintian debhelper dpkg-dev libx11-dev
)
all_sets=(run test)

packages_of() {
  case $1 in
    run) printf '%s\n' "${run_packages[@]}" ;;
    test) printf '%s\n' "${test_packages[@]}" ;;
    *)
      echo "install-deps.sh: no package set named '$1' (sets: ${all_sets[*]})" >&2
      return 2
      ;;
  esac
}

mode=install
case ${1:-} in
  --list) mode=list ;;
  --missing) mode=missing ;;
esac
if [ "$mode" != install ]; then
  shift
fi
sets=("$@")
if [ ${#sets[@]} -eq 0 ]; then
  sets=("${all_sets[@]}")
fi

wanted=()
for set in "${sets[@]}"; do
  packages_of "$set" >/dev/null
  mapfile -t -O "${#wanted[@]}" wanted < <(packages_of "$set")
done

if [ "$mode" = list ]; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

# dpkg-query names every package it knows with its state ("ii" once installed) and is silent
# about the ones it has never heard of: both kinds left over are missing.
declare -A installed=()
while read -r package state; do
  if [[ $state == ?i* ]]; then
    installed[$package]=1
  fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for package in "${wanted[@]}"; do
  if [ -z "${installed[$package]:-}" ]; then
    missing+=("$package")
  fi
done
if [ "$mode" = missing ]; then
  if [ ${#missing[@]} -ne 0 ]; then
    printf '%s\n' "${missing[@]}"
  fi
  exit 0
fi
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "install-deps.sh: these packages are missing and installing them needs root:" \
    "apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "install-deps.sh: installing ${missing[*]}"
apt_options=(-q -o "DPkg::Lock::Timeout=${QUORVEL_APT_LOCK_TIMEOUT:-600}")
# Through env, because sudo does not pass the caller's environment on.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing[@]}"
