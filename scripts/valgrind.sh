#!/usr/bin/env bash
# Runs the unit test binaries under valgrind's memcheck and fails on any memory error or any
# block definitely lost.
#
#   scripts/valgrind.sh [build folder, default build]
#
# The binaries must have been built (cmake --build --preset default). The Qt offscreen tests
# (qt, window, commands, save faults) run too, unless VALGRIND_QT=0. The soak test and the
# end-to-end tests never run here: the first is long by design, the others start processes.
# Known noise of the test framework is suppressed in scripts/valgrind.supp.
# Each binary gets a log of its own under <build>/valgrind/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
tests=(
  tests/platform/gdi/gdi_tests
  tests/platform/parallel/parallel_tests
  tests/platform/units/units_tests
  tests/platform/surface/surface_tests
  tests/platform/clipboard/clipboard_tests
  tests/platform/random/random_tests
  tests/platform/services/services_tests
  tests/dib/dib_tests
  tests/png/png_tests
)
if [ "${VALGRIND_QT:-1}" = 1 ]; then
  tests+=(tests/qt/qt_tests tests/window/window_tests tests/commands/command_tests
          tests/faults/fault_tests)
fi

# The races of a name swapped under a load need threads that run side by side; valgrind runs one
# thread at a time, and the swapping thread then starves the loads for minutes. They run
# natively and under the sanitizers.
races='*DeviceRace*:*LoadCommandRace*'

logs=$build/valgrind
mkdir -p "$logs"
export QT_QPA_PLATFORM=offscreen
failed=0
started=$SECONDS
for test in "${tests[@]}"; do
  binary=$build/$test
  if [ ! -x "$binary" ]; then
    echo "valgrind.sh: $binary is not built" >&2
    exit 2
  fi
  name=$(basename "$test")
  log=$logs/$name.log
  begun=$SECONDS
  status=0
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite --errors-for-leak-kinds=definite --num-callers=30 \
    --suppressions=scripts/valgrind.supp \
    --log-file="$log" "$binary" --gtest_brief=1 --gtest_filter="-$races" >"$logs/$name.out" 2>&1 ||
    status=$?
  # Tests that fork leave their children's summaries in the same log: read the test's own.
  own=$(grep -m 1 -oE '^==[0-9]+==' "$log" || echo '==')
  errors=$(grep -F "$own" "$log" | grep -oE 'ERROR SUMMARY: [0-9]+ errors' | grep -oE '[0-9]+' |
    tail -n 1 || echo '?')
  lost=$(grep -F "$own" "$log" | grep -oE 'definitely lost: [0-9,]+ bytes' | grep -oE '[0-9,]+' |
    tail -n 1 || echo 0)
  printf '%-20s %4ds  errors %s, definitely lost %s bytes, exit %d\n' \
    "$name" "$((SECONDS - begun))" "$errors" "$lost" "$status"
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "  see $log and $logs/$name.out" >&2
  fi
done
echo "valgrind.sh: $((SECONDS - started))s in all"
exit "$failed"
