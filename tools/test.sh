#!/bin/sh
# Installs what is missing, builds everything with warnings as errors, and runs every test.
# Extra arguments go to CMake (for example -DORVA_TSAN=ON with a separate BUILD_DIR).
# Then, when clang++ is there, builds the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer with the fuzz targets (tools/test-sanitizers.sh asan, in
# ASAN_BUILD_DIR, default build-asan), runs every test but the package's there, and each fuzz
# target for ORVA_FUZZ_SECONDS (default 5); any sanitizer report fails the run.
# Then the tests labelled "threads" under ThreadSanitizer, on a QtCore built with it
# (tools/test-sanitizers.sh tsan, in TSAN_BUILD_DIR, default build-tsan; the QtCore in
# build-tsan-qt, built on the first run and kept).
# ORVA_NO_SANITIZERS=1 skips both, ORVA_NO_FUZZ=1 only the fuzz targets, ORVA_NO_TSAN=1 only
# the ThreadSanitizer part.
set -eu
cd "$(dirname "$0")/.."
./tools/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DORVA_WERROR=ON "$@"
cmake --build "$BUILD_DIR" -j"$(nproc)"
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)")

if [ -z "${ORVA_NO_SANITIZERS:-}" ] && command -v clang++ >/dev/null 2>&1; then
    ./tools/test-sanitizers.sh asan
    [ -n "${ORVA_NO_TSAN:-}" ] || ./tools/test-sanitizers.sh tsan
fi
