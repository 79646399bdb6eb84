#!/usr/bin/env bash
# The two halves of an install and the uninstall, as the README gives them: the Runtime
# component holds the program and what it needs to run, the Development component what a
# project building against Quorvel needs, neither the other's files; removing what an install's
# manifest lists takes every installed file away and leaves the user's own files where they are.
# The build's own manifests, which a user's uninstall reads, are left as they were.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"

# install_component <component>: cmake --install of one component into $prefix; its manifest
# is $scratch/install_manifest_<component>.txt.
install_component() {
    install_into_scratch "$scratch/install-$1.log" --component "$1" ||
        { cat "$scratch/install-$1.log"; fail "installing $1"; }
}
# listing: every file and link under $prefix, one a line.
listing() { (cd "$prefix" && find . ! -type d | LC_ALL=C sort); }

# The user's own files, there before the install: a picture in the program folder, another
# program's desktop entry.
mkdir -p "$prefix/$bindir" "$prefix/$datadir/applications"
echo picture >"$prefix/$bindir/example.png"
echo entry >"$prefix/$datadir/applications/other.desktop"
before=$(listing)
# The build's manifests as the user's install left them, to compare at the end.
for component in Development Runtime; do
    manifest="$QUORVEL_BUILD_DIR/install_manifest_$component.txt"
    [ ! -e "$manifest" ] || cp -- "$manifest" "$scratch/manifest-of-the-build-$component.txt"
done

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
    manifest="$scratch/install_manifest_$component.txt"
    [ -s "$manifest" ] || fail "no $manifest"
    xargs -d '\n' rm -f -- <"$manifest"
    xargs -d '\n' -n 1 dirname <"$manifest" | sort -u |
        xargs -d '\n' rmdir -p --ignore-fail-on-non-empty 2>/dev/null || true
done
after=$(listing)
[ "$after" = "$before" ] || fail "the uninstall left or took files: $(diff <(echo "$before") <(echo "$after"))"
[ "$(cat "$prefix/$bindir/example.png")" = picture ] || fail "the user's picture changed"
for component in Development Runtime; do
    manifest="$QUORVEL_BUILD_DIR/install_manifest_$component.txt"
    if [ -e "$scratch/manifest-of-the-build-$component.txt" ]; then
        cmp -s "$manifest" "$scratch/manifest-of-the-build-$component.txt" ||
            fail "the test rewrote the build's $manifest"
    elif [ -e "$manifest" ] && grep -qF -- "$scratch" "$manifest"; then
        fail "the test left its own $manifest in the build"
    fi
done
echo "components test passed"
