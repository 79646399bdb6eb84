#!/usr/bin/env bash
# Checks Debian packages that scripts/debs.sh built, as their users meet them: unpacks them into
# a scratch root (dpkg -x, no root needed), checks what each holds, that no binary keeps a path
# of the build, and builds tests/consumer against that root alone through CMake and pkg-config,
# run with the packaged shared libraries.
#
#   scripts/check-debs.sh <folder with the .deb files>
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: scripts/check-debs.sh <folder with the .deb files>" >&2; exit 2; }
debs=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-check-debs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
root=$scratch/root
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$root/usr/lib/$multiarch

for package in libquorvel2 libquorvel-qt2 libquorvel-dev quorvel; do
    deb=$(find "$debs" -maxdepth 1 -name "${package}_*.deb" | head -n 1)
    [ -n "$deb" ] || fail "no $package package in $debs"
    dpkg -x "$deb" "$root"
    echo "$package: $(stat -c %s "$deb") bytes, $(dpkg-deb -c "$deb" | grep -vc '/$') files"
done
for file in "$libdir/libquorvel.so.2" "$libdir/libquorvel-qt.so.2" "$libdir/libquorvel.so" \
    "$libdir/pkgconfig/quorvel.pc" "$libdir/cmake/Quorvel/QuorvelConfig.cmake" \
    "$root/usr/include/quorvel/version.h" "$root/usr/bin/quorvel" \
    "$root/usr/share/man/man1/quorvel.1.gz" "$root/usr/share/applications/quorvel.desktop"; do
    [ -e "$file" ] || fail "the packages hold no ${file#"$root"}"
done
grep -qx 'Exec=/usr/bin/quorvel' "$root/usr/share/applications/quorvel.desktop" ||
    fail "the desktop entry does not start /usr/bin/quorvel"

# The build ran in a scratch copy named quorvel-<version>, under debian/build.
while IFS= read -r -d '' file; do
    if file -b "$file" | grep -q '^ELF'; then
        if strings -a "$file" | grep -E 'quorvel-[0-9.]+/|debian/build|/tmp/|/work/'; then
            fail "${file#"$root"} holds a path of the build"
        fi
    fi
done < <(find "$root" -type f -print0)

export LD_LIBRARY_PATH=$libdir
build=$scratch/consumer
cmake -S "$source_dir/tests/consumer" -B "$build" -DCMAKE_PREFIX_PATH="$root/usr" \
    -DQUORVEL_CONSUMER_QT=ON -DQUORVEL_CONSUMER_CHECK_HEADERS=ON >"$scratch/consumer.log" 2>&1 ||
    { cat "$scratch/consumer.log"; fail "configuring the consumer against the packages"; }
cmake --build "$build" -j "${QUORVEL_JOBS:-4}" >>"$scratch/consumer.log" 2>&1 ||
    { cat "$scratch/consumer.log"; fail "building the consumer against the packages"; }
(cd "$scratch" && "$build/quorvel_consumer") || fail "the consumer built with CMake failed"
# shellcheck disable=SC2046 # pkg-config's words are flags
c++ -std=c++20 -Wall -Wextra -Werror -o "$scratch/pkg_config_consumer" "$source_dir/tests/consumer/main.cpp" \
    $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs quorvel) ||
    fail "building the consumer with pkg-config against the packages"
(cd "$scratch" && "$scratch/pkg_config_consumer") || fail "the consumer built with pkg-config failed"
if command -v xvfb-run >/dev/null && command -v xclip >/dev/null; then
    (cd "$scratch" && QT_QPA_PLATFORM=xcb xvfb-run -a "$build/quorvel_qt_consumer") ||
        fail "the Qt consumer failed"
fi
echo "the packages' consumers passed"
