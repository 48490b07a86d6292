#!/usr/bin/env bash
# Builds a game's data folder gamedata/ from a content folder (maps,
# playlists, the level list, sound recipes and the maker's recordings),
# checks every level and recording, installs the HRTF data set under hrtf/,
# and, when quorrel-pack is at hand, packs gamedata/ into gamedata.pak beside
# it. Without options the content is the sample game's own content/ and all
# three go into the build folder (${QUORREL_BUILD_DIR:-build}), where the
# programs built there look for them; the content folder is only read.
#
#   bash scripts/make_gamedata.sh [--content DIR] [--out DIR] [PATH_TO_QUORREL_PACK]
#
# --content names a maker's own content folder, anywhere: maps/ (with any
# editor templates beside the maps or in templates/), playlists/, the level
# list, and whichever of recordings/, narration/lines.tsv and sounds/*.tsv
# it has; the sample game's sound rules and interface sounds stand in for
# those it lacks. --out names the folder to build into.
#
# Without PATH_TO_QUORREL_PACK quorrel-pack is looked for in the build folder;
# when it is not there the pack is skipped. The levels are checked with
# quorrel-sim from the same folder. Running it again only remakes what
# changed: a sound is made again only when its recipe or recording changed or
# its file is missing.
#
# Every level is then played through the audio engine to hold its beacons to
# the sound rules' margin (scripts/check_mix.py), again only when something
# it depends on changed.
#
# When a check fails, the folder and the pack are never left holding
# different games: problems in the content folder leave both as they were;
# problems found in the built folder (a declared sound with no file) still
# rebuild the pack from it. The last line says which.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORREL_BUILD_DIR:-$root/build}
content=$root/content
out=$build
pack=
while [ $# -gt 0 ]; do
  case $1 in
    --content|--out)
      [ $# -ge 2 ] || { echo "make_gamedata: $1 needs a folder" >&2; exit 2; }
      if [ "$1" = --content ]; then content=$2; else out=$2; fi
      shift 2 ;;
    --content=*) content=${1#*=}; shift ;;
    --out=*) out=${1#*=}; shift ;;
    -h|--help) sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "make_gamedata: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) [ -z "$pack" ] || { echo "make_gamedata: one quorrel-pack at most (see --help)" >&2; exit 2; }
       pack=$1; shift ;;
  esac
