#!/usr/bin/env bash
# Builds Quorvel's Debian packages from debian/ and checks them with lintian.
#
#   scripts/debs.sh <output-dir> [dpkg-buildpackage options...]
#
# The packages are libquorvel2, libquorvel-qt2, libquorvel-dev (the core's development files,
# no Qt), libquorvel-qt-dev (the Qt library's) and quorvel (and the -dbgsym debug packages).
# They are built in a scratch copy of the tree, so that the checkout stays clean and the files
# land in <output-dir> instead of beside the checkout; the build runs the unit suites against
# the shared libraries it packages (DEB_BUILD_OPTIONS=nocheck leaves the tests out).
# lintian's report is written to <output-dir>/lintian.txt; any error or warning fails the run.
# Needs dpkg-dev, debhelper, lintian and the build dependencies in debian/control.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: scripts/debs.sh <output-dir> [dpkg-buildpackage options...]" >&2; exit 2; }
mkdir -p "$1"
output=$(cd "$1" && pwd)
shift
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-debs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The folder is named as Debian's source tree would be: quorvel-<version of debian/changelog>.
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
tree=$scratch/quorvel-$version
mkdir "$tree"
tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude='./obj-*' \
    --exclude=./debian/build --exclude=./debian/tmp -cf - . | tar -C "$tree" -xf -
jobs=${QUORVEL_JOBS:-4}
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -b -us -uc "$@")
find "$scratch" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.ddeb' -o -name '*.changes' -o -name '*.buildinfo' \) \
    -exec mv -t "$output" {} +

changes=$(find "$output" -maxdepth 1 -name 'quorvel_*.changes' | head -n 1)
lintian --fail-on error,warning --display-info --info "$changes" | tee "$output/lintian.txt"
echo "packages in $output:"
ls -l "$output"/*.deb
