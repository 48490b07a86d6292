#!/usr/bin/env bash
# Cross-compiles the game for 64-bit Windows into build-windows/ (or
# $QUORREL_WINDOWS_BUILD_DIR): The Quorrel.exe, quorrel-sim.exe,
# quorrel-pack.exe and the test programs, every library linked in statically
# but OpenAL Soft, whose soft_oal.dll is copied beside them. The libraries
# come from scripts/windows/deps.sh, which this runs first (it rebuilds only
# what changed), and embeds the data pack the Linux build made, if any.
# Extra arguments go to CMake's configure step.
#
#   bash scripts/windows/build.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QUORREL_WINDOWS_BUILD_DIR:-$root/build-windows}
cache=${QUORREL_MINGW_CACHE:-$HOME/.cache/quorrel-mingw}
prefix=$cache/prefix
jobs=${QUORREL_MINGW_JOBS:-2}

bash "$here/deps.sh"

# The game carries the sample game's pack inside when the Linux build has
# made one (scripts/make_gamedata.sh), as the packaged game does.
linux_pack=${QUORREL_BUILD_DIR:-$root/build}/gamedata.pak
embed=()
[ ! -f "$linux_pack" ] || embed=(-DQUORREL_EMBED_PACK="$linux_pack")

export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:$prefix/share/pkgconfig
export PKG_CONFIG_PATH=
# The machine is shared: the Windows build runs behind everything else.
nice -n 19 cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DQUORREL_MINGW_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-Release} \
  -DQUORREL_BENCH=OFF -DQUORREL_RUN_PATH_PREFIX=Z: "${embed[@]}" "$@" >/dev/null
nice -n 19 cmake --build "$build" -j"$jobs"
cp "$prefix/bin/soft_oal.dll" "$build/"
[ ! -d "$build/tests" ] || cp "$prefix/bin/soft_oal.dll" "$build/tests/"
echo "windows: built into $build"
