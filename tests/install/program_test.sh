#!/usr/bin/env bash
# Installs the build, starts the installed program in a virtual X server from another working
# folder, clicks "Save PNG File", closes the confirmation with Return, and expects output.png in
# the program folder, the installed executable's folder bin/. Runs on the private X server run_on_private_display starts for it; exits
# 77 (skipped) when xdotool is missing.
set -euo pipefail

[ -n "${DISPLAY:-}" ] || { echo "no X display: run me through run_on_private_display" >&2; exit 1; }
if ! command -v xdotool >/dev/null; then
    echo "skipped: xdotool is not installed"
    exit 77
fi

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"

# Client-area pixel positions of the buttons (105 x 25 each); click their middles.
save_button_x=$((248 + 52))
save_button_y=$((168 + 12))

install_tree
program_folder="$prefix/$bindir"
[ -x "$program_folder/quorvel" ] || fail "no executable in $bindir"

# A shared build configured for the system's library folder (QUORVEL_RUNPATH=OFF, as Debian's)
# leaves the loader to find the libraries, which this private prefix is not among.
if [ "${QUORVEL_SHARED:-OFF}" = ON ] && [ "${QUORVEL_RUNPATH:-ON}" = OFF ]; then
    export LD_LIBRARY_PATH="$prefix/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
fi
# Started from elsewhere: the files belong in the executable's folder, not the working folder.
mkdir "$scratch/elsewhere"
(cd "$scratch/elsewhere" && exec env QT_QPA_PLATFORM=xcb "$program_folder/quorvel") \
    >"$scratch/quorvel.log" 2>&1 &
quorvel_pid=$!
started_pids+=("$quorvel_pid")

program_fail() {
    echo "--- quorvel's output:" >&2
    cat "$scratch/quorvel.log" >&2
    echo "--- windows on the display:" >&2
    local id
    for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
        echo "$id $(xdotool getwindowname "$id" 2>/dev/null)" >&2
    done
    fail "$@"
}

# visible_window <title>: sets `window` to the visible window of exactly that title.
visible_window() {
    kill -0 "$quorvel_pid" 2>/dev/null || program_fail "quorvel exited early"
    window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$window" ]
}
file_message() { visible_window Example || visible_window Error; }
no_message() { ! visible_window Example && ! visible_window Error; }

wait_for 'the window "Quorvel"' visible_window Quorvel
main_window=$window
# Qt may set the icon just after the window appears.
has_icon() { xprop -id "$main_window" _NET_WM_ICON | grep -q 'Icon (32 x 32)'; }
if command -v xprop >/dev/null; then
    wait_for "the window's application icon" has_icon
fi
xdotool mousemove --window "$main_window" "$save_button_x" "$save_button_y" click 1

wait_for "a message after Save" file_message
[ "$(xdotool getwindowname "$window")" = Example ] || program_fail "Save showed an error"
timeout 10 xdotool windowfocus --sync "$window" || program_fail "cannot focus the message box"
xdotool key Return
wait_for "the message box to close" no_message

[ -f "$program_folder/output.png" ] || program_fail "no output.png in the program folder"
[ ! -e "$scratch/elsewhere/output.png" ] || program_fail "output.png went to the working folder"
# The signature, then IHDR's width and height: the picture area's 217 x 174 pixels.
expected="89504e470d0a1a0a0000000d49484452000000d9000000ae"
actual=$(head -c 24 "$program_folder/output.png" | od -An -tx1 | tr -d ' \n')
[ "$actual" = "$expected" ] || program_fail "output.png does not start as a 217 x 174 PNG: $actual"
echo "program test passed"
