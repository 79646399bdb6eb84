#!/usr/bin/env bash
# Installs what building and running need, builds the program (optimised preset) and starts
# Quorvel. Once the tree is built, a second start installs nothing and rebuilds nothing.
#
# Without a desktop (neither DISPLAY nor WAYLAND_DISPLAY set) the window opens on a virtual X
# server of its own; the script says so, and how to watch it with a VNC viewer. A Qt platform
# chosen by hand is kept: QT_QPA_PLATFORM=vnc serves the window to VNC viewers on port 5900 of
# every address, without a password (see the README), QT_QPA_PLATFORM=offscreen shows it nowhere.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run

# Configured once; after that Ninja reruns CMake by itself whenever a CMakeLists.txt changes.
# Without the test set's packages the tree leaves out the test suite and the benchmarks, which
# would not configure; scripts/test.sh installs them and turns both on.
if [ ! -f build/CMakeCache.txt ] || [ ! -f build/build.ninja ]; then
  if [ -n "$(bash scripts/install-deps.sh --missing test)" ]; then
    echo "run.sh: building the program alone; scripts/test.sh adds the tests and benchmarks"
    cmake --preset default -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF
  else
    cmake --preset default
  fi
fi
cmake --build --preset default --target quorvel
# The build keeps the program beside its sources' folder layout: quorvel/app/.
program=./build/quorvel/app/quorvel

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  exec "$program"
fi

# Our own X server on a display it picks itself, so that a second one cannot collide with it.
scratch=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" \
  >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    cat "$scratch/xvfb.log" >&2
    echo "run.sh: the virtual X server did not start" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$scratch/display" ]; then
  echo "run.sh: the virtual X server gave no display number within 5 s" >&2
  exit 1
fi
display=:$(head -n 1 "$scratch/display")
echo "run.sh: no desktop here, so Quorvel's window opens on the virtual X server $display," \
  "which no screen shows; to see it, run 'x11vnc -display $display -localhost' (package" \
  "x11vnc; it listens on this machine's loopback address only) and connect a VNC viewer to" \
  "port 5900, through 'ssh -L 5900:localhost:5900 <this machine>' from elsewhere. Ctrl+C ends it." >&2
DISPLAY=$display "$program"
