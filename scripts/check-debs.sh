#!/usr/bin/env bash
# Checks Debian packages that scripts/debs.sh built, as their users meet them: unpacks them into
# scratch roots (dpkg -x, no root needed), checks what each holds and needs, that no binary
# keeps a path of the build, and builds tests/consumer against those roots alone through CMake
# and pkg-config, run with the packaged shared libraries:
#   - the core's user, with libquorvel2 and libquorvel-dev alone and Qt out of CMake's sight:
#     the consumer and every core header; the component qt then fails and says why;
#   - the Qt user, with every package: the consumer, the Qt consumer and every header.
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
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=usr/lib/$multiarch
packages=(libquorvel2 libquorvel-qt2 libquorvel-dev libquorvel-qt-dev quorvel)

declare -A deb
for package in "${packages[@]}"; do
    deb[$package]=$(find "$debs" -maxdepth 1 -name "${package}_*.deb" | head -n 1)
    [ -n "${deb[$package]}" ] || fail "no $package package in $debs"
    # The files (not folders) each package holds, as paths without the leading "./".
    dpkg-deb --fsys-tarfile "${deb[$package]}" | tar -t | grep -v '/$' | sed 's|^\./||' |
        LC_ALL=C sort >"$scratch/$package.files"
    echo "$package: $(stat -c %s "${deb[$package]}") bytes, $(wc -l <"$scratch/$package.files") files"
done

# holds <package> <file>...: each file is in the package.
holds() {
    local package=$1 file
    shift
    for file in "$@"; do
        grep -qxF "$file" "$scratch/$package.files" || fail "$package holds no $file"
    done
}
# holds_only <package> <extended regex>...: every file of the package matches one of them, but
# for those of its own documents folder (copyright, changelog and such).
holds_only() {
    local package=$1 stray
    shift
    stray=$(grep -vE "^($(IFS='|'; echo "$*")|usr/share/doc/$package/.+)$" "$scratch/$package.files" || true)
    [ -z "$stray" ] || fail "$package holds files that belong elsewhere:"$'\n'"$stray"
}

holds libquorvel2 "$lib/libquorvel.so.2"
holds_only libquorvel2 "$lib/libquorvel\.so\.[0-9.]+"
holds libquorvel-qt2 "$lib/libquorvel-qt.so.2"
holds_only libquorvel-qt2 "$lib/libquorvel-qt\.so\.[0-9.]+"
holds libquorvel-dev usr/include/quorvel/version.h usr/include/quorvel/dib/cDIBSection.h \
    usr/include/quorvel/png/modPNG.h usr/include/quorvel/platform/gdi/gdi.h "$lib/libquorvel.so" \
    "$lib/pkgconfig/quorvel.pc" "$lib/cmake/Quorvel/QuorvelConfig.cmake" \
    "$lib/cmake/Quorvel/QuorvelConfigVersion.cmake" "$lib/cmake/Quorvel/QuorvelTargets.cmake" \
    usr/share/doc/quorvel/examples/README.md usr/share/doc/quorvel/examples/halve_pngs/halve_pngs.cpp \
    usr/share/doc/quorvel/examples/pkgconfig_make/Makefile
holds_only libquorvel-dev 'usr/include/quorvel/(commands|dib|platform|png)/.+\.h' \
    'usr/include/quorvel/version\.h' "$lib/libquorvel\.so" "$lib/pkgconfig/quorvel\.pc" \
    "$lib/cmake/Quorvel/Quorvel(Config|ConfigVersion|Targets|Targets-[a-z]+)\.cmake" \
    'usr/share/doc/quorvel/examples/(README\.md|halve_pngs/.+|pkgconfig_make/.+)'
holds libquorvel-qt-dev usr/include/quorvel/qt/image.h usr/include/quorvel/qt/picture_view.h \
    "$lib/libquorvel-qt.so" "$lib/pkgconfig/quorvel-qt.pc" "$lib/cmake/Quorvel/QuorvelQtTargets.cmake" \
    usr/share/doc/quorvel/examples/qt_viewer/qt_viewer.cpp
holds_only libquorvel-qt-dev 'usr/include/quorvel/qt/.+\.h' "$lib/libquorvel-qt\.so" \
    "$lib/pkgconfig/quorvel-qt\.pc" "$lib/cmake/Quorvel/QuorvelQtTargets(-[a-z]+)?\.cmake" \
    'usr/share/doc/quorvel/examples/qt_viewer/.+'
holds quorvel usr/bin/quorvel usr/share/man/man1/quorvel.1.gz usr/share/applications/quorvel.desktop

# depends <package>: its Depends, one package name a line.
depends() {
    dpkg-deb -f "${deb[$1]}" Depends | tr ',|' '\n' | sed 's/^ *//; s/[ (].*//' | grep .
}
if depends libquorvel-dev | grep -E 'qt'; then
    fail "libquorvel-dev depends on Qt or the Qt library: a core user would install them for nothing"
