#!/usr/bin/env bash
# Installs what the build needs, builds the optimised preset and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# shellcheck disable=SC2086 # extra configure arguments, e.g. -DQUORVEL_WERROR=ON in CI
cmake --preset default ${QUORVEL_CMAKE_ARGS:-}
cmake --build --preset default
ctest --preset default
