#!/usr/bin/env bash
# Proves that what a player receives works on a system that has nothing of
# ours: makes the portable zip (scripts/package.sh) and the Debian package
# (scripts/package-deb.sh) from the build, and on bare Debian 12 (bookworm)
# and Debian 13 (trixie) systems, as debootstrap makes them, unzips or
# installs them as a player would and runs the game's --selftest there, on a
# virtual display and OpenAL Soft's silent output:
#
#   Debian 12 (bookworm), the zip       unzipped into the player's home
#   Debian 12 (bookworm), the package   apt-get install ./the-quorrel_*.deb
#   Debian 13 (trixie), the zip
#
# It prints one line a check and exits non-zero when any failed. It runs as
# root (through sudo otherwise): it builds systems with debootstrap, enters
# them with chroot and installs what it needs itself (debootstrap, Xvfb,
# patchelf, unzip). The bare systems come from the Debian mirror apt uses
# here, once: they are kept in the cache folder (default
# /var/cache/quorrel-release, or $QUORREL_RELEASE_CACHE) and copied afresh
# for every check; delete a system's folder there to make it again.
#
#   bash scripts/check-release.sh [--build DIR] [--keep]
#
# --build names the build folder (default: build/, or $QUORREL_BUILD_DIR),
# which it brings up to date first; --keep leaves the systems it checked in
# (and prints) a folder for a look afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORREL_BUILD_DIR:-$root/build}
cache=${QUORREL_RELEASE_CACHE:-/var/cache/quorrel-release}
keep=""
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) echo "check-release: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  exec sudo QUORREL_BUILD_DIR="$build" QUORREL_RELEASE_CACHE="$cache" QUORREL_JOBS="${QUORREL_JOBS:-}" \
    bash "$0" "$@"
fi
started=$SECONDS

source "$root/scripts/release/common.sh"
need_tools debootstrap:debootstrap Xvfb:xvfb patchelf:patchelf unzip:unzip dpkg-shlibdeps:dpkg-dev

# The Debian mirror apt uses here (one-line or deb822 sources), else Debian's own.
mirror() {
  local found
  found=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:\/\// && $i ~ /\/debian\/?$/) { print $i; exit } }')
  [ -n "$found" ] || found=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk '$1 == "URIs:" { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }')
  printf '%s\n' "${found:-http://deb.debian.org/debian}"
}

# The cached bare system of a Debian release, made on first use.
base_system() {
  local suite=$1
  if [ ! -f "$cache/$suite.ready" ]; then
    echo "check-release: making a bare Debian $suite in $cache/$suite (once)" >&2
    mkdir -p "$cache"
    rm -rf --one-file-system "${cache:?}/$suite" "$cache/$suite.new"
    debootstrap --variant=minbase "$suite" "$cache/$suite.new" "$(mirror)" > "$cache/$suite.log" 2>&1 ||
      { echo "check-release: debootstrap $suite failed, see $cache/$suite.log" >&2; return 1; }
    mv "$cache/$suite.new" "$cache/$suite"
    touch "$cache/$suite.ready"
  fi
  printf '%s\n' "$cache/$suite"
}

echo "check-release: building and packing"
QUORREL_BUILD_DIR=$build bash "$root/scripts/build.sh" > /dev/null
QUORREL_BUILD_DIR=$build bash "$root/scripts/make_gamedata.sh" "$build/quorrel-pack" > /dev/null
work=$(mktemp -d /var/tmp/quorrel-release-check.XXXXXX)
artifacts=$work/artifacts
mkdir -p "$artifacts"
bash "$root/scripts/package.sh" --build "$build" --out "$artifacts/TheQuorrel-Linux.zip" | sed 's/^/check-release: /'
bash "$root/scripts/package-deb.sh" --build "$build" --out "$artifacts" | sed 's/^/check-release: /'
deb=$(ls "$artifacts"/the-quorrel_*_amd64.deb)

# One private display for every check, reached through its socket.
exec 9< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 640x480x24 2>/dev/null)
xvfb_pid=$!
read -r -t 20 display <&9 || { echo "check-release: Xvfb did not start" >&2; exit 1; }

