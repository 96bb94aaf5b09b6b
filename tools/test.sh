#!/bin/sh
# Installs what is missing, builds everything with warnings as errors, and runs every test.
# Extra arguments go to CMake. Then tools/test-sanitizers.sh runs the suite again under the
# sanitizers and runs the fuzz targets (ORVA_NO_SANITIZERS=1 skips that part; see there).
set -eu
cd "$(dirname "$0")/.."
./tools/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DORVA_WERROR=ON "$@"
cmake --build "$BUILD_DIR" -j"$(nproc)"
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)")

if [ -z "${ORVA_NO_SANITIZERS:-}" ]; then
    ./tools/test-sanitizers.sh
fi
