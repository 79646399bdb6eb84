#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, clang) and runs each for a while.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#
# Environment:
#   FUZZ_BUILD   build folder (default build-fuzz, configured with the fuzz preset when missing)
#   FUZZ_WORK    where the corpora and findings are kept (default <build>/fuzz/work)
#   FUZZ_FORK    0 (default): one process that stops at the first finding, for CI;
#                N > 0: N processes in libFuzzer's fork mode that go on past findings and keep
#                each one, for long runs
#   FUZZ_LARGE_ALLOCATIONS
#                report (default): a single allocation above 512 MB is a finding;
#                refuse: such an allocation fails (returns null) as on a machine with strict
#                memory limits, and the code's handling of that failure is what gets tested
#
# Any finding (a crash, a sanitizer report, a broken expectation, an input that wants more memory
# than the limits below, a leak, an input that runs past the time limit) fails the run; its input
# is kept under FUZZ_WORK/findings/<target>/ and replays with `<build>/fuzz/<target> <file>`.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(load_png_fuzzer resample_fuzzer)
fi
build=${FUZZ_BUILD:-build-fuzz}
work=${FUZZ_WORK:-$build/fuzz/work}
fork=${FUZZ_FORK:-0}

if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" != build-fuzz ]; then
    echo "fuzz.sh: $build is not configured" >&2
    exit 2
  fi
  cmake --preset fuzz
fi
cmake --build "$build" --target "${targets[@]}" png_seeds

# A process above 2 GB is a finding, and so (unless refused) is a single allocation above
# 512 MB: no input of a few kilobytes has a reason to want that much.
common=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
        -print_final_stats=1)
case ${FUZZ_LARGE_ALLOCATIONS:-report} in
  report) common+=(-malloc_limit_mb=512) ;;
  refuse) export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1:max_allocation_size_mb=512 ;;
  *) echo "fuzz.sh: FUZZ_LARGE_ALLOCATIONS is report or refuse" >&2; exit 2 ;;
esac
failed=0
for target in "${targets[@]}"; do
  corpus=$work/corpus/$target
  findings=$work/findings/$target
  mkdir -p "$corpus" "$findings"
  args=("${common[@]}" -artifact_prefix="$findings/")
  seeds=()
  if [ "$target" = load_png_fuzzer ]; then
    args+=(-dict=fuzz/png.dict)
    seeds=("$build/fuzz/png_seeds")
  fi
  if [ "$fork" -gt 0 ]; then
    args+=(-fork="$fork" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  fi
  log=$work/$target.log
  echo "==== $target for ${seconds}s (log: $log)"
  status=0
  "$build/fuzz/$target" "${args[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -n 1 || true
  grep -E 'stat::number_of_executed_units|SUMMARY|ERROR|expectation failed' "$log" || true
  found=$(find "$findings" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    echo "$target: FAILED (exit $status, $found finding(s) in $findings)" >&2
    failed=1
  fi
done
exit "$failed"
