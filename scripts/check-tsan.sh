#!/usr/bin/env bash
# Runs the tests of the two places where the game shares data between threads
# under ThreadSanitizer: the update service (its worker and the menus) and the
# save queue (its writer and the frame). It builds its own copy in build-tsan/
# (or $QUORREL_TSAN_BUILD_DIR) with that code instrumented, and fails on any
# report.
#
#   bash scripts/check-tsan.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORREL_TSAN_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORREL_SANITIZE_THREAD=ON -DQUORREL_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target update_update_service_test save_save_queue_test
# halt_on_error: the first race fails the check; the exit code says so.
for test in update_update_service_test save_save_queue_test; do
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" "$build/tests/$test"
done
echo "check-tsan: the update service and the save queue ran clean under ThreadSanitizer"
