#!/usr/bin/env bash
# Remakes docs/screenshot.png, the README's picture: the window after "Draw Color Bars", as the
# end-to-end test sees it on a virtual X screen (Xvfb), cropped to the window's client area.
# The test writes the picture only after it has checked every pixel of the bars.
#
#   scripts/update-screenshot.sh [build folder, default build]
#
# Needs Xvfb, xdotool and ImageMagick (scripts/install-deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" != build ]; then
    echo "update-screenshot.sh: $build is not configured" >&2
    exit 2
  fi
  cmake --preset default
fi
cmake --build "$build" --target quorvel window_e2e_tests

test_program=$(cd "$build" && pwd)/tests/e2e/window_e2e_tests
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
shot=$scratch/screenshot.png
# Run in the scratch folder, where the test leaves its own screenshots.
(cd "$scratch" && QUORVEL_SCREENSHOT_OUT="$shot" "$test_program" \
  --gtest_filter='QuorvelOnDesktop.ClickingDrawColorBarsShowsTheBarsOnScreen')
if [ ! -s "$shot" ]; then
  echo "update-screenshot.sh: the test wrote no picture (was it skipped for a missing tool?)" >&2
  exit 1
fi
mkdir -p docs
cp "$shot" docs/screenshot.png
echo "docs/screenshot.png: $(wc -c <docs/screenshot.png) bytes"