fi
for needed in libquorvel2 libpng-dev libtbb-dev; do
    depends libquorvel-dev | grep -qx "$needed" || fail "libquorvel-dev does not depend on $needed"
done
version=$(dpkg-deb -f "${deb[libquorvel-qt-dev]}" Version)
for needed in "libquorvel-dev (= $version)" "libquorvel-qt2 (= $version)" qt6-base-dev; do
    dpkg-deb -f "${deb[libquorvel-qt-dev]}" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qxF "$needed" ||
        fail "libquorvel-qt-dev does not depend on $needed"
done

# unpack <root> <package>...
unpack() {
    local root=$1 package
    shift
    for package in "$@"; do
        dpkg -x "${deb[$package]}" "$root"
    done
}
core_root=$scratch/core-root
root=$scratch/root
unpack "$core_root" libquorvel2 libquorvel-dev
unpack "$root" "${packages[@]}"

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
# Nothing the core's user gets links or includes Qt: not its CMake targets, pkg-config file or
# headers. (QuorvelConfig.cmake looks for Qt only when asked for the component qt, which the
# core consumer below, with Qt hidden, shows.)
if grep -lE 'Qt6|Qt::|#[[:space:]]*include[[:space:]]*<Q' -r "$core_root/usr/include" \
    "$core_root/$lib/cmake/Quorvel/QuorvelTargets"*.cmake "$core_root/$lib/pkgconfig"; then
    fail "libquorvel-dev's files above reach for Qt"
fi

# consumer <root> <build folder> <cmake options...>: configures and builds tests/consumer against
# the root alone.
consumer() {
    local root=$1 build=$2
    shift 2
    cmake -S "$source_dir/tests/consumer" -B "$build" -DCMAKE_PREFIX_PATH="$root/usr" \
        -DQUORVEL_CONSUMER_CHECK_HEADERS=ON "$@" >"$build.log" 2>&1 ||
        { cat "$build.log"; fail "configuring the consumer against $(basename "$root")"; }
    cmake --build "$build" -j "${QUORVEL_JOBS:-4}" >>"$build.log" 2>&1 ||
        { cat "$build.log"; fail "building the consumer against $(basename "$root")"; }
}
# pkg_config_consumer <root> <executable>: the consumer built through pkg-config's quorvel.
pkg_config_consumer() {
    # shellcheck disable=SC2046 # pkg-config's words are flags
    c++ -std=c++20 -Wall -Wextra -Werror -o "$2" "$source_dir/tests/consumer/main.cpp" \
        $(PKG_CONFIG_PATH=$1/$lib/pkgconfig pkg-config --cflags --libs quorvel) ||
        fail "building the consumer with pkg-config against $(basename "$1")"
}

# The core's user: Qt hidden from CMake, so that a package file that looked for it would fail.
consumer "$core_root" "$scratch/core-consumer" -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
pkg_config_consumer "$core_root" "$scratch/core_pkg_config_consumer"
for consumer in core-consumer/quorvel_consumer core_pkg_config_consumer; do
    (cd "$scratch" && LD_LIBRARY_PATH=$core_root/$lib "$scratch/$consumer") ||
        fail "the core consumer $consumer failed"
done
# Asking for the Qt library without its development files fails, and says what is missing.
mkdir "$scratch/qt-missing"
cat >"$scratch/qt-missing/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(QtMissing LANGUAGES CXX)
find_package(Quorvel CONFIG REQUIRED COMPONENTS qt)
EOF
if cmake -S "$scratch/qt-missing" -B "$scratch/qt-missing/build" -DQuorvel_DIR="$core_root/$lib/cmake/Quorvel" \
    >"$scratch/qt-missing.log" 2>&1; then
    cat "$scratch/qt-missing.log"
    fail "find_package(Quorvel COMPONENTS qt) succeeded without libquorvel-qt-dev"
fi
grep -q 'libquorvel-qt-dev' "$scratch/qt-missing.log" ||
    { cat "$scratch/qt-missing.log"; fail "the failed find_package(Quorvel COMPONENTS qt) does not say what is missing"; }

# The Qt user, with every package.
export LD_LIBRARY_PATH=$root/$lib
consumer "$root" "$scratch/consumer" -DQUORVEL_CONSUMER_QT=ON
(cd "$scratch" && "$scratch/consumer/quorvel_consumer") || fail "the consumer built with CMake failed"
pkg_config_consumer "$root" "$scratch/pkg_config_consumer"
(cd "$scratch" && "$scratch/pkg_config_consumer") || fail "the consumer built with pkg-config failed"
if command -v xvfb-run >/dev/null && command -v xclip >/dev/null; then
    (cd "$scratch" && QT_QPA_PLATFORM=xcb xvfb-run -a "$scratch/consumer/quorvel_qt_consumer") ||
        fail "the Qt consumer failed"
fi
echo "the packages' consumers passed"
