#!/usr/bin/env bash
# Installs what the build needs, builds the optimised preset and starts Quorvel.
# Without a desktop (no DISPLAY), the window opens in a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target quorvel
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/app/quorvel
else
  exec xvfb-run -a ./build/app/quorvel
fi