unmount_all() {
  local target
  for target in $(awk -v w="$work" 'index($2, w) == 1 { print $2 }' /proc/mounts | sort -r); do
    umount "$target" 2>/dev/null || umount -l "$target"
  done
}
clean_up() {
  unmount_all
  kill "$xvfb_pid" 2>/dev/null || true
  # Never remove while something is still mounted inside: a bound folder
  # would lose the host's files.
  if [ -z "$keep" ] && ! awk -v w="$work" 'index($2, w) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    rm -rf --one-file-system "$work"
  fi
}
trap clean_up EXIT

# A fresh copy of a bare system with a player in it, the display's socket,
# the process table and shared memory; its path is printed.
fresh_system() {
  local suite=$1 name=$2 base system
  base=$(base_system "$suite") || return 1
  system=$work/$name
  cp -a "$base" "$system"
  cp /etc/resolv.conf "$system/etc/resolv.conf"
  mount -t proc proc "$system/proc"
  mkdir -p "$system/dev/shm" "$system/tmp/.X11-unix"
  mount -t tmpfs -o mode=1777 tmpfs "$system/dev/shm"
  mount --bind /tmp/.X11-unix "$system/tmp/.X11-unix"
  chroot "$system" useradd --create-home --uid 1000 player
  mkdir -p "$system/run/user/1000"
  chroot "$system" chown player:player /run/user/1000
  chmod 0700 "$system/run/user/1000"
  printf '%s\n' "$system"
}

# Runs the game's self-test as the player; the report must say it passed.
selftest() {
  local system=$1 program=$2 report=$3 log=$4
  timeout 180 chroot --userspec=player:player "$system" env -i HOME=/home/player USER=player \
    PATH=/usr/games:/usr/bin:/bin DISPLAY=":$display" XDG_RUNTIME_DIR=/run/user/1000 ALSOFT_DRIVERS=null \
    "$program" --selftest > "$log" 2>&1 || { echo "the self-test exited with $?"; return 1; }
  [ -f "$system$report" ] || { echo "no $report was written"; return 1; }
  grep -q '^game time: ' "$system$report" || { echo "$report has no game time"; return 1; }
  return 0
}

check_zip() {
  local suite=$1 system
  system=$(fresh_system "$suite" "$suite-zip") || { echo "no system"; return 1; }
  unzip -q "$artifacts/TheQuorrel-Linux.zip" -d "$system/home/player"
  chroot "$system" chown -R player:player /home/player/TheQuorrel
  selftest "$system" /home/player/TheQuorrel/TheQuorrel /home/player/TheQuorrel/selftest.txt "$work/$suite-zip.log"
}

check_deb() {
  local suite=$1 system
  system=$(fresh_system "$suite" "$suite-deb") || { echo "no system"; return 1; }
  cp "$deb" "$system/tmp/"
  chroot "$system" sh -c "apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/$(basename "$deb")" \
    > "$work/$suite-deb-install.log" 2>&1 || { echo "apt-get install failed (see $work/$suite-deb-install.log)"; return 1; }
  selftest "$system" quorrel "/home/player/.local/share/The Quorrel/selftest.txt" "$work/$suite-deb.log" || return 1
  # The installed game's folders are the system's: nothing of a player's there.
  if [ -n "$(find "$system/usr/games" "$system/usr/share/games/the-quorrel" \( -name config -o -name selftest.txt \))" ]; then
    echo "the game wrote into its installed folders"
    return 1
  fi
}

failed=0
run_check() {
  local label=$1 suite=$2 kind=$3 began=$SECONDS why
  if why=$("check_$kind" "$suite" 2>&1); then
    printf 'PASS  %-22s %-12s --selftest passed (%d s)\n' "$label" "$kind" $((SECONDS - began))
  else
    printf 'FAIL  %-22s %-12s %s\n' "$label" "$kind" "$(printf '%s' "$why" | tail -n 1)"
    [ ! -f "$work/$suite-$kind.log" ] || tail -n 5 "$work/$suite-$kind.log" | sed 's/^/      /'
    failed=1
  fi
  unmount_all
}
run_check "Debian 12 (bookworm)" bookworm zip
run_check "Debian 12 (bookworm)" bookworm deb
run_check "Debian 13 (trixie)" trixie zip
echo "check-release: $((SECONDS - started)) s in all${keep:+; the systems are in $work}"
exit "$failed"
