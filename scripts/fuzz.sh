#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, clang) and runs each for a while on all cores.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#
# Targets (all of them by default):
#   load_png_fuzzer          the PNG load on arbitrary files (libpng instrumented too)
#   load_png_memory_fuzzer   LoadDIB straight from memory, and the round trip of what it loads
#   load_png_limited_fuzzer  the same file load with every allocation above 64 MB failing: the slow target,
#                            large images of seconds each, not for a quick smoke
#   resample_fuzzer          the resampler and noise fill, results checked bit for bit
#   section_calls_fuzzer     every public call of cDIBSection from a byte program
#
# Environment:
#   FUZZ_BUILD   build folder (default build-fuzz, configured with the fuzz preset when missing)
#   FUZZ_WORK    where the corpora and findings are kept (default <build>/fuzz/work)
#   FUZZ_FORK    processes per target in libFuzzer's fork mode, which goes on past findings and
#                keeps each one (default: every core, nproc); 0: one process that stops at the
#                first finding
#   FUZZ_SLOW    1: the plain load target also takes the slow seeds (images of up to 32 megapixels,
#                seconds each under the sanitizers) with the load limit at 2 GiB and a time
#                limit to match; default 0: the load fuzzers' own budget (4 MiB) holds every
#                input well under a second
#   FUZZ_LARGE_ALLOCATIONS
#                report (default): a single allocation above 512 MB is a finding;
#                refuse: such an allocation fails (returns null) as on a machine with strict
#                memory limits, and the code's handling of that failure is what gets tested
#
# Each target first runs the inputs kept in tests/data/crashers once (a finding that comes back
# fails the run), then fuzzes from its corpus and seeds, then replays every input of its corpus,
# its seeds and the slow units it kept, one process after the fuzzing, and fails when one takes
# longer than FUZZ_INPUT_LIMIT_MS (default 5000; the targets' budgets aim at a second on a quiet
# machine): an input over the limit is run twice more on its own first, and only the fastest of
# its runs counts, so that a moment of a busy machine is not taken for a slow input. The line
# "slowest input" gives the slowest time and its file. The slow target (load_png_limited_fuzzer,
# and the plain load target with FUZZ_SLOW=1) takes seconds an input by design and is not held
# to the limit. Any finding (a crash, a sanitizer report, a broken
# expectation, an input that wants more memory than the limits below, a leak, an input that runs
# past the time limit, which is many times what any input needs so that only a hang reaches it,
# even on a machine whose every core is busy) fails the run; its input is kept under FUZZ_WORK/findings/<target>/ and
# replays with `<build>/fuzz/<target> <file>`. The last line per target gives the executions and
# the coverage reached (cov: edges, ft: features).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(load_png_fuzzer load_png_memory_fuzzer load_png_limited_fuzzer resample_fuzzer
           section_calls_fuzzer)
fi
build=${FUZZ_BUILD:-build-fuzz}
work=${FUZZ_WORK:-$build/fuzz/work}
fork=${FUZZ_FORK:-$(nproc)}

if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" != build-fuzz ]; then
    echo "fuzz.sh: $build is not configured" >&2
    exit 2
  fi
  cmake --preset fuzz
fi
cmake --build "$build" --target "${targets[@]}" png_seeds
if grep -q '^QUORVEL_FUZZ_LIBPNG:INTERNAL=SYSTEM' "$build/CMakeCache.txt"; then
  echo "fuzz.sh: libpng is the system's here, not instrumented (its source could not be had" \
       "when $build was configured): the load fuzzers do not see inside it" >&2
fi

# A process above 2 GB is a finding, and so (unless refused) is a single allocation above
# 512 MB: no input has a reason to want that much. Every input runs in well under a second
# (the targets' work budgets), so 25 s finds hangs only.
slow=${FUZZ_SLOW:-0}
timeout=25
[ "$slow" = 1 ] && timeout=120
common=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1)
asan_options=${ASAN_OPTIONS:-}
case ${FUZZ_LARGE_ALLOCATIONS:-report} in
  report) common+=(-malloc_limit_mb=512) ;;
  refuse) asan_options=${asan_options:+$asan_options:}allocator_may_return_null=1:max_allocation_size_mb=512 ;;
  *) echo "fuzz.sh: FUZZ_LARGE_ALLOCATIONS is report or refuse" >&2; exit 2 ;;
esac
load_limit_mb=
[ "$slow" = 1 ] && load_limit_mb=2048
input_limit_ms=${FUZZ_INPUT_LIMIT_MS:-5000}
failed=0

# The time in ms of each input run by `$@` (the target and its inputs), one "ms file" a line.
input_times() {
  "$@" 2>&1 | sed -nE 's/^Executed (.*) in ([0-9]+) ms$/\2 \1/p'
}

