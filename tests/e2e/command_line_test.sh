#!/usr/bin/env bash
# The program's command line and its start without a desktop: what it prints, where, and the
# exit status, with no window opened. Usage: command_line_test.sh <quorvel> <version>
set -uo pipefail
program=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run <name> <expected status> <env args...> -- <program args...>: the status, standard output
# in $scratch/<name>.out and standard error in $scratch/<name>.err. No test waits on a window.
run() {
  local name=$1 expected=$2
  shift 2
  local settings=()
  while [ "$1" != "--" ]; do
    settings+=("$1")
    shift
  done
  shift
  timeout 20 env "${settings[@]}" "$program" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "$name: exit status $status, not $expected"
}

lines() { grep -c '' "$1"; }

# --help and --version print on standard output, need no display and open nothing.
for option in --help -h; do
  run "help$option" 0 -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -- "$option"
  grep -q '^Usage: quorvel \[--help | --version\]$' "$scratch/help$option.out" ||
    fail "$option: no usage line"
  grep -q "xvfb-run -a quorvel" "$scratch/help$option.out" || fail "$option: not how to run without a desktop"
  ! grep -q 'scripts/' "$scratch/help$option.out" || fail "$option: sends an installed user to a source folder"
  [ ! -s "$scratch/help$option.err" ] || fail "$option wrote to standard error"
done
for option in --version -v; do
  run "version$option" 0 -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -- "$option"
  [ "$(cat "$scratch/version$option.out")" = "Quorvel $version" ] ||
    fail "$option printed '$(cat "$scratch/version$option.out")', not 'Quorvel $version'"
done

# Any other argument is refused with the usage line, status 2, before anything else is tried.
for argument in --bogus -x file.png -platform "$(printf 'evil\033[2Jname')"; do
  run refused 2 QT_QPA_PLATFORM=offscreen -- "$argument"
  [ "$(lines "$scratch/refused.err")" -eq 2 ] || fail "'$argument': not two lines on standard error"
  [ "$(tail -n 1 "$scratch/refused.err")" = "Usage: quorvel [--help | --version]" ] ||
    fail "'$argument': no usage line"
  ! grep -q $'\033' "$scratch/refused.err" || fail "'$argument': an escape reached the terminal"
  [ ! -s "$scratch/refused.out" ] || fail "'$argument': wrote to standard output"
done

# Without a desktop: one line that says so and how to run without one, status 1, not Qt's abort
# (status 134 and "Reinstalling the application may fix this problem").
check_no_desktop() {
  local name=$1
  [ "$(lines "$scratch/$name.err")" -eq 1 ] || fail "$name: not one line: $(cat "$scratch/$name.err")"
  grep -q 'needs a desktop' "$scratch/$name.err" || fail "$name: does not say it needs a desktop"
  grep -q "xvfb-run -a quorvel" "$scratch/$name.err" || fail "$name: does not say how to run without one"
  ! grep -q 'Reinstalling' "$scratch/$name.err" || fail "$name: Qt's abort"
}
run nothing-set 1 -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM --
check_no_desktop nothing-set
run x11-without-display 1 -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb --
check_no_desktop x11-without-display
# A display that is set but where no X server listens: found only by trying, and still one line.
run unreachable 1 -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:8765 --
check_no_desktop unreachable
run no-such-platform 1 QT_QPA_PLATFORM=nonesuch --
check_no_desktop no-such-platform

# With no argument and a platform that works, the window opens and the program keeps running
# until it is ended, as always.
timeout 3 env QT_QPA_PLATFORM=offscreen "$program" >"$scratch/runs.out" 2>&1
status=$?
[ "$status" -eq 124 ] || fail "with no argument the program ended by itself (status $status): $(cat "$scratch/runs.out")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "command line: all cases passed"
