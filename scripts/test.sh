#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORREL_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
# Warnings are errors here, so a warning never lands.
bash "$root/scripts/build.sh" -DQUORREL_WERROR=ON
# The sample game: several tests play or read it.
bash "$root/scripts/make_gamedata.sh" "$build/quorrel-pack"
cd "$build"
ctest --output-on-failure -j"${QUORREL_JOBS:-$(nproc)}" --timeout 600
