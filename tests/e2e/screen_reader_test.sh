#!/usr/bin/env bash
# What a blind user hears: Orca, the screen reader, reads the real program on the X screen that
# run_on_private_display gives it, through the accessibility bus (at-spi) and speech-dispatcher,
# as a desktop has them. speech-dispatcher's output module is a generic one that writes each
# text it is given to a file instead of saying it (and its sound goes nowhere): that file is
# what the user would have heard. The keys go to the window with xdotool.
#
# Usage: screen_reader_test.sh <quorvel> <a 32 x 32 PNG>
# Exit status 77 (skipped) when Orca or one of its services is not installed, outside CI.
set -uo pipefail
program=$1
picture=$2

missing=()
for tool in orca speech-dispatcher dbus-run-session xdotool; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
    echo "not installed: ${missing[*]} (bash scripts/install-deps.sh test)" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-screen-reader.XXXXXX")
# Orca, speech-dispatcher and the bus read their settings from a home of their own.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_DATA_HOME="$scratch/home/.local/share" XDG_CACHE_HOME="$scratch/home/.cache"
export XDG_RUNTIME_DIR="$scratch/run"
# The accessibility bus is the one this session starts, never a desktop's the test runs in.
unset AT_SPI_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_CONFIG_HOME/speech-dispatcher/modules" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
heard="$scratch/heard.txt"
: >"$heard"

# Sound to ALSA's null device: nothing is played, and nothing waits for a sound card.
printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<EOF
AudioOutputMethod "alsa"
AddModule "heard" "sd_generic" "heard.conf"
DefaultModule heard
EOF
# One line for each text speech-dispatcher is told to speak, as it would speak it.
cat >"$XDG_CONFIG_HOME/speech-dispatcher/modules/heard.conf" <<EOF
GenericExecuteSynth "printf '%s\\\\n' \\"\\\$DATA\\" >> '$heard'"
AddVoice "en" "MALE1" "default"
EOF

folder="$scratch/Quorvel bin"
mkdir -p "$folder"
cp "$program" "$folder/quorvel"
cp "$picture" "$folder/example.png"

started=$(date +%s.%N)
# Everything inside runs on a session bus of its own, ended with it. What the session and the
# services it starts print goes to a file: a service still running would hold the test's own
# output open.
dbus-run-session -- bash -s "$folder" "$heard" "$scratch" >"$scratch/session.log" 2>&1 <<'SESSION'
folder=$1 heard=$2 scratch=$3
[ -z "${QUORVEL_TRACE:-}" ] || set -x
failures=0
pids=()
# Newest first; one that has not ended 5 s after SIGTERM gets SIGKILL (Orca, asked to stop
# while it waits on the bus, can hang).
cleanup() {
    local i j pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill "$pid" 2>/dev/null
        for ((j = 0; j < 50; j++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
}
trap cleanup EXIT

# wait_for <text> [from line] [grep option]: true once a line heard after line `from` holds
# <text> (a fixed string, or what the option makes it), within 20 seconds.
wait_for() {
    local text=$1 from=${2:-0} kind=${3:--F} i
    for ((i = 0; i < 200; i++)); do
        tail -n +"$((from + 1))" "$heard" | grep -q "$kind" -- "$text" && return 0
        sleep 0.1
    done
    return 1
}
lines() { wc -l <"$heard"; }

orca --replace --debug-file="$scratch/orca-debug.txt" >"$scratch/orca.log" 2>&1 &
pids+=($!)
wait_for "Screen reader on" || { cat "$scratch/orca.log" >&2; echo "FAIL: Orca did not start speaking" >&2; exit 1; }

# The program reads the accessibility bus only where a screen reader has said it runs.
"$folder/quorvel" >"$scratch/quorvel.log" 2>&1 &
pids+=($!)
window=
for ((i = 0; i < 100; i++)); do
    window=$(xdotool search --name '^Quorvel$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "FAIL: no window" >&2; exit 1; }
xdotool windowfocus --sync "$window"
wait_for "Black, 217 x 174 pixels" || { echo "FAIL: the picture area was not read at the start" >&2; exit 1; }

# tab_to <caption>: Tab until Orca reads that button; each Tab waits until Orca has read where
# the focus went.
tab_to() {
    local i from
    for ((i = 0; i < 4; i++)); do
        from=$(lines)
        xdotool key --window "$window" Tab
        wait_for ' (image|push button)\.$' "$from" -E || break
        tail -n +"$((from + 1))" "$heard" | grep -qF -- "$1 push button" && return 0
    done
    echo "FAIL: Tab never reached $1" >&2
    exit 1
}
# press <key> <expected>: presses the focused button with <key> and expects <expected> heard.
press() {
    local from
    from=$(lines)
    xdotool key --window "$window" "$1"
    if ! wait_for "$2" "$from"; then
        echo "FAIL: after $1, never heard \"$2\"; heard:" >&2
        tail -n +"$((from + 1))" "$heard" >&2
        failures=$((failures + 1))
    fi
}

tab_to "Draw Color Bars"
press space "Color bars, 217 x 174 pixels"
tab_to "Load PNG File"
press Return "example.png, 32 x 32 pixels"
tab_to "Draw Color Bars"
press space "Color bars, 32 x 32 pixels"
# The same picture again is heard again. (Keypad Enter is Orca's own "where am I" key: with
# Orca running, it never reaches the program.)
press Return "Color bars, 32 x 32 pixels"
exit "$failures"
SESSION
status=$?
grep -E '^FAIL' "$scratch/session.log" >&2
echo "heard ($(awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }') s):"
sed 's/^/  /' "$heard"
if [ "$status" -ne 0 ]; then
    echo "kept $scratch"
    exit 1
fi
[ -n "${QUORVEL_KEEP_TEST_FILES:-}" ] || rm -rf "$scratch"
echo "screen reader test passed"
