#!/bin/sh
# The live demo: installs what is missing, builds, starts the bus simulator with the demo bus on
# loopback, and starts the recorder on a demo folder tree that points at it. The simulator stops
# when the recorder closes. Without a desktop session the recorder runs on a virtual display.
#   ORVA_DEMO_HOME    demo folder tree (default build/demo/ORVA50; your own ~/ORVA50 is not touched)
#   ORVA_DEMO_BROKER  host:port of an MQTT broker: the demo forwards every record to it as the
#                     station "demo" (see the README's forwarding section)
set -eu
cd "$(dirname "$0")/.."
./tools/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

DEMO_HOME=${ORVA_DEMO_HOME:-$PWD/$BUILD_DIR/demo/ORVA50}
SIM="$BUILD_DIR/tools/sdi12_sim/sdi12_sim"
SIM_OUT=$(mktemp)
"$SIM" --tcp 127.0.0.1:0 tools/sdi12_sim/examples/demo_bus.txt >"$SIM_OUT" 2>&1 &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true; rm -f "$SIM_OUT"' EXIT INT TERM

ADDRESS=""
for _ in $(seq 50); do
    ADDRESS=$(sed -n 's/^listening on //p' "$SIM_OUT")
    [ -n "$ADDRESS" ] && break
    sleep 0.1
done
if [ -z "$ADDRESS" ]; then
    echo "The bus simulator did not start:" >&2
    cat "$SIM_OUT" >&2
    exit 1
fi

"$BUILD_DIR/tools/make_demo_home/make_demo_home" "$DEMO_HOME" "$ADDRESS" "${ORVA_DEMO_BROKER:-}"
export ORVA_HOME="$DEMO_HOME"
cat <<MSG
Demo bus simulator on $ADDRESS; recorder data in $DEMO_HOME.
In the recorder: F2 starts logging (a record every 10 s), F3 stops, F9 scans the bus,
View > Console shows the traffic, View > LCD the live values, View > Chart 1 the chart.
MSG
if [ -n "${ORVA_DEMO_BROKER:-}" ]; then
    echo "Every record is forwarded to the MQTT broker at $ORVA_DEMO_BROKER as the station \"demo\"."
fi
RECORDER="$BUILD_DIR/bin/orva_recorder"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No desktop session: the recorder runs on a virtual display (xvfb-run)."
    xvfb-run -a -s "-screen 0 1280x800x24" "$RECORDER"
else
    "$RECORDER"
fi
