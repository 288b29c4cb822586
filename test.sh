#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite twice: a plain build, then a build
# with AddressSanitizer and UndefinedBehaviorSanitizer. Exits 0 only when both pass.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
vq_install_deps

export QT_QPA_PLATFORM=offscreen
jobs=$(vq_jobs)

run_suite() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

# The plain build is laid out for /usr, as the Debian packages are, so that the suite makes and
# checks them; the sanitizer build installs under the default prefix.
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DVQ_SANITIZE=ON
echo "All tests passed in both builds."
