#!/usr/bin/env bash
# Builds the sample game's data folder gamedata/ from the sources in content/,
# checks every level in it, installs the HRTF data set under hrtf/, and, when
# quorrel-pack is at hand, packs gamedata/ into gamedata.pak beside it.
#
#   bash scripts/make_gamedata.sh [PATH_TO_QUORREL_PACK]
#
# Without an argument quorrel-pack is looked for in the build folder
# (${QUORREL_BUILD_DIR:-build}); when it is not there the pack is skipped.
# Running it again only remakes what changed: a sound is made again only when
# its recipe changed or its file is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
content=$root/content
gamedata=$root/gamedata
build=${QUORREL_BUILD_DIR:-$root/build}
stamps=$build/gamedata-recipes
hrtf_source=/usr/share/openal/hrtf/default-44100.mhr

for tool in python3 sox espeak-ng ffmpeg; do
  command -v "$tool" >/dev/null || { echo "make_gamedata: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

jobs=$(mktemp -d)
trap 'rm -rf "$jobs"' EXIT
mkdir -p "$gamedata"

# Sounds: plan, then make the missing or changed ones two at a time.
todo=$(python3 "$root/scripts/gamedata_sounds.py" "$content" "$gamedata" "$stamps" "$jobs")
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

# Whatever no source makes any more goes, so the tree holds only the sample game.
(cd "$gamedata" && find . -type f -printf '%P\n') | sort >"$jobs/have.txt"
sort -u "$jobs/keep.txt" >"$jobs/keep.sorted"
comm -23 "$jobs/have.txt" "$jobs/keep.sorted" | while IFS= read -r stale; do
  echo "make_gamedata: removing $stale"
  rm -f -- "$gamedata/$stale"
done
find "$gamedata" -mindepth 1 -type d -empty -delete

python3 "$root/scripts/check_levels.py" "$gamedata"

# The game asks OpenAL Soft for the data set brask_ircam_1050; the sample game
# ships Debian's default OpenAL Soft set (a measured KEMAR head) under that name.
if [ -f "$hrtf_source" ]; then
  mkdir -p "$root/hrtf"
  cmp -s "$hrtf_source" "$root/hrtf/brask_ircam_1050.mhr" || cp "$hrtf_source" "$root/hrtf/brask_ircam_1050.mhr"
else
  echo "make_gamedata: $hrtf_source is missing (package libopenal-data); no HRTF installed" >&2
fi

pack=${1:-$build/quorrel-pack}
if [ -x "$pack" ]; then
  if [ ! -f "$root/gamedata.pak" ] || [ -n "$(find "$gamedata" -newer "$root/gamedata.pak" -print -quit)" ] \
     || [ "$pack" -nt "$root/gamedata.pak" ]; then
    "$pack" "$gamedata" "$root/gamedata.pak.tmp" >/dev/null
    mv "$root/gamedata.pak.tmp" "$root/gamedata.pak"
  fi
  echo "make_gamedata: gamedata/ and gamedata.pak are ready ($(du -sh --apparent-size "$gamedata" | cut -f1) of data)"
elif [ $# -gt 0 ]; then
  echo "make_gamedata: $pack is not an executable quorrel-pack" >&2
  exit 1
else
  echo "make_gamedata: gamedata/ is ready ($(du -sh --apparent-size "$gamedata" | cut -f1)); no quorrel-pack in $build, so no gamedata.pak"
fi
