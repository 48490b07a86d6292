#!/usr/bin/env bash
# Builds the sample game's data folder gamedata/ from the sources in content/
# (maps, playlists, the level list, sound recipes and the maker's recordings),
# checks every level, installs the HRTF data set under hrtf/, and, when
# quorrel-pack is at hand, packs gamedata/ into gamedata.pak beside it. All
# three go into the build folder (${QUORREL_BUILD_DIR:-build}), where the
# programs built there look for them; the source tree is only read.
#
#   bash scripts/make_gamedata.sh [PATH_TO_QUORREL_PACK]
#
# Without an argument quorrel-pack is looked for in the build folder; when it
# is not there the pack is skipped. The levels are checked with quorrel-sim
# from the same folder. Running it again only remakes what changed: a sound
# is made again only when its recipe or recording changed or its file is
# missing.
#
# When a check fails, the folder and the pack are never left holding
# different games: problems in content/ leave both as they were; problems
# found in the built folder (a declared sound with no file) still rebuild the
# pack from it. The last line says which.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
content=$root/content
build=${QUORREL_BUILD_DIR:-$root/build}
gamedata=$build/gamedata
stamps=$build/gamedata-recipes
hrtf_source=/usr/share/openal/hrtf/default-44100.mhr
pack=${1:-$build/quorrel-pack}
sim=$(dirname "$pack")/quorrel-sim

for tool in sox soxi espeak-ng ffmpeg; do
  command -v "$tool" >/dev/null || { echo "make_gamedata: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
# Debian's own Python, which has the NumPy that measures and levels the sounds.
python=/usr/bin/python3
if ! "$python" -c 'import numpy' 2>/dev/null; then
  echo "make_gamedata: $python with NumPy is missing (scripts/setup.sh installs python3-numpy)" >&2
  exit 1
fi
if [ $# -gt 0 ] && [ ! -x "$pack" ]; then
  echo "make_gamedata: $pack is not an executable quorrel-pack" >&2
  exit 1
fi

# The maker's own files first, before anything is touched.
if [ -x "$sim" ]; then
  if ! "$sim" --check --data "$content"; then
    echo "make_gamedata: the levels in $content have the problems above; $gamedata and its pack are left as they were" >&2
    exit 1
  fi
else
  echo "make_gamedata: no quorrel-sim in $(dirname "$pack"), so the levels are not checked (build it first)" >&2
fi

jobs=$(mktemp -d)
trap 'rm -rf "$jobs"' EXIT
mkdir -p "$build" "$gamedata"

# Sounds: plan, then make the missing or changed ones two at a time.
todo=$("$python" "$root/scripts/gamedata_sounds.py" "$content" "$gamedata" "$stamps" "$jobs")
if [ "$todo" -gt 0 ]; then
  echo "make_gamedata: making $todo sounds"
  find "$jobs" -name '*.sh' -print0 | sort -z | xargs -0 -r -n 1 -P 2 bash
fi
cp "$jobs/expected.txt" "$jobs/keep.txt"

# Copies a source file into the tree unless the copy there is already the same.
place() {
  local src=$1 rel=$2
  mkdir -p "$(dirname "$gamedata/$rel")"
  cmp -s "$src" "$gamedata/$rel" || cp "$src" "$gamedata/$rel"
  printf '%s\n' "$rel" >>"$jobs/keep.txt"
}
for map in "$content"/maps/*.json; do
  place "$map" "Exports/The Quorrel/$(basename "$map")"
done
for list in "$content"/playlists/*.sexp; do
  place "$list" "meta/S3DPlayListModel/$(basename "$list")"
done
place "$content/The Quorrel_hubList.plist" "Exports/The Quorrel_hubList.plist"

# Whatever no source makes any more goes, so the folder holds only the sample
# game; a sound of one's own belongs in content/recordings/.
(cd "$gamedata" && find . -type f -printf '%P\n') | sort >"$jobs/have.txt"
sort -u "$jobs/keep.txt" >"$jobs/keep.sorted"
comm -23 "$jobs/have.txt" "$jobs/keep.sorted" | while IFS= read -r stale; do
  echo "make_gamedata: removing $stale (no recipe or recording in content/ makes it)"
  rm -f -- "$gamedata/$stale"
done
find "$gamedata" -mindepth 1 -type d -empty -delete

built_ok=1
if [ -x "$sim" ] && ! "$sim" --check --data "$gamedata" >&2; then
  built_ok=0
fi
# Every sound measured against the sound rules, again only when a sound or the
# rules changed since the last time they all passed.
checked=$build/gamedata-sounds-checked
if [ ! -f "$checked" ] || [ "$content/sound_rules.tsv" -nt "$checked" ] \
   || [ -n "$(find "$gamedata" -newer "$checked" -print -quit)" ]; then
  rm -f "$checked"
  if "$python" "$root/scripts/check_sounds.py" "$content/sound_rules.tsv" "$gamedata"; then
    touch "$checked"
  else
    built_ok=0
  fi
fi

# The game asks OpenAL Soft for the data set brask_ircam_1050; the sample game
# ships Debian's default OpenAL Soft set (a measured KEMAR head) under that name.
if [ -f "$hrtf_source" ]; then
  mkdir -p "$build/hrtf"
  cmp -s "$hrtf_source" "$build/hrtf/brask_ircam_1050.mhr" || cp "$hrtf_source" "$build/hrtf/brask_ircam_1050.mhr"
else
  echo "make_gamedata: $hrtf_source is missing (package libopenal-data); no HRTF installed" >&2
fi

size=$(du -sh --apparent-size "$gamedata" | cut -f1)
if [ -x "$pack" ]; then
  if [ ! -f "$build/gamedata.pak" ] || [ -n "$(find "$gamedata" -newer "$build/gamedata.pak" -print -quit)" ] \
     || [ "$pack" -nt "$build/gamedata.pak" ]; then
    "$pack" "$gamedata" "$build/gamedata.pak.tmp" >/dev/null
    mv "$build/gamedata.pak.tmp" "$build/gamedata.pak"
  fi
  if [ "$built_ok" = 0 ]; then
    echo "make_gamedata: $gamedata has the problems above; $build/gamedata.pak was rebuilt from it, so both hold the same game" >&2
    exit 1
  fi
  echo "make_gamedata: $gamedata and $build/gamedata.pak are ready ($size of data)"
else
  if [ "$built_ok" = 0 ]; then
    echo "make_gamedata: $gamedata has the problems above (no quorrel-pack, so no pack)" >&2
    exit 1
  fi
  echo "make_gamedata: $gamedata is ready ($size); no quorrel-pack in $build, so no gamedata.pak"
fi
