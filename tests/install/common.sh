# shellcheck shell=bash
# Shared by the install tests: settings from CTest, a scratch folder, and polling with a limit.
# Sourced, not run.

: "${QUORVEL_BUILD_DIR:?set by CTest}" "${QUORVEL_CMAKE:?set by CTest}"
QUORVEL_CONFIG=${QUORVEL_CONFIG-}  # empty for a build without a build type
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

# install_tree: cmake --install of the build under test into $prefix.
install_tree() {
    local install=("$QUORVEL_CMAKE" --install "$QUORVEL_BUILD_DIR" --prefix "$prefix")
    [ -z "$QUORVEL_CONFIG" ] || install+=(--config "$QUORVEL_CONFIG")
    "${install[@]}" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "cmake --install"; }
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
