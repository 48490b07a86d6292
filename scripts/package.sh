#!/usr/bin/env bash
# Makes the Linux release archive, TheQuorrel-Linux.zip, from a build:
#
#   TheQuorrel/                  the one top folder a player unzips
#     TheQuorrel                 the game program, stripped
#     LICENSE, THIRD-PARTY       the game's licence; what it ships and theirs
#     _internal/                 everything else the build ships
#       gamedata.pak             the data pack
#       hrtf/*.mhr               the HRTF data set
#       lib*.so.*                every library the game needs but the C
#                                library's, which the program finds there
#       licences/                the licence texts THIRD-PARTY names
#
# or, with --windows, the Windows one, TheQuorrel-Windows.zip, from the
# cross build (scripts/windows/build.sh): "The Quorrel.exe" at the top with
# a README.txt of the keys, OpenAL Soft's soft_oal.dll under _internal/ and
# no gamedata.pak when the program carries the pack inside.
#
#   bash scripts/package.sh [--windows] [--build DIR] [--out FILE]
#   bash scripts/package.sh [--windows] --from FOLDER [--out FILE]
#
# --build names the build folder (default: build/, or $QUORREL_BUILD_DIR;
# build-windows/, or $QUORREL_WINDOWS_BUILD_DIR, with --windows);
# the data pack and the HRTF folder are taken from beside the tree's
# gamedata (scripts/make_gamedata.sh makes them). The shipped programs are
# stripped; their debug symbols stay in the build folder's release-debug/.
# --from packs a folder that is already laid out as above. The archive goes
# to --out (default: TheQuorrel-Linux.zip or TheQuorrel-Windows.zip in the
# build folder). Members are stored with fixed times, so the same files
# always make the same archive and an update fetches only what really
# changed. A config/ folder is never packed: it holds a player's own files.
# The oldest C library the Linux release runs on is printed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=""
from=""
out=""
system=Linux
while [ $# -gt 0 ]; do
  case $1 in
    --windows) system=Windows; shift ;;
    --build) build=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,33p' "$0"; exit 0 ;;
    *) echo "package: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ "$system" = Windows ]; then
  [ -n "$build" ] || build=${QUORREL_WINDOWS_BUILD_DIR:-$root/build-windows}
  game_program=$build/The\ Quorrel.exe
  program_name="The Quorrel.exe"
else
  [ -n "$build" ] || build=${QUORREL_BUILD_DIR:-$root/build}
  game_program=$build/quorrel
  program_name=TheQuorrel
fi
[ -n "$out" ] || out=$build/TheQuorrel-$system.zip

# What the build ships under _internal/: "source|name in _internal". Add a
# line here for anything new the game needs beside it.
first_existing() {
  for candidate in "$@"; do [ -e "$candidate" ] && { printf '%s' "$candidate"; return; }; done
  return 0
}
# The Windows build takes the data the Linux build made, as it embeds its pack.
linux_build=${QUORREL_BUILD_DIR:-$root/build}
internal_files=(
  "$(first_existing "$build/gamedata.pak" "$linux_build/gamedata.pak" "$root/gamedata.pak")|gamedata.pak"
  "$(first_existing "$build/hrtf" "$linux_build/hrtf" "$root/hrtf")|hrtf"
)
# The Windows program carries the pack inside when it was built with one:
# a second copy beside it would only double every data update.
embedded_pack() {
  grep -q '^QUORREL_EMBED_PACK:FILEPATH=.' "$build/CMakeCache.txt" 2>/dev/null
}
[ "$system" = Linux ] || ! embedded_pack || internal_files=("${internal_files[@]:1}")
[ "$system" = Linux ] || internal_files+=("$build/soft_oal.dll|soft_oal.dll")

