#!/usr/bin/env bash
# scripts/abi.sh catches a broken interface and lets a compatible one pass. In one scratch copy
# of the source tree the shared core library alone is built and checked against the
# repository's baseline at each of these steps (each rebuilds only what its edit reaches):
#   1. MessageBoxService::Show takes its style by const reference instead of by value (an old
#      override then reads an address as its style): must fail and name the new Show;
#   2. that undone, an enumerator added to MessageStyle and ShowMessage's by-value style made
#      const (compatible changes, which libabigail calls harmless): must pass;
#   3. besides those, cDIBSection gains a data member (its size and every member's place
#      change): must fail and name the class.
# Exits 77 (skipped) without abigail-tools.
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

# edit <file> <sed script> <what must then be in the file>: the edit, or a failure saying the
# file moved on from what this test knows.
edit() {
    sed -z -i "$2" "$tree/$1"
    grep -qF -- "$3" "$tree/$1" || fail "$1 no longer reads as this test expects: update this test"
}
# undo <file>...: the files as the repository has them.
undo() {
    local file
    for file in "$@"; do
        cp "$QUORVEL_SOURCE_DIR/$file" "$tree/$file"
    done
}

configure=("$QUORVEL_CMAKE" -S "$tree" -B "$scratch/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DBUILD_SHARED_LIBS=ON -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF
    -DQUORVEL_BUILD_PROGRAM=OFF)
[ -z "${QUORVEL_GENERATOR:-}" ] || configure+=(-G "$QUORVEL_GENERATOR")
"${configure[@]}" >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; fail "configuring the scratch tree"; }

# check <what was changed>: builds the core library and runs the check on it; its status is
# the check's.
check() {
    echo "--- $1"
    "$QUORVEL_CMAKE" --build "$scratch/build" --target quorvel_core -j "${QUORVEL_JOBS:-4}" \
        >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; fail "building the scratch core library ($1)"; }
    local status=0
    bash "$tree/scripts/abi.sh" check "$scratch/build" >"$scratch/check.log" 2>&1 || status=$?
    cat "$scratch/check.log"
    return $status
}
# must_break <what was changed> <text the report must hold>
must_break() {
    if check "$1"; then
        fail "the check passed $1"
    fi
    grep -q 'FAIL: libquorvel.so.2 breaks the interface' "$scratch/check.log" ||
        fail "the check failed for another reason ($1)"
    grep -qF -- "$2" "$scratch/check.log" || fail "the report does not name what changed ($1): $2"
}

services=quorvel/platform/services
# Every override in the core library follows the changed Show, so that the library builds.
for file in services.h services.cpp testing.h; do
    edit "$services/$file" 's/\bMessageStyle\( style\)\?,\(\s\+\)const std::string& title/const MessageStyle\&\1,\2const std::string\& title/g' \
        'const MessageStyle&'
done
grep -qF 'virtual void Show(const std::string& text, const MessageStyle& style,' "$tree/$services/services.h" ||
    fail "MessageBoxService::Show no longer reads as this test expects: update this test"
must_break "a virtual function's parameter that changed type in place" \
    "'method virtual void quorvel::platform::services::MessageBoxService::Show(const std::string&, const quorvel::platform::services::MessageStyle&, const std::string&, const std::string&)'"
undo "$services/services.h" "$services/services.cpp" "$services/testing.h"

edit "$services/services.h" 's/Error = 16, Information = 64 }/Error = 16, Warning = 48, Information = 64 }/' \
    'Warning = 48'
for file in services.h services.cpp; do
    edit "$services/$file" 's/\nvoid ShowMessage(const std::string& text, MessageStyle style/\nvoid ShowMessage(const std::string\& text, const MessageStyle style/' \
        'ShowMessage(const std::string& text, const MessageStyle style'
done
check "compatible changes: an enumerator added, a by-value parameter made const" ||
    fail "the check refused compatible changes"

edit quorvel/dib/cDIBSection.h 's/\n    platform::gdi::HBITMAP hDibBitmap;\n/\n    std::uint64_t addedMember = 0;&/' \
    'addedMember'
must_break "a cDIBSection that grew" "class quorvel::cDIBSection"

echo "ABI check test passed: the changed virtual parameter and the grown class were caught, the compatible changes passed"
