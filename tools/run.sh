#!/bin/sh
# Installs what is missing, builds, and starts the recorder on the folder tree in ORVA_HOME
# (default ~/ORVA50). Without a desktop session it runs on a virtual display.
set -eu
cd "$(dirname "$0")/.."
./tools/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
RECORDER="$BUILD_DIR/recorder/shell/orva_recorder"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No desktop session: starting the recorder on a virtual display (xvfb-run)."
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$RECORDER"
fi
exec "$RECORDER"