# Replays the inputs of one target (the files and the folders' files after the target's name,
# and the slow units among its findings) and fails when the fastest of three runs of one of
# them is over the limit. Prints the slowest input.
check_input_times() {
  local target=$1 times=$2 findings=$3
  shift 3
  local binary=$build/fuzz/$target
  local -a files
  mapfile -t files < <({ find "$@" -type f; find "$findings" -type f -name 'slow-unit-*'; } \
                       2>/dev/null | sort -u)
  if [ ${#files[@]} -eq 0 ]; then
    return 0
  fi
  printf '%s\0' "${files[@]}" \
    | ASAN_OPTIONS=$target_asan QUORVEL_LOAD_LIMIT_MB=${load_limit_mb:-} \
      xargs -0 -n 256 "$binary" "${common[@]:1}" >"$times.log" 2>&1 || {
    echo "$target: an input failed when replayed (log: $times.log)" >&2
    grep -E 'Running:|SUMMARY|expectation failed' "$times.log" | tail -n 3 >&2 || true
    return 1
  }
  sed -nE 's/^Executed (.*) in ([0-9]+) ms$/\2 \1/p' "$times.log" | sort -rn >"$times"
  local status=0 ms file best
  # Each input over the limit, slowest first, gets two more runs of its own.
  while read -r ms file; do
    [ "$ms" -gt "$input_limit_ms" ] || break
    best=$ms
    for _ in 1 2; do
      ms=$(ASAN_OPTIONS=$target_asan QUORVEL_LOAD_LIMIT_MB=${load_limit_mb:-} \
             input_times "$binary" "${common[@]:1}" "$file" </dev/null | cut -d' ' -f1)
      [ -n "$ms" ] && [ "$ms" -lt "$best" ] && best=$ms
    done
    if [ "$best" -gt "$input_limit_ms" ]; then
      echo "$target: $file takes $best ms, over the limit of $input_limit_ms ms" >&2
      status=1
    fi
  done <"$times"
  read -r ms file <"$times" || true
  echo "$target: slowest input ${ms:-0} ms of ${#files[@]} replayed ($file)"
  return "$status"
}
for target in "${targets[@]}"; do
  corpus=$work/corpus/$target
  findings=$work/findings/$target
  mkdir -p "$corpus" "$findings"
  args=("${common[@]}" -artifact_prefix="$findings/")
  seeds=()
  kept=()
  target_asan=$asan_options
  max_len=8192
  case $target in
    load_png_fuzzer|load_png_memory_fuzzer|load_png_limited_fuzzer)
      # Files of up to a megabyte: room for many chunks, large text and compressed data.
      max_len=1048576
      args+=(-dict=fuzz/png.dict)
      seeds=("$build/fuzz/png_seeds")
      if [ "$slow" = 1 ] || [ "$target" = load_png_limited_fuzzer ]; then
        seeds+=("$build/fuzz/png_seeds_slow")
      fi
      mapfile -t kept < <(find tests/data/crashers -maxdepth 1 -type f -name '*.png' | sort) ;;
    section_calls_fuzzer)
      mapfile -t kept < <(find tests/data/crashers/section_calls -type f 2>/dev/null | sort) ;;
  esac
  args+=(-max_len="$max_len")
  if [ "$target" = load_png_limited_fuzzer ]; then
    # The slow target: seconds an input, whatever FUZZ_SLOW says.
    args+=(-timeout=120)
    # The target's own cap, which a broader one from the environment must not replace.
    target_asan=${target_asan:+$target_asan:}allocator_may_return_null=1:max_allocation_size_mb=64
  fi
  # The kept findings first, each run once: one that comes back fails here, whatever the
  # fuzzing then finds.
  if [ ${#kept[@]} -gt 0 ]; then
    if ! ASAN_OPTIONS=$target_asan QUORVEL_LOAD_LIMIT_MB=${load_limit_mb:-} \
        "$build/fuzz/$target" "${common[@]:1}" "${kept[@]}" \
        >"$work/$target.replay.log" 2>&1; then
      echo "$target: a kept finding from tests/data/crashers fails again" \
           "(log: $work/$target.replay.log)" >&2
      grep -E 'Running:|SUMMARY|expectation failed' "$work/$target.replay.log" | tail -n 3 >&2 || true
      failed=1
    fi
  fi
  if [ "$fork" -gt 0 ]; then
    args+=(-fork="$fork" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  fi
  log=$work/$target.log
  echo "==== $target for ${seconds}s on $((fork > 0 ? fork : 1)) process(es) (log: $log)"
  status=0
  ASAN_OPTIONS=$target_asan QUORVEL_LOAD_LIMIT_MB=${load_limit_mb:-} \
    "$build/fuzz/$target" "${args[@]}" "$corpus" "${seeds[@]}" \
    >"$log" 2>&1 || status=$?
  grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -n 1 || true
  grep -E 'stat::number_of_executed_units|SUMMARY|ERROR|expectation failed' "$log" \
    | sed -E 's/^==[0-9]+==/==/' | sort | uniq -c | sort -rn | head -n 20 || true
  # libFuzzer also keeps an input that merely ran long (slow-unit-*, past -report_slow_units)
  # while every core fuzzed: that alone is the machine's load, not a finding (-timeout finds the
  # hangs). It is kept and named, and the replay below times it on a machine the fuzzing has
  # left.
  slow_units=$(find "$findings" -type f -name 'slow-unit-*' | wc -l)
  if [ "$slow_units" -ne 0 ]; then
    echo "$target: $slow_units slow input(s) kept in $findings (slow-unit-*), not counted as findings" >&2
  fi
  found=$(find "$findings" -type f ! -name 'slow-unit-*' | wc -l)
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    echo "$target: FAILED (exit $status, $found finding(s) in $findings)" >&2
    failed=1
  fi
  if [ "$target" = load_png_limited_fuzzer ] || { [ "$slow" = 1 ] && [ ${#seeds[@]} -gt 0 ]; }; then
    echo "$target: slow by design, its inputs' times not checked"
  elif ! check_input_times "$target" "$work/$target.times" "$findings" "$corpus" "${seeds[@]}" \
         "${kept[@]}"; then
    echo "$target: FAILED (an input over $input_limit_ms ms; times: $work/$target.times)" >&2
    failed=1
  fi
done
exit "$failed"
