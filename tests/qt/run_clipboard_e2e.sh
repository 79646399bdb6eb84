#!/bin/sh
# Runs the clipboard paste program on a private Xvfb display and stops the display afterwards.
# Exits 77 (skipped) when Xvfb, xclip or ImageMagick's convert is not installed.
set -u
program=$1

for tool in Xvfb xclip convert; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool not installed: skipped"
        exit 77
    fi
done

fdfile=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>"$fdfile" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$fdfile"' EXIT

# Xvfb writes its display number once it accepts clients.
i=0
while [ ! -s "$fdfile" ] && [ "$i" -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
done
if [ ! -s "$fdfile" ]; then
    echo "Xvfb did not start"
    exit 1
fi

DISPLAY=":$(head -n 1 "$fdfile")" "$program"
