#!/usr/bin/env bash
# The two halves of an install and the uninstall, as the README gives them: the Runtime
# component holds the program and what it needs to run, the Development component what a
# project building against Quorvel needs, neither the other's files; removing what an install's
# manifest lists takes every installed file away and leaves the user's own files where they are.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"

# install_component <component>: cmake --install of one component into $prefix.
install_component() {
    local install=(flock "$QUORVEL_BUILD_DIR/.install.lock" "$QUORVEL_CMAKE" --install "$QUORVEL_BUILD_DIR" --prefix "$prefix" --component "$1")
    [ -z "$QUORVEL_CONFIG" ] || install+=(--config "$QUORVEL_CONFIG")
    "${install[@]}" >"$scratch/install-$1.log" 2>&1 || { cat "$scratch/install-$1.log"; fail "installing $1"; }
}
# listing: every file and link under $prefix, one a line.
listing() { (cd "$prefix" && find . ! -type d | LC_ALL=C sort); }

# The user's own files, there before the install: a picture in the program folder, another
# program's desktop entry.
mkdir -p "$prefix/$bindir" "$prefix/$datadir/applications"
echo picture >"$prefix/$bindir/example.png"
echo entry >"$prefix/$datadir/applications/other.desktop"
before=$(listing)

with_qt=OFF
[ ! -f "$QUORVEL_BUILD_DIR/quorvel-qt.pc" ] || with_qt=ON

install_component Runtime
runtime=$(listing)
if [ "$with_qt" = ON ]; then
    for file in "$bindir/quorvel" "$datadir/applications/quorvel.desktop" \
        "$datadir/icons/hicolor/48x48/apps/quorvel.png" "$datadir/man/man1/quorvel.1"; do
        [ -e "$prefix/$file" ] || fail "the Runtime component has no $file"
    done
fi
[ -f "$prefix/$datadir/doc/Quorvel/README.md" ] || fail "the Runtime component has no README"
if [ "${QUORVEL_SHARED:-OFF}" = ON ]; then
    [ -e "$prefix/$libdir/libquorvel.so.2" ] || fail "the Runtime component lacks the library the program runs with"
fi
developer=$(echo "$runtime" | grep -E '/include/|\.a$|\.so$|\.pc$|/cmake/' || true)
[ -z "$developer" ] || fail "the Runtime component holds developer files: $developer"

install_component Development
both=$(listing)
for file in "$includedir/dib/cDIBSection.h" "$includedir/version.h" \
    "$libdir/cmake/Quorvel/QuorvelConfig.cmake" "$libdir/pkgconfig/quorvel.pc"; do
    [ -e "$prefix/$file" ] || fail "the Development component has no $file"
done
added=$(comm -13 <(echo "$runtime") <(echo "$both"))
program=$(echo "$added" | grep -E "/$bindir/|/applications/|/icons/|/man/|/doc/Quorvel/" || true)
[ -z "$program" ] || fail "the Development component holds the program's files: $program"

# The README's uninstall, for each install made: every file the manifest lists, then the
# folders that left empty.
for component in Development Runtime; do
    manifest="$QUORVEL_BUILD_DIR/install_manifest_$component.txt"
    [ -s "$manifest" ] || fail "no $manifest"
    xargs -d '\n' rm -f -- <"$manifest"
    xargs -d '\n' -n 1 dirname <"$manifest" | sort -u |
        xargs -d '\n' rmdir -p --ignore-fail-on-non-empty 2>/dev/null || true
done
after=$(listing)
[ "$after" = "$before" ] || fail "the uninstall left or took files: $(diff <(echo "$before") <(echo "$after"))"
[ "$(cat "$prefix/$bindir/example.png")" = picture ] || fail "the user's picture changed"
echo "components test passed"
