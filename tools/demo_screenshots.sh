#!/bin/sh
# Runs the live demo on Qt's offscreen platform for a while and saves the recorder, an LCD
# window and chart 1 as docs/images/recorder.png, lcd.png and viewer.png (or into the folder
# given). The second argument is how long to log first, in seconds (default 150). A third
# argument "dialogs" also saves every dialog and window of the recorder (dialog-*.png), as the
# build does for the user guide (build/guide/images).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=${1:-docs/images}
cmake -S . -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target demo_screenshots
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tools/demo_screenshots/demo_screenshots" "$OUT" "${2:-150}" ${3:-}
