#!/bin/sh
# Installs what is missing, builds everything with warnings as errors, and runs every test.
# Extra arguments go to CMake (for example -DORVA_TSAN=ON with a separate BUILD_DIR).
set -eu
cd "$(dirname "$0")/.."
./tools/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DORVA_WERROR=ON "$@"
cmake --build "$BUILD_DIR" -j"$(nproc)"
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)"
