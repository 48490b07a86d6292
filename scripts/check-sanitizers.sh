#!/usr/bin/env bash
# Runs the whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (float-cast-overflow included) into
# build-sanitize/. A full build of its own: slow, so not part of
# scripts/test.sh. Any report from a sanitizer fails the test it ran in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-sanitize
bash "$root/scripts/setup.sh"
QUORREL_BUILD_DIR=$build nice -n 10 bash "$root/scripts/build.sh" -DQUORREL_SANITIZE=ON -DQUORREL_BENCH=OFF
# The sample game goes into this build folder, where its tests look for it.
QUORREL_BUILD_DIR=$build bash "$root/scripts/make_gamedata.sh" "$build/quorrel-pack"
cd "$build"
# Leaks in the system's audio and speech libraries are not ours to fix.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
nice -n 10 ctest --output-on-failure -j"$(nproc)" --timeout 1800
