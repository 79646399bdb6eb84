#!/usr/bin/env bash
# Installs the build and runs the Qt consumer against the install tree alone, built through
# find_package and through pkg-config, on a virtual X server: QImage round trips, and a copy to
# the system clipboard read back by xclip. Runs on the private X server run_on_private_display
# starts for it; exits 77 (skipped) when xclip is missing.
set -euo pipefail

[ -n "${DISPLAY:-}" ] || { echo "no X display: run me through run_on_private_display" >&2; exit 1; }
if ! command -v xclip >/dev/null; then
    echo "skipped: xclip is not installed"
    exit 77
fi

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"
: "${QUORVEL_CONSUMER_DIR:?set by CTest}"

install_tree
[ -f "$prefix/$libdir/pkgconfig/quorvel-qt.pc" ] || fail "no $libdir/pkgconfig/quorvel-qt.pc"
[ -f "$prefix/$includedir/qt/image.h" ] || fail "no qt/image.h"

build_consumer "$scratch/consumer-build" -DQUORVEL_CONSUMER_QT=ON -DQUORVEL_CONSUMER_CHECK_HEADERS=ON
cmake_consumer=$(find "$scratch/consumer-build" -type f -name quorvel_qt_consumer -perm -u+x | head -n 1)
[ -n "$cmake_consumer" ] || fail "no Qt consumer executable"
# Qt's headers refuse code that is not position independent.
QUORVEL_CXX_FLAGS="${QUORVEL_CXX_FLAGS:-} -fPIC" \
    compile_with_pkg_config "$scratch/pkg_config_qt_consumer" "$QUORVEL_CONSUMER_DIR/qt_main.cpp" quorvel-qt

for consumer in "$cmake_consumer" "$scratch/pkg_config_qt_consumer"; do
    (cd "$scratch" && QT_QPA_PLATFORM=xcb "$consumer") || fail "$(basename "$consumer") reported a failure"
done
echo "Qt package test passed"
