#!/usr/bin/env bash
# Builds the Windows game (scripts/windows/build.sh) and tests it under Wine:
# the test suite, then `The Quorrel.exe --selftest` and
# `The Quorrel.exe --autoplay quorRel_1`, both on OpenAL Soft's null output.
# Wine runs in a prefix of its own (in the mingw cache, made on first use),
# without its debug chatter, and with a private Xvfb screen for the window.
#
#   bash scripts/windows/test.sh [ctest arguments, e.g. -R paths]
#
# Needs the sample game data that scripts/make_gamedata.sh makes with the
# Linux build's pack tool (made here when missing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QUORREL_WINDOWS_BUILD_DIR:-$root/build-windows}
linux_build=${QUORREL_BUILD_DIR:-$root/build}
cache=${QUORREL_MINGW_CACHE:-$HOME/.cache/quorrel-mingw}
jobs=${QUORREL_MINGW_JOBS:-2}

# The Linux build packs the sample game (the pack is the same file on every
# system) and makes the test sounds below.
QUORREL_BUILD_DIR=$linux_build bash "$root/scripts/build.sh"
bash "$root/scripts/make_gamedata.sh" "$linux_build/quorrel-pack"
# The Windows game carries that pack inside, as the packaged game does.
QUORREL_BUILD_DIR=$linux_build bash "$here/build.sh"

cp "$linux_build/gamedata.pak" "$build/"
rm -rf "$build/gamedata" "$build/hrtf"
[ ! -d "$linux_build/gamedata" ] || cp -R "$linux_build/gamedata" "$build/"
[ ! -d "$linux_build/hrtf" ] || cp -R "$linux_build/hrtf" "$build/"

# The audio tests encode their sounds with Linux's ffmpeg and sox, which a
# Windows program cannot start: the Linux build makes them (once per build
# folder, as its own tests do) and the Windows tests find them made.
for program in audio_decoder_test audio_sound_length_test audio_file_duration_test \
               "hardening_hostile_input_test --gtest_filter=*SoundsTheGameCannotPlay*"; do
  # shellcheck disable=SC2086  # a program and its filter
  "$linux_build"/tests/$program >/dev/null ||
    { echo "windows-test: the Linux $program, which makes the test sounds, failed" >&2; exit 1; }
done
mkdir -p "$build/test_data"
for made in "$linux_build"/test_data/*_sounds_*; do
  [ -d "$build/test_data/$(basename "$made")" ] || cp -R "$made" "$build/test_data/"
done

export WINEPREFIX=${QUORREL_WINEPREFIX:-$cache/wineprefix}
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: the game needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
# OpenAL Soft plays into nothing: a test machine has no sound card.
export ALSOFT_DRIVERS=null

display_file=$(mktemp)
xvfb_pid=""
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_file"
  # Wine's server of this prefix goes with the tests.
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
# Xvfb picks a free display itself and says which.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
[ -s "$display_file" ] || { echo "windows-test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$display_file")"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows-test: making the Wine prefix $WINEPREFIX (once)"
  start=$(date +%s)
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  echo "windows-test: Wine prefix made in $(($(date +%s) - start)) s"
fi

# One Wine server, with Wine's own services, for the whole run, started here
# with their output away from ctest: each of the hundreds of test processes
# would otherwise start them afresh, and a server that a test program's
# listing started would hold ctest's pipe open until ctest gave up on it.
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true

status=0
start=$(date +%s)
(cd "$build" && nice -n 10 ctest --output-on-failure -j"$jobs" --timeout 600 "$@") || status=1
echo "windows-test: the suite took $(($(date +%s) - start)) s under Wine"

game="$build/The Quorrel.exe"
for run in "--selftest" "--autoplay quorRel_1"; do
  echo "windows-test: The Quorrel.exe $run"
  # shellcheck disable=SC2086  # the run's words are its arguments
  if (cd "$build" && timeout 600 wine "$game" $run); then
    echo "windows-test: The Quorrel.exe $run passed"
  else
    echo "windows-test: The Quorrel.exe $run FAILED" >&2
    status=1
  fi
done
exit $status
