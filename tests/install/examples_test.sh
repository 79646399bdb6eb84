#!/usr/bin/env bash
# Installs the build, then builds the examples from the installed copy of their sources against
# the install tree alone, as a user of the package would, and runs each: halve_pngs on a folder
# of two PngSuite files, a PNG of one pixel and a file that is not a PNG; the gradient program
# through pkg-config and make; and, with Qt, qt_viewer showing the halved files offscreen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"
: "${QUORVEL_DATA_DIR:?set by CTest}"

install_tree
examples="$prefix/$datadir/doc/quorvel/examples"
for file in README.md halve_pngs/CMakeLists.txt halve_pngs/halve_pngs.cpp qt_viewer/CMakeLists.txt \
    qt_viewer/qt_viewer.cpp pkgconfig_make/Makefile pkgconfig_make/gradient.cpp; do
    [ -f "$examples/$file" ] || fail "no $datadir/doc/quorvel/examples/$file"
done
# A shared install in a private prefix: the programs built by make find the libraries this way
# (the CMake ones carry the path in their RUNPATH).
export LD_LIBRARY_PATH="$prefix/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

# build_example <name> [cmake options...]: configures and builds examples/<name> against the
# install tree, with the build's compiler and sanitizer flags and strict warnings; prints the
# executable's path.
build_example() {
    local name=$1 build="$scratch/build-$1"
    shift
    local configure=("$QUORVEL_CMAKE" -S "$examples/$name" -B "$build" -DCMAKE_PREFIX_PATH="$prefix"
        -DCMAKE_BUILD_TYPE="$QUORVEL_CONFIG"
        "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Werror ${QUORVEL_CXX_FLAGS:-}" "$@")
    [ -z "${QUORVEL_GENERATOR:-}" ] || configure+=(-G "$QUORVEL_GENERATOR")
    [ -z "${QUORVEL_CXX_COMPILER:-}" ] || configure+=(-DCMAKE_CXX_COMPILER="$QUORVEL_CXX_COMPILER")
    "${configure[@]}" >"$scratch/$name.log" 2>&1 || { cat "$scratch/$name.log" >&2; fail "configuring $name"; }
    "$QUORVEL_CMAKE" --build "$build" >>"$scratch/$name.log" 2>&1 ||
        { cat "$scratch/$name.log" >&2; fail "building $name"; }
    local program
    program=$(find "$build" -type f -name "$name" -perm -u+x | head -n 1)
    [ -n "$program" ] || fail "no $name executable"
    echo "$program"
}

# png_size <file>: "width height" from the file's header (IHDR, bytes 16 to 23, big-endian).
png_size() {
    local b
    read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
    [ ${#b[@]} -eq 8 ] || fail "$1 is too short for a PNG header"
    echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3])) $(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

# --- halve_pngs: every PNG halved, the failure named, the exit status of a partial failure.
halve=$(build_example halve_pngs)
in="$scratch/in folder"
out="$scratch/out folder"
mkdir "$in"
cp "$QUORVEL_DATA_DIR/pngsuite/basn6a08.png" "$QUORVEL_DATA_DIR/pngsuite/s09n3p02.png" \
    "$QUORVEL_DATA_DIR/pngsuite/s01n3p01.png" "$in/"
echo "not a picture" >"$in/notes.png"
echo "not a PNG name" >"$in/readme.txt"
status=0
"$halve" "$in" "$out" >"$scratch/halve.out" 2>"$scratch/halve.err" || status=$?
[ "$status" -eq 1 ] || { cat "$scratch/halve.err"; fail "halve_pngs with a bad file exited $status, not 1"; }
[ "$(wc -l <"$scratch/halve.err")" -eq 1 ] || { cat "$scratch/halve.err"; fail "halve_pngs did not print exactly one failure"; }
grep -q 'notes\.png.*not a PNG' "$scratch/halve.err" ||
    { cat "$scratch/halve.err"; fail "halve_pngs's failure line does not name notes.png and its reason"; }
# 32 x 32 -> 16 x 16, 9 x 9 -> 4 x 4 (rounded down), 1 x 1 stays.
for expected in "basn6a08.png 16 16" "s09n3p02.png 4 4" "s01n3p01.png 1 1"; do
    read -r name width height <<<"$expected"
    [ -f "$out/$name" ] || fail "halve_pngs wrote no $name"
    [ "$(png_size "$out/$name")" = "$width $height" ] ||
        fail "$name halved is $(png_size "$out/$name"), not $width $height"
done
if [ -e "$out/notes.png" ] || [ -e "$out/readme.txt" ]; then
    fail "halve_pngs wrote a file for a failure or a non-PNG"
fi

rm "$in/notes.png"
"$halve" "$in" "$scratch/out again" >/dev/null || fail "halve_pngs on good files alone did not exit 0"
for arguments in "" "$in" "$in|$in"; do
    status=0
    IFS='|' read -r -a words <<<"$arguments"
    "$halve" "${words[@]}" 2>/dev/null || status=$?
    [ "$status" -eq 2 ] || fail "halve_pngs with arguments '${arguments//|/ }' exited $status, not 2"
done

# --- gradient: a Makefile and pkg-config, built in a copy of the installed folder.
cp -R "$examples/pkgconfig_make" "$scratch/pkgconfig_make"
PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" make -C "$scratch/pkgconfig_make" \
    CXX="${QUORVEL_CXX_COMPILER:-c++}" CXXFLAGS="-O2 -Wall -Wextra -Wpedantic -Werror ${QUORVEL_CXX_FLAGS:-}" \
    >"$scratch/make.log" 2>&1 || { cat "$scratch/make.log"; fail "building pkgconfig_make with make"; }
line=$("$scratch/pkgconfig_make/gradient" "$scratch/gradient.png" 40 30) || fail "gradient failed"
[ "$line" = "$scratch/gradient.png: 40 x 30 pixels" ] || fail "gradient printed '$line'"
[ "$(png_size "$scratch/gradient.png")" = "40 30" ] || fail "gradient.png is $(png_size "$scratch/gradient.png")"

# --- qt_viewer: the halved files shown offscreen at their size, a bad file refused.
if [ "${QUORVEL_WITH_QT:-OFF}" = ON ]; then
    viewer=$(build_example qt_viewer)
    export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    for expected in "basn6a08.png 16 x 16" "s09n3p02.png 4 x 4"; do
        read -r name size <<<"$expected"
        line=$("$viewer" --check "$out/$name") || fail "qt_viewer --check $name failed"
        [ "$line" = "shown $size" ] || fail "qt_viewer showed $name as '$line', not 'shown $size'"
    done
    status=0
    echo "not a picture" >"$scratch/bad.png"
    "$viewer" --check "$scratch/bad.png" 2>/dev/null || status=$?
    [ "$status" -eq 1 ] || fail "qt_viewer on a file that is not a PNG exited $status, not 1"
fi
echo "examples test passed"
