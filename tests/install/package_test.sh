#!/usr/bin/env bash
# Installs the build, then configures, builds and runs the consumer project against the install
# tree alone, compiling every installed header on its own as well.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"
: "${QUORVEL_CONSUMER_DIR:?set by CTest}"

install_tree

for internal in platform/gdi/object_table.h platform/gdi/pixel_rows.h platform/gdi/pixel_size.h; do
    [ ! -e "$prefix/include/quorvel/$internal" ] || fail "internal header $internal was installed"
done
[ -f "$prefix/lib/cmake/Quorvel/QuorvelConfig.cmake" ] || fail "no QuorvelConfig.cmake"
[ -f "$prefix/lib/cmake/Quorvel/QuorvelConfigVersion.cmake" ] || fail "no QuorvelConfigVersion.cmake"

# The consumer sees the install tree and nothing of the source or build tree.
consumer_build="$scratch/consumer-build"
configure=("$QUORVEL_CMAKE" -S "$QUORVEL_CONSUMER_DIR" -B "$consumer_build"
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE="$QUORVEL_CONFIG"
    -DQUORVEL_CONSUMER_CHECK_HEADERS=ON)
[ -z "${QUORVEL_GENERATOR:-}" ] || configure+=(-G "$QUORVEL_GENERATOR")
[ -z "${QUORVEL_CXX_COMPILER:-}" ] || configure+=(-DCMAKE_CXX_COMPILER="$QUORVEL_CXX_COMPILER")
# A sanitized build's libraries need the sanitizer runtime in whatever links them.
[ -z "${QUORVEL_CXX_FLAGS:-}" ] || configure+=(-DCMAKE_CXX_FLAGS="$QUORVEL_CXX_FLAGS")
"${configure[@]}" || fail "configuring the consumer"
build=("$QUORVEL_CMAKE" --build "$consumer_build")
[ -z "$QUORVEL_CONFIG" ] || build+=(--config "$QUORVEL_CONFIG")
"${build[@]}" || fail "building the consumer"

consumer=$(find "$consumer_build" -type f -name quorvel_consumer -perm -u+x | head -n 1)
[ -n "$consumer" ] || fail "no consumer executable"
(cd "$scratch" && "$consumer") || fail "the consumer reported a failure"
echo "package test passed"
