#!/usr/bin/env bash
# Checks that the shared core library comes out byte for byte the same from two copies of the
# source tree in folders of different names and lengths, each built in a build folder of its
# own, and that neither holds the path of its folder (source or build).
#
#   scripts/reproducible.sh [target]    the target to build and compare (default: quorvel_core)
set -euo pipefail
target=${1:-quorvel_core}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

build_in() {
    local tree=$scratch/$1
    mkdir -p "$tree"
    tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude='./obj-*' \
        --exclude=./debian/build --exclude=./debian/tmp -cf - . | tar -C "$tree" -xf -
    cmake -S "$tree" -B "$tree/$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_SHARED_LIBS=ON -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF \
        -DQUORVEL_BUILD_PROGRAM=OFF >"$scratch/$1.log" 2>&1 || { cat "$scratch/$1.log"; exit 1; }
    cmake --build "$tree/$2" --target "$target" -j "${QUORVEL_JOBS:-4}" >>"$scratch/$1.log" 2>&1 ||
        { cat "$scratch/$1.log"; exit 1; }
}
build_in first build
build_in second-copy-with-a-longer-name out/of/tree

status=0
for first in "$scratch/first/build"/libquorvel*.so.*.*; do
    name=$(basename "$first")
    second=$scratch/second-copy-with-a-longer-name/out/of/tree/$name
    if cmp "$first" "$second"; then
        echo "$name: identical ($(stat -c %s "$first") bytes, sha256 $(sha256sum <"$first" | cut -c1-16))"
    else
        echo "FAIL: $name differs between the two builds" >&2
        status=1
    fi
    if strings -a "$first" | grep -F "$scratch"; then
        echo "FAIL: $name holds the path of its build" >&2
        status=1
    fi
done
exit $status