done
[ -d "$content" ] || { echo "make_gamedata: there is no content folder $content" >&2; exit 2; }
content=$(cd "$content" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
case "$out/" in
  "$content"/*) echo "make_gamedata: $out lies inside the content folder $content; build somewhere else" >&2; exit 2 ;;
esac
gamedata=$out/gamedata
stamps=$out/gamedata-recipes
hrtf_source=/usr/share/openal/hrtf/default-44100.mhr
pack=${pack:-$build/quorrel-pack}
sim=$(dirname "$pack")/quorrel-sim
# What a maker's folder does not bring, the sample game lends.
rules=$content/sound_rules.tsv
[ -f "$rules" ] || rules=$root/content/sound_rules.tsv
interface=$content/sounds/interface.tsv
[ -f "$interface" ] || interface=$root/content/sounds/interface.tsv

for tool in sox soxi espeak-ng ffmpeg; do
  command -v "$tool" >/dev/null || { echo "make_gamedata: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
# Debian's own Python, which has the NumPy that measures and levels the sounds.
python=/usr/bin/python3
if ! "$python" -c 'import numpy' 2>/dev/null; then
  echo "make_gamedata: $python with NumPy is missing (scripts/setup.sh installs python3-numpy)" >&2
  exit 1
fi
if [ "$pack" != "$build/quorrel-pack" ] && [ ! -x "$pack" ]; then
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
mkdir -p "$gamedata"

# Sounds: plan, then make the missing or changed ones two at a time.
if ! todo=$("$python" "$root/scripts/gamedata_sounds.py" "$content" "$gamedata" "$stamps" "$jobs" "$rules" "$interface"); then
  echo "make_gamedata: the sounds of $content have the problems above; $gamedata and its pack are left as they were" >&2
  exit 1
fi
if [ "$todo" -gt 0 ]; then
  echo "make_gamedata: making $todo sounds"
  find "$jobs" -name '*.sh' -print0 | sort -z | xargs -0 -r -n 1 -P 2 bash || true
  if [ -s "$jobs/failed.txt" ]; then
    while IFS=$'\t' read -r sound why; do
      echo "make_gamedata: $sound could not be made: ${why:-its tools said nothing}" >&2
    done <"$jobs/failed.txt"
    echo "make_gamedata: $(wc -l <"$jobs/failed.txt") sound(s) could not be made; the others are in $gamedata, and its pack is left as it was" >&2
    exit 1
  fi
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
  [ -e "$map" ] || continue
  place "$map" "Exports/The Quorrel/$(basename "$map")"
done
# Editor templates keep their place next to the maps, so that the path a map
# names a template by leads to it in the built folder too.
for top in maps templates; do
  [ -d "$content/$top" ] || continue
  [ "$top" = maps ] && dest="Exports/The Quorrel" || dest=Exports/templates
  while IFS= read -r -d '' t; do
    place "$t" "$dest/${t#"$content/$top/"}"
  done < <(find "$content/$top" -type f \( -name '*.tx' -o -name '*.tj' \) -print0)
done
for list in "$content"/playlists/*.sexp; do
  [ -e "$list" ] || continue
  place "$list" "meta/S3DPlayListModel/$(basename "$list")"
done
[ -f "$content/The Quorrel_hubList.plist" ] && place "$content/The Quorrel_hubList.plist" "Exports/The Quorrel_hubList.plist"

# Whatever no source makes any more goes, so the folder holds only the sample
# game; a sound of one's own belongs in the content folder's recordings/.
(cd "$gamedata" && find . -type f -printf '%P\n') | sort >"$jobs/have.txt"
sort -u "$jobs/keep.txt" >"$jobs/keep.sorted"
comm -23 "$jobs/have.txt" "$jobs/keep.sorted" | while IFS= read -r stale; do
  echo "make_gamedata: removing $stale (no recipe or recording in $content makes it)"
  rm -f -- "$gamedata/$stale"
done
find "$gamedata" -mindepth 1 -type d -empty -delete

built_ok=1
if [ -x "$sim" ] && ! "$sim" --check --data "$gamedata" >&2; then
  built_ok=0
fi
# Every sound measured against the sound rules, again only when a sound or the
# rules changed since the last time they all passed.
checked=$out/gamedata-sounds-checked
if [ ! -f "$checked" ] || [ "$rules" -nt "$checked" ] \
   || [ -n "$(find "$gamedata" -newer "$checked" -print -quit)" ]; then
  rm -f "$checked"
  if "$python" "$root/scripts/check_sounds.py" "$rules" "$gamedata"; then
    touch "$checked"
  else
    built_ok=0
  fi
fi

# The game asks OpenAL Soft for the data set brask_ircam_1050; the sample game
# ships Debian's default OpenAL Soft set (a measured KEMAR head) under that name.
if [ -f "$hrtf_source" ]; then
  mkdir -p "$out/hrtf"
  cmp -s "$hrtf_source" "$out/hrtf/brask_ircam_1050.mhr" || cp "$hrtf_source" "$out/hrtf/brask_ircam_1050.mhr"
else
  echo "make_gamedata: $hrtf_source is missing (package libopenal-data); no HRTF installed" >&2
fi

# Every level's beacons, played through the audio engine, held to the rules'
# margin over what else the player hears (scripts/check_mix.py): again only
# when the data, the rules, the simulator or the check changed since they last
# passed, so an unchanged folder costs nothing.
mixed=$out/gamedata-mix-checked
if [ "$built_ok" = 1 ] && [ -x "$sim" ] && [ -f "$out/hrtf/brask_ircam_1050.mhr" ]; then
  if [ ! -f "$mixed" ] || [ "$rules" -nt "$mixed" ] || [ "$sim" -nt "$mixed" ] \
     || [ "$root/scripts/check_mix.py" -nt "$mixed" ] || [ -n "$(find "$gamedata" -newer "$mixed" -print -quit)" ]; then
    rm -f "$mixed"
    if "$python" "$root/scripts/check_mix.py" --hrtf "$out/hrtf" "$sim" "$gamedata" "$rules"; then
      touch "$mixed"
    else
      built_ok=0
    fi
  fi
elif [ "$built_ok" = 1 ]; then
  echo "make_gamedata: no quorrel-sim or HRTF set, so the beacons' margins are not checked" >&2
fi

size=$(du -sh --apparent-size "$gamedata" | cut -f1)
if [ -x "$pack" ]; then
  if [ ! -f "$out/gamedata.pak" ] || [ -n "$(find "$gamedata" -newer "$out/gamedata.pak" -print -quit)" ] \
     || [ "$pack" -nt "$out/gamedata.pak" ]; then
    "$pack" "$gamedata" "$out/gamedata.pak.tmp" >/dev/null
    mv "$out/gamedata.pak.tmp" "$out/gamedata.pak"
  fi
  if [ "$built_ok" = 0 ]; then
    echo "make_gamedata: $gamedata has the problems above; $out/gamedata.pak was rebuilt from it, so both hold the same game" >&2
    exit 1
  fi
  echo "make_gamedata: $gamedata and $out/gamedata.pak are ready ($size of data)"
else
  if [ "$built_ok" = 0 ]; then
    echo "make_gamedata: $gamedata has the problems above (no quorrel-pack, so no pack)" >&2
    exit 1
  fi
  echo "make_gamedata: $gamedata is ready ($size); no quorrel-pack at $pack, so no gamedata.pak"
fi
