#!/bin/sh
# Installs what is missing, builds everything with warnings as errors, and runs every test.
# Extra arguments go to CMake (for example -DORVA_TSAN=ON with a separate BUILD_DIR).
# Then, when clang++ is there, builds the fuzz targets in FUZZ_BUILD_DIR (default build-fuzz)
# and runs each for ORVA_FUZZ_SECONDS (default 5); ORVA_NO_FUZZ=1 skips that part.
# tools/test-sanitizers.sh runs the whole suite under the sanitizers (by hand for now).
set -eu
cd "$(dirname "$0")/.."
./tools/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DORVA_WERROR=ON "$@"
cmake --build "$BUILD_DIR" -j"$(nproc)"
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)")

if [ -z "${ORVA_NO_FUZZ:-}" ] && command -v clang++ >/dev/null 2>&1; then
    FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
    cmake -S . -B "$FUZZ_BUILD_DIR" -DCMAKE_CXX_COMPILER=clang++ -DORVA_FUZZ=ON -DORVA_WERROR=ON \
        -DORVA_FUZZ_SECONDS="${ORVA_FUZZ_SECONDS:-5}"
    cmake --build "$FUZZ_BUILD_DIR" -j"$(nproc)" --target orva_fuzzers
    (cd "$FUZZ_BUILD_DIR" && ctest -L fuzz --output-on-failure)
fi
