#!/bin/sh
# Renders the chart viewer following a generated log on a virtual display and saves the window as
# docs/images/viewer.png (or the path given).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=${1:-docs/images/viewer.png}
cmake -S . -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j2 --target viewer_screenshot
xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD_DIR/tools/viewer_screenshot/viewer_screenshot" "$OUT"
