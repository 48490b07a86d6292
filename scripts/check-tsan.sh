#!/usr/bin/env bash
# Runs the update service's tests under ThreadSanitizer: the one place where
# the game shares data between threads (the worker and the menus). It builds
# its own copy in build-tsan/ (or $QUORREL_TSAN_BUILD_DIR) with the update
# code instrumented, and fails on any report.
#
#   bash scripts/check-tsan.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORREL_TSAN_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORREL_SANITIZE_THREAD=ON -DQUORREL_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target update_update_service_test
# halt_on_error: the first race fails the check; the exit code says so.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" "$build/tests/update_update_service_test"
echo "check-tsan: the update service ran clean under ThreadSanitizer"
