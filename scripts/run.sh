#!/usr/bin/env bash
# Sets everything up and runs the main job: packs the sample data tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build=${QUORREL_BUILD_DIR:-$root/build}
"$build/quorrel-pack" "$root/tests/fixtures/sample_tree" "$build/sample.pak"
"$build/quorrel-pack" --list "$build/sample.pak"
