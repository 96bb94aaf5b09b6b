#!/bin/sh
# The suite under the sanitizers, with clang (tools/install-deps.sh installs it):
#   asan  build-asan: AddressSanitizer and UndefinedBehaviorSanitizer, with the fuzzers'
#         coverage instrumentation in the same build. Every test but the package's, then each
#         fuzz target for ORVA_FUZZ_SECONDS (default 5; ORVA_NO_FUZZ=1 leaves them out).
#   tsan  build-tsan: ThreadSanitizer, building only the tests labelled "threads" and the
#         programs they start, and running those on a QtCore built with the sanitizer
#         (tools/tsan-qtcore.sh, in build-tsan-qt/ or TSAN_QT_DIR).
#   tools/test-sanitizers.sh [asan] [tsan]      (both when none is named)
# Any sanitizer report fails the run, also one of a program that a test started: the reports
# are written to <build>/sanitizer-reports/ and shown at the end. ASAN_BUILD_DIR and
# TSAN_BUILD_DIR name other build folders.
set -eu
cd "$(dirname "$0")/.."
parts=${*:-asan tsan}
jobs=$(nproc)
failed=""

# Shows the reports of a build's run; false when there are any.
no_reports() {
    reports="$1/sanitizer-reports"
    [ -z "$(ls -A "$reports" 2>/dev/null)" ] && return 0
    for report in "$reports"/*; do
        echo "==== $report"
        cat "$report"
    done
    return 1
}

configure() {
    dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DORVA_WERROR=ON "$@"
    rm -rf "$dir/sanitizer-reports"
    mkdir -p "$dir/sanitizer-reports"
}

for part in $parts; do
    case $part in
    asan)
        dir=${ASAN_BUILD_DIR:-build-asan}
        configure "$dir" -DORVA_FUZZ=ON -DORVA_FUZZ_SECONDS="${ORVA_FUZZ_SECONDS:-5}"
        cmake --build "$dir" -j"$jobs"
        # The package is made and checked by the plain build; its programs are the same.
        (cd "$dir" && ctest --output-on-failure -j"$jobs" -LE 'package|fuzz') || failed="$failed asan"
        if [ -z "${ORVA_NO_FUZZ:-}" ]; then
            (cd "$dir" && ctest --output-on-failure -L fuzz) || failed="$failed fuzz"
        fi
        no_reports "$dir" || failed="$failed asan-reports"
        ;;
    tsan)
        dir=${TSAN_BUILD_DIR:-build-tsan}
        # Built once (a few minutes) and kept beside the build folders.
        qt_lib=$(./tools/tsan-qtcore.sh "${TSAN_QT_DIR:-build-tsan-qt}")
        configure "$dir" -DORVA_TSAN=ON -DORVA_TSAN_QT_LIB="$qt_lib"
        cmake --build "$dir" -j"$jobs" --target orva_thread_tests
        (cd "$dir" && ctest --output-on-failure -j"$jobs" -L threads) || failed="$failed tsan"
        no_reports "$dir" || failed="$failed tsan-reports"
        ;;
    *)
        echo "test-sanitizers.sh: unknown part \"$part\" (asan, tsan)" >&2
        exit 2
        ;;
    esac
done

if [ -n "$failed" ]; then
    echo "Failed under the sanitizers:$failed" >&2
    exit 1
fi
