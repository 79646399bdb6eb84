#!/usr/bin/env bash
# Installs what building, testing and the analysis tools need, builds the optimised preset with
# the test suite and the benchmarks, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run test
# The tests, benchmarks and API reference are asked for by name: a tree that scripts/run.sh
# configured left them out.
# shellcheck disable=SC2086 # extra configure arguments, e.g. -DQUORVEL_WERROR=ON in CI
cmake --preset default -DQUORVEL_BUILD_TESTS=ON -DQUORVEL_BUILD_BENCH=ON -DQUORVEL_BUILD_DOCS=ON \
    ${QUORVEL_CMAKE_ARGS:-}
cmake --build --preset default
ctest --preset default
