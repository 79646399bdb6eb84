#!/usr/bin/env bash
# scripts/abi.sh catches a broken interface: in a scratch copy of the source tree cDIBSection
# gains a data member (its size and every member's place change, as a release might do by
# mistake), the shared core library alone is built there, and the check against the
# repository's baseline must fail and name the class. Exits 77 (skipped) without abigail-tools.
set -euo pipefail
: "${QUORVEL_SOURCE_DIR:?set by CTest}" "${QUORVEL_CMAKE:?set by CTest}"
for tool in abidw abidiff; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (abigail-tools)"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-abi-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The tree as a release would have it: no build folders, no package build, no history.
tree=$scratch/source
mkdir "$tree"
tar -C "$QUORVEL_SOURCE_DIR" --exclude=./.git --exclude='./build*' --exclude='./obj-*' \
    --exclude=./debian/tmp -cf - . | tar -C "$tree" -xf -
header=$tree/quorvel/dib/cDIBSection.h
grep -q '^    platform::gdi::HBITMAP hDibBitmap;$' "$header" || fail "cDIBSection's first member moved: update this test"
sed -i 's/^    platform::gdi::HBITMAP hDibBitmap;$/    std::uint64_t addedMember = 0;\n&/' "$header"

configure=("$QUORVEL_CMAKE" -S "$tree" -B "$scratch/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DBUILD_SHARED_LIBS=ON -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF
    -DQUORVEL_BUILD_PROGRAM=OFF)
[ -z "${QUORVEL_GENERATOR:-}" ] || configure+=(-G "$QUORVEL_GENERATOR")
"${configure[@]}" >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; fail "configuring the scratch tree"; }
"$QUORVEL_CMAKE" --build "$scratch/build" --target quorvel_core -j "${QUORVEL_JOBS:-4}" \
    >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; fail "building the scratch core library"; }

if bash "$tree/scripts/abi.sh" check "$scratch/build" >"$scratch/check.log" 2>&1; then
    cat "$scratch/check.log"
    fail "the check passed a cDIBSection that grew"
fi
cat "$scratch/check.log"
grep -q 'FAIL: libquorvel.so.2 breaks the interface' "$scratch/check.log" || fail "the check failed for another reason"
grep -q "class quorvel::cDIBSection" "$scratch/check.log" || fail "the report does not name cDIBSection"
echo "ABI check test passed: the grown class was caught"
