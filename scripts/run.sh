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
display_fd=$(mktemp)
Xvfb -displayfd 3 -r -nolisten tcp -screen 0 640x480x24 3>"$display_fd" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$display_fd"' EXIT
for _ in $(seq 100); do
  [ -s "$display_fd" ] && break
  sleep 0.1
done
[ -s "$display_fd" ] || { echo "run: Xvfb did not start" >&2; exit 1; }
status=0
DISPLAY=:$(head -n1 "$display_fd") ALSOFT_DRIVERS=null "$game" --autoplay "$level" </dev/null || status=$?
# A game run from the development tree writes its files at the tree's top.
[ -f "$root/selftest.txt" ] && cat "$root/selftest.txt"
exit "$status"
