#!/usr/bin/env bash
# Makes the Debian package of the game, the-quorrel_VERSION_amd64.deb, from a
# Linux build (scripts/build.sh, then scripts/make_gamedata.sh for the data
# pack and the HRTF set), offline, with dpkg-deb:
#
#   /usr/games/quorrel, quorrel-sim, quorrel-pack     the programs, stripped
#   /usr/share/games/the-quorrel/gamedata.pak, hrtf/  the game's files
#   /usr/share/applications/the-quorrel.desktop       the menu entry
#   /usr/share/man/man6/*.6.gz                        a page for each program
#   /usr/share/doc/the-quorrel/                       copyright, THIRD-PARTY, licences
#
# Depends lists what the programs link (from dpkg-shlibdeps) and what the
# game opens itself (OpenAL Soft, FFmpeg); speech comes recommended. The
# game installed this way reads its files from /usr/share/games, writes each
# player's into ~/.local/share/The Quorrel and leaves its updates to apt.
#
#   bash scripts/package-deb.sh [--build DIR] [--out FOLDER] [--maintainer "NAME <MAIL>"]
#
# --build names the build folder (default: build/, or $QUORREL_BUILD_DIR);
# the package goes into --out (default: the build folder) and its path is
# printed last; --maintainer (or $QUORREL_DEB_MAINTAINER) fills in the
# Maintainer field. Debug symbols stay in the build folder's release-debug/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORREL_BUILD_DIR:-$root/build}
out=""
maintainer=${QUORREL_DEB_MAINTAINER:-"The Quorrel's developers <the-quorrel@localhost>"}
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --maintainer) maintainer=$2; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) echo "package-deb: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$out" ] || out=$build
source "$root/scripts/release/common.sh"
need_tools dpkg-shlibdeps:dpkg-dev objcopy:binutils

for program in quorrel quorrel-sim quorrel-pack; do
  [ -x "$build/$program" ] || { echo "package-deb: $build/$program is not built" >&2; exit 1; }
done
for data in gamedata.pak hrtf; do
  [ -e "$build/$data" ] || { echo "package-deb: $build/$data is missing (run scripts/make_gamedata.sh)" >&2; exit 1; }
done
[ -f "$build/build-version.txt" ] || { echo "package-deb: $build has no build-version.txt (configure it again)" >&2; exit 1; }
# "2026-09-26 number 2" is 2026.09.26.2: Debian's versions keep "-" for the
# packaging's own revision.
version=$(grep -o '[0-9]\+' "$build/build-version.txt" | paste -sd. -)
[ -n "$version" ] || { echo "package-deb: the build has no version" >&2; exit 1; }

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
pkg=$staging/the-quorrel
share=$pkg/usr/share/games/the-quorrel
doc=$pkg/usr/share/doc/the-quorrel
mkdir -p "$pkg/DEBIAN" "$pkg/usr/games" "$share" "$doc" "$pkg/usr/share/applications" "$pkg/usr/share/man/man6"

for program in quorrel quorrel-sim quorrel-pack; do
  ship_stripped "$build/$program" "$pkg/usr/games/$program" "$build/release-debug"
  chmod 0755 "$pkg/usr/games/$program"
done
cp "$build/gamedata.pak" "$share/gamedata.pak"
cp -R "$build/hrtf" "$share/hrtf"
install -m 0644 "$root/scripts/release/the-quorrel.desktop" "$pkg/usr/share/applications/"
for page in "$root"/scripts/release/man/*.6; do
  gzip -9n < "$page" > "$pkg/usr/share/man/man6/$(basename "$page").gz"
done
write_licence_texts "$root" "$doc" "$doc/licences" "${LINUX_PACKAGES[@]}"
rm "$doc/LICENSE"
# Debian's own form: the common licence texts are already on every system.
cat > "$doc/copyright" <<TEXT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: The Quorrel

Files: *
Copyright: The Quorrel's developers
License: GPL-3+
 This program is free software: you can redistribute it and/or modify it
 under the terms of the GNU General Public License as published by the Free
 Software Foundation, either version 3 of the License, or (at your option)
 any later version.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in /usr/share/common-licenses/GPL-3. The libraries
 the game uses and their licences are listed in THIRD-PARTY beside this file.
TEXT
find "$pkg/usr" -type d -exec chmod 0755 {} +
find "$pkg/usr/share" -type f -exec chmod 0644 {} +

# What the programs link, as Debian's shared-library data says.
mkdir -p "$staging/debian"
printf 'Source: the-quorrel\n\nPackage: the-quorrel\nArchitecture: amd64\n' > "$staging/debian/control"
linked=$(cd "$staging" && dpkg-shlibdeps -O -e"$pkg/usr/games/quorrel" -e"$pkg/usr/games/quorrel-sim" \
  -e"$pkg/usr/games/quorrel-pack" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$linked" ] || { echo "package-deb: dpkg-shlibdeps found nothing the programs link" >&2; exit 1; }
rm -rf "$staging/debian"
# What the game opens itself, at the version installed here or later.
opened=()
while read -r lib; do
  case $lib in libopenal.*|libav*|libswresample.*) ;; *) continue ;; esac
  package=$(owning_package "$(resolve_library "$lib")")
  package=${package%%:*}
  installed=$(dpkg-query -W -f='${Version}' "$package")
  opened+=("$package (>= ${installed%-*})")
done < <(runtime_libraries)
depends="$linked, $(IFS=,; printf '%s' "${opened[*]}" | sed 's/,/, /g')"

cat > "$pkg/DEBIAN/control" <<TEXT
Package: the-quorrel
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $(du -sk "$pkg/usr" | cut -f1)
Depends: $depends
Recommends: speech-dispatcher, speech-dispatcher-espeak-ng, libspeechd2
Section: games
Priority: optional
Description: audio-only adventure game, played by ear
 The Quorrel is an adventure game with nothing to see: everything is heard,
 binaurally, through stereo headphones. Walk by pressing your feet in turn,
 find your way by narration, beacons and footsteps, and keep away from the
 monsters. Every menu is spoken through Speech Dispatcher.
 .
 The package also holds the level makers' tools: quorrel-sim, which plays,
 checks and renders levels headlessly, and quorrel-pack, which writes and
 reads data packs.
TEXT

deb=$out/the-quorrel_${version}_amd64.deb
mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb.part" >/dev/null
mv "$deb.part" "$deb"
echo "package-deb: wrote $deb"
