#!/usr/bin/env bash
# Installs the build and checks what a desktop reads: the desktop entry validates and starts the
# installed program by its absolute path and names the icon, and the icon theme holds the icon at every size from 16 to 256
# pixels. Exits 77 (skipped) when desktop-file-validate is missing.
set -euo pipefail

if ! command -v desktop-file-validate >/dev/null; then
    echo "skipped: desktop-file-validate is not installed (desktop-file-utils)"
    exit 77
fi

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"

install_tree
entry="$prefix/$datadir/applications/quorvel.desktop"
[ -f "$entry" ] || fail "no $datadir/applications/quorvel.desktop"
desktop-file-validate "$entry" >"$scratch/validate.log" 2>&1 || { cat "$scratch/validate.log"; fail "the desktop entry is invalid"; }
# Hints are advice, but a clean entry has none.
[ ! -s "$scratch/validate.log" ] || { cat "$scratch/validate.log"; fail "desktop-file-validate has remarks"; }
# The entry starts the installed program by its absolute path, quoted as the format asks since
# the prefix holds a space (no backslash, dollar, quote or percent sign in it to escape).
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "\"$prefix/$bindir/quorvel\"" ] ||
    fail "Exec=$exec_line is not the installed program's quoted absolute path"
icon=$(sed -n 's/^Icon=//p' "$entry")

for size in 16 32 48 64 128 256; do
    file="$prefix/$datadir/icons/hicolor/${size}x$size/apps/$icon.png"
    [ -f "$file" ] || fail "no icon of $size px"
    # IHDR's width and height, right after the 8-byte signature and the chunk's length and name.
    dimensions=$(od -An -tu1 -j16 -N8 "$file" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
    [ "$dimensions" = "${size}x$size" ] || fail "the $size px icon is $dimensions"
done
echo "desktop test passed"
