#!/usr/bin/env bash
# Sets everything up, builds the game and the sample game's data, and starts
# the game for the person at the keys: a small window that takes the keys,
# spoken menus, sound in the headphones. Arguments go to the game (a level
# name starts straight into that level).
#
# Where there is no display or no sound device to play on, it says so and
# lets the automatic player play the sample game's first level (or the level
# named) in real time instead, on a virtual display and OpenAL Soft's null
# output, then prints the report the game wrote.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORREL_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
bash "$root/scripts/make_gamedata.sh" "$build/quorrel-pack"
game=$build/quorrel

has_display() {
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  [ -n "${DISPLAY:-}" ]
}

has_sound_device() {
  local runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
  [ -S "$runtime/pulse/native" ] || [ -S "$runtime/pipewire-0" ] && return 0
  compgen -G '/dev/snd/pcmC*D*p' >/dev/null
}

if has_display && has_sound_device; then
  exec "$game" "$@"
fi

level=${1:-quorRel_1}
echo "There is no display or no sound device to play on here, so the automatic player plays $level on a virtual display with silent audio output instead."
# The automatic player is not the player: it plays a copy of the game laid
# out as it ships, in a folder of its own, and a copy run from a temporary
# folder writes under XDG_DATA_HOME, pointed here at a throwaway folder too.
# So its progress, settings and report never reach the player's own files.
play_dir=$(mktemp -d)
display_fd=$play_dir/display
trap 'kill "${xvfb:-}" 2>/dev/null || true; rm -rf "$play_dir"' EXIT
mkdir -p "$play_dir/game/hrtf" "$play_dir/data"
cp "$game" "$play_dir/game/quorrel"
cp "$build/gamedata.pak" "$play_dir/game/"
cp -R "$build/hrtf/." "$play_dir/game/hrtf/"
Xvfb -displayfd 3 -r -nolisten tcp -screen 0 640x480x24 3>"$display_fd" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$display_fd" ] && break
  sleep 0.1
done
[ -s "$display_fd" ] || { echo "run: Xvfb did not start" >&2; exit 1; }
status=0
DISPLAY=:$(head -n1 "$display_fd") ALSOFT_DRIVERS=null XDG_DATA_HOME=$play_dir/data \
  "$play_dir/game/quorrel" --autoplay "$level" </dev/null || status=$?
report="$play_dir/data/The Quorrel/selftest.txt"
[ -f "$report" ] && cat "$report"
exit "$status"
