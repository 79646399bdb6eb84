#!/usr/bin/env bash
# Installs the build, checks the tree's layout, then builds and runs the consumer against the
# install tree alone: through find_package (compiling every installed header on its own as well)
# and through pkg-config.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"
: "${QUORVEL_CONSUMER_DIR:?set by CTest}"

install_tree

# A layer's detail/ headers and its test doubles (testing.h) stay in the source tree.
internal=$(find "$prefix/$includedir" -name detail -o -name testing.h)
[ -z "$internal" ] || fail "internal headers were installed: $internal"
[ -f "$prefix/$includedir/dib/cDIBSection.h" ] || fail "no dib/cDIBSection.h in $includedir"
# A shared library exports what its public headers declare between these two lines, and nothing
# else: a public header without them would leave its functions out of the shared libraries.
while IFS= read -r -d '' header; do
    if ! grep -q '^#pragma GCC visibility push(default)$' "$header" ||
        ! grep -q '^#pragma GCC visibility pop$' "$header"; then
        fail "${header#"$prefix/$includedir/"} does not declare its API between visibility push(default) and pop"
    fi
done < <(find "$prefix/$includedir" -name '*.h' -print0)
for file in cmake/Quorvel/QuorvelConfig.cmake cmake/Quorvel/QuorvelConfigVersion.cmake \
    pkgconfig/quorvel.pc; do
    [ -f "$prefix/$libdir/$file" ] || fail "no $libdir/$file"
done
[ -f "$prefix/$includedir/version.h" ] || fail "no version.h in $includedir"
# Two libraries, whatever the layers: the core one and, with Qt, the toolkit edge.
[ -n "$(find "$prefix/$libdir" -maxdepth 1 -name 'libquorvel.*')" ] || fail "no libquorvel in $libdir"
stray=$(find "$prefix/$libdir" -maxdepth 1 -name 'libquorvel*' ! -name 'libquorvel.*' ! -name 'libquorvel-qt.*')
[ -z "$stray" ] || fail "libraries beside libquorvel and libquorvel-qt: $stray"
for doc in LICENSE CHANGELOG.md; do
    [ -f "$prefix/$datadir/doc/Quorvel/$doc" ] || fail "no $doc in $datadir/doc/Quorvel"
done

build_consumer "$scratch/consumer-build" -DQUORVEL_CONSUMER_CHECK_HEADERS=ON
consumer=$(find "$scratch/consumer-build" -type f -name quorvel_consumer -perm -u+x | head -n 1)
[ -n "$consumer" ] || fail "no consumer executable"
(cd "$scratch" && "$consumer") || fail "the consumer built with CMake reported a failure"

compile_with_pkg_config "$scratch/pkg_config_consumer" "$QUORVEL_CONSUMER_DIR/main.cpp" quorvel
(cd "$scratch" && "$scratch/pkg_config_consumer") ||
    fail "the consumer built with pkg-config reported a failure"
echo "package test passed"
