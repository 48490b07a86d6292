#!/usr/bin/env bash
# Sets everything up and runs the main job: builds the sample game into the
# build folder's gamedata/ and gamedata.pak, then lets the automatic player
# play every level of it from the pack in the headless simulator (a JSON line
# per level, then a table). Extra arguments go to quorrel-sim, e.g. `--seed 7`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORREL_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
bash "$root/scripts/make_gamedata.sh" "$build/quorrel-pack"
exec "$build/quorrel-sim" --all --data "$build/gamedata.pak" "$@"
