#!/usr/bin/env bash
# Sets everything up and runs the main job: builds the sample game into
# gamedata/ and gamedata.pak, then lists what the pack holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORREL_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
bash "$root/scripts/make_gamedata.sh" "$build/quorrel-pack"
"$build/quorrel-pack" --list "$root/gamedata.pak"
