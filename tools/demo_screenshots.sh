#!/bin/sh
# Runs the live demo on a virtual display (Xvfb) for a while and saves the recorder, an LCD
# window and chart 1 as docs/images/recorder.png, lcd.png and viewer.png (or into the folder
# given). The second argument is how long to log first, in seconds (default 150). A third
# argument "dialogs" also saves every dialog and window of the recorder (dialog-*.png).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=${1:-docs/images}
cmake -S . -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target demo_screenshots orva_recorder
xvfb-run -a -s "-screen 0 1600x1000x24" "$BUILD_DIR/tools/demo_screenshots/demo_screenshots" "$OUT" "${2:-150}" ${3:-}
