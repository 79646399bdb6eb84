# shellcheck shell=bash disable=SC2034
# Shared by the install tests: settings from CTest, a scratch folder, and polling with a limit.
# Sourced, not run.

: "${QUORVEL_BUILD_DIR:?set by CTest}" "${QUORVEL_CMAKE:?set by CTest}"
QUORVEL_CONFIG=${QUORVEL_CONFIG-}  # empty for a build without a build type
# The install's folders below its prefix, as the build under test was configured; read by the
# scripts that source this file.
libdir=${QUORVEL_INSTALL_LIBDIR:-lib}
bindir=${QUORVEL_INSTALL_BINDIR:-bin}
datadir=${QUORVEL_INSTALL_DATADIR:-share}
includedir=${QUORVEL_INSTALL_INCLUDEDIR:-include}/quorvel
QUORVEL_WAIT_SECONDS=${QUORVEL_WAIT_SECONDS:-60}

# A program folder whose path has a space and a non-ASCII letter: both must work.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-install.XXXXXX")
prefix="$scratch/Quorvel prøve"
# Processes a test starts in the background, ended newest first when the test ends.
started_pids=()
cleanup() {
    local i pid
    for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
        pid=${started_pids[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ -n "${QUORVEL_KEEP_TEST_FILES:-}" ]; then
        echo "kept $scratch"
    else
        rm -rf "$scratch"
    fi
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# install_into_scratch <log> <cmake --install arguments...>: installs the build under test into
# $prefix. Each install rewrites the build's install_manifest*.txt, which a user's uninstall
# reads: the manifest this install writes goes to $scratch, and the build's own ones are put
# back as the user's install left them (and one that was not there is not left behind). One
# install of the build at a time, since ctest -j runs these tests side by side.
install_into_scratch() {
    local log=$1
    shift
    local install=("$QUORVEL_CMAKE" --install "$QUORVEL_BUILD_DIR" --prefix "$prefix" "$@")
    [ -z "$QUORVEL_CONFIG" ] || install+=(--config "$QUORVEL_CONFIG")
    (
        flock 9
        saved="$scratch/manifests-of-the-build"
        mkdir -p "$saved"
        shopt -s nullglob
        before=("$QUORVEL_BUILD_DIR"/install_manifest*.txt)
        [ ${#before[@]} -eq 0 ] || cp -p -- "${before[@]}" "$saved/"
        status=0
        "${install[@]}" >"$log" 2>&1 || status=$?
        # The one this install wrote is new or differs from the saved one (its prefix is ours).
        for manifest in "$QUORVEL_BUILD_DIR"/install_manifest*.txt; do
            name=${manifest##*/}
            if [ -e "$saved/$name" ]; then
                cmp -s -- "$manifest" "$saved/$name" && continue
                cp -- "$manifest" "$scratch/$name"
                cp -p -- "$saved/$name" "$manifest"
            else
                mv -- "$manifest" "$scratch/$name"
            fi
        done
        exit "$status"
    ) 9>"$QUORVEL_BUILD_DIR/.install.lock"
}

# install_tree: the whole install of the build under test into $prefix; its manifest is
# $scratch/install_manifest.txt.
install_tree() {
    install_into_scratch "$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; }
}

# build_consumer <build folder> [cmake options...]: configures and builds the consumer project
# against the install tree alone, with the build's compiler and sanitizer flags.
build_consumer() {
    local build=$1
    shift
    local configure=("$QUORVEL_CMAKE" -S "${QUORVEL_CONSUMER_DIR:?set by CTest}" -B "$build"
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE="$QUORVEL_CONFIG" "$@")
    [ -z "${QUORVEL_GENERATOR:-}" ] || configure+=(-G "$QUORVEL_GENERATOR")
    [ -z "${QUORVEL_CXX_COMPILER:-}" ] || configure+=(-DCMAKE_CXX_COMPILER="$QUORVEL_CXX_COMPILER")
    # A sanitized build's libraries need the sanitizer runtime in whatever links them.
    [ -z "${QUORVEL_CXX_FLAGS:-}" ] || configure+=(-DCMAKE_CXX_FLAGS="$QUORVEL_CXX_FLAGS")
    "${configure[@]}" || fail "configuring the consumer"
    local compile=("$QUORVEL_CMAKE" --build "$build")
    [ -z "$QUORVEL_CONFIG" ] || compile+=(--config "$QUORVEL_CONFIG")
    "${compile[@]}" || fail "building the consumer"
}

# pkg_config_flags <package>: sets the array `flags` to what pkg-config gives for the install
# tree's package. pkg-config escapes the space and the non-ASCII letter in the prefix for a
# shell, so its output is read back as words the way a shell would.
pkg_config_flags() {
    local output
    output=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs "$1") ||
        fail "pkg-config $1"
    eval "flags=($output)"
}

# compile_with_pkg_config <output> <source> <package>: builds one source file the way a Makefile
# user would, with C++20 and the package's flags, running against the installed libraries.
compile_with_pkg_config() {
    local flags
    pkg_config_flags "$3"
    # shellcheck disable=SC2086 # QUORVEL_CXX_FLAGS holds several flags
    "${QUORVEL_CXX_COMPILER:-c++}" -std=c++20 -Wall -Wextra -Wpedantic -Werror ${QUORVEL_CXX_FLAGS:-} \
        -o "$1" "$2" "${flags[@]}" -Wl,-rpath,"$prefix/$libdir" || fail "compiling $2 with pkg-config $3"
}

# wait_for <what> <command...>: runs the command every tenth of a second until it succeeds, or
# fails the test after QUORVEL_WAIT_SECONDS.
wait_for() {
    local what=$1
    shift
    local deadline=$((SECONDS + QUORVEL_WAIT_SECONDS))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "timed out after ${QUORVEL_WAIT_SECONDS}s waiting for $what"
        sleep 0.1
    done
}