source "$root/scripts/release/common.sh"
staging=""
trap '[ -z "$staging" ] || rm -rf "$staging"' EXIT
if [ -z "$from" ]; then
  # A Windows program needs no execute bit here; a Linux one does.
  [ -f "$game_program" ] && { [ "$system" = Windows ] || [ -x "$game_program" ]; } ||
    { echo "package: the game program $game_program is not built" >&2; exit 1; }
  staging=$(mktemp -d)
  from=$staging/TheQuorrel
  mkdir -p "$from/_internal"
  for item in "${internal_files[@]}"; do
    src=${item%%|*}
    name=${item#*|}
    [ -n "$src" ] && [ -e "$src" ] || { echo "package: $name is missing (run scripts/make_gamedata.sh)" >&2; exit 1; }
    cp -R "$src" "$from/_internal/$name"
  done
  if [ "$system" = Windows ]; then
    write_licence_texts "$root" "$from" "$from/_internal/licences" "${WINDOWS_PACKAGES[@]}"
    ship_stripped "$game_program" "$from/$program_name" "$build/release-debug" \
      x86_64-w64-mingw32-strip x86_64-w64-mingw32-objcopy
    x86_64-w64-mingw32-strip --strip-unneeded "$from/_internal/soft_oal.dll"
    # Notepad of older Windows shows a text without carriage returns as one line.
    sed 's/$/\r/' "$root/scripts/release/README-Windows.txt" > "$from/README.txt"
  else
    write_licence_texts "$root" "$from" "$from/_internal/licences" "${LINUX_PACKAGES[@]}"
    need_tools patchelf:patchelf objcopy:binutils
    ship_stripped "$game_program" "$from/$program_name" "$build/release-debug"
    # The program looks in _internal/ for the libraries it links; each of
    # them, and those the game opens itself, look beside themselves.
    patchelf --set-rpath '$ORIGIN/_internal' "$from/$program_name"
    bundle_libraries "$from/_internal" "$game_program" > "$staging/libraries"
    list_bundled_libraries "$from" "$from/_internal/licences" < "$staging/libraries"
  fi
fi
[ -f "$from/$program_name" ] || { echo "package: $from has no $program_name program at its top" >&2; exit 1; }

# Writes the archive of `folder` to `out`, replacing it whole at the end.
make_archive() {
  mkdir -p "$(dirname "$2")"
  python3 - "$1" "$2" <<'PY'
import os, shutil, sys, zipfile
source, out = sys.argv[1], sys.argv[2]
top = "TheQuorrel/"
part = out + ".part"
def add(z, name, path=None):
    info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
    info.create_system = 3
    if path is None:
        info.external_attr = (0o40755 << 16) | 0x10
        z.writestr(info, b"")
        return
    mode = 0o755 if os.access(path, os.X_OK) else 0o644
    info.external_attr = (0o100000 | mode) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    with open(path, "rb") as f, z.open(info, "w") as member:
        shutil.copyfileobj(f, member, 1 << 20)
with zipfile.ZipFile(part, "w") as z:
    add(z, top)
    for folder, dirs, files in os.walk(source):
        # A copy that was played holds the player's own files: never ship them.
        dirs[:] = sorted(d for d in dirs if not (folder == source and d.lower() == "config"))
        rel = os.path.relpath(folder, source)
        prefix = top if rel == "." else top + rel.replace(os.sep, "/") + "/"
        if rel != ".":
            add(z, prefix)
        for name in sorted(files):
            add(z, prefix + name, os.path.join(folder, name))
os.replace(part, out)
PY
}

make_archive "$from" "$out"
# Any step that describes or signs the finished archive follows here, as one
# call taking "$out".
# A signed release when a secret key is named (see scripts/sign_release.sh).
[ -z "${QUORREL_SIGNING_KEY:-}" ] || bash "$root/scripts/sign_release.sh" "$out"
echo "package: wrote $out"
if [ "$system" = Linux ] && [ -n "$staging" ]; then
  echo "package: it needs the C library (glibc) $(oldest_glibc "$from") or newer"
fi
