#!/usr/bin/env bash
# Builds every library the game uses for 64-bit Windows (x86_64-w64-mingw32)
# from Debian's own source packages, as static libraries, into a cache outside
# the tree:
#
#   ~/.cache/quorrel-mingw/src/     the source packages as apt-get fetched them
#   ~/.cache/quorrel-mingw/prefix/  the installed libraries (the toolchain's prefix)
#   ~/.cache/quorrel-mingw/logs/    one build log per library
#
# A library is rebuilt only when its source version, its recipe below or the
# toolchain changes (a stamp file per library). Builds run at the lowest priority and with at
# most two jobs: the machine is shared.
#
#   bash scripts/windows/deps.sh            build what is missing or stale
#   bash scripts/windows/deps.sh ffmpeg     just the named libraries
#
# QUORREL_MINGW_CACHE moves the cache; QUORREL_MINGW_JOBS lowers the jobs.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${QUORREL_MINGW_CACHE:-$HOME/.cache/quorrel-mingw}
src=$cache/src
prefix=$cache/prefix
work=$cache/work
stamps=$cache/stamps
logs=$cache/logs
host=x86_64-w64-mingw32
jobs=${QUORREL_MINGW_JOBS:-2}
[ "$jobs" -ge 1 ] && [ "$jobs" -le 2 ] || jobs=2
toolchain=$root/cmake/mingw-w64.cmake

bash "$here/install-packages.sh"

# Debian's source packages come from deb-src entries for the suites the
# machine already uses.
sources_file=/etc/apt/sources.list.d/quorrel-deb-src.sources
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Adding Debian's source package entries ($sources_file)"
  $SUDO tee "$sources_file" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $SUDO apt-get update -q
fi

mkdir -p "$src" "$prefix" "$work" "$stamps" "$logs"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:$prefix/share/pkgconfig
export PKG_CONFIG_PATH=

cc=$host-gcc-posix
cxx=$host-g++-posix
cross_env=(CC="$cc" CXX="$cxx" AR="$host-ar" RANLIB="$host-ranlib" STRIP="$host-strip"
           RC="$host-windres" WINDRES="$host-windres" CFLAGS="-O2" CXXFLAGS="-O2"
           CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib")
configure_args=(--host="$host" --prefix="$prefix" --disable-shared --enable-static)
cmake_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUORREL_MINGW_PREFIX="$prefix"
            -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release
            -DBUILD_SHARED_LIBS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR=)

run() { nice -n 19 "$@"; }

# The source package's versions apt knows, newest first.
source_versions() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u | sort_versions
}

# Sorts Debian versions (epochs, ~, +debNuN) newest first, by dpkg's rules.
sort_versions() {
  local sorted=() v i
  while read -r v; do
    i=0
    while [ $i -lt ${#sorted[@]} ] && dpkg --compare-versions "${sorted[$i]}" gt "$v"; do
      i=$((i + 1))
    done
    sorted=("${sorted[@]:0:$i}" "$v" "${sorted[@]:$i}")
  done
  printf '%s\n' "${sorted[@]}"
}

# Fetches the newest version of a source package that a mirror serves (a
# mirror may list sources it does not carry, as security mirrors can), once
# per version; prints the path of its .dsc file. Failing that, the next
# Debian release's source of it (apt on its own lists in the cache): its .dsc
# when served, else its original tarball alone.
fetch_source() {
  local pkg=$1 v dsc orig unserved
  mkdir -p "$src/$pkg"
  for v in $(source_versions "$pkg"); do
    dsc=$src/$pkg/${pkg}_${v#*:}.dsc
    # A version the mirror did not serve is not asked for again that day.
    unserved=$src/$pkg/.unserved_${v//[^A-Za-z0-9.+-]/_}
    dsc_complete "$dsc" || rm -f "$dsc"
    [ -f "$dsc" ] || [ -z "$(find "$unserved" -mmin -1440 2>/dev/null)" ] || continue
    if [ -f "$dsc" ] || { (cd "$src/$pkg" && apt-get source --download-only -q "$pkg=$v" >&2) && dsc_complete "$dsc"; }; then
      echo "$dsc"
      return 0
    fi
    touch "$unserved"
    echo "deps: $pkg $v could not be fetched" >&2
  done
  fallback_lists
  for v in $(apt-cache "${fallback_apt[@]}" showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | sort -u | sort_versions); do
    dsc=$src/$pkg/${pkg}_${v#*:}.dsc
    orig=${v#*:}
    orig=${orig%-*}
    if [ ! -f "$dsc" ] && ! ls "$src/$pkg/${pkg}_$orig".orig.tar.* >/dev/null 2>&1; then
      (cd "$src/$pkg" && apt-get "${fallback_apt[@]}" source --download-only -q "$pkg=$v" >&2) || true
    fi
    if dsc_complete "$dsc"; then
      echo "deps: $pkg from $fallback_suite ($v)" >&2
      echo "$dsc"
      return 0
    fi
    for orig in "$src/$pkg/${pkg}_$orig".orig.tar.*; do
      if [ -f "$orig" ]; then
        echo "deps: $pkg from $fallback_suite's original tarball ($v), without Debian's patches" >&2
        echo "$orig"
        return 0
      fi
    done
  done
  return 1
}

# True when a .dsc and every file it lists are here: a mirror can serve the
# .dsc and then answer 404 for its tarballs, which must not pass for a source.
dsc_complete() {
  local dsc=$1 dir f
  [ -f "$dsc" ] || return 1
  dir=$(dirname "$dsc")
  for f in $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* //p' "$dsc"); do
    [ -f "$dir/$f" ] || return 1
  done
}

# apt's lists of the fallback release's sources, kept in the cache and
# refreshed once a day; the machine's own apt setup is left alone.
fallback_suite=${QUORREL_MINGW_FALLBACK_SUITE:-trixie}
fallback_dir=$cache/apt-$fallback_suite
fallback_apt=(-o "Dir::Etc::SourceList=$fallback_dir/sources.list" -o "Dir::Etc::SourceParts=$fallback_dir/parts"
              -o "Dir::State::Lists=$fallback_dir/lists")
fallback_lists() {
  mkdir -p "$fallback_dir/lists/partial" "$fallback_dir/parts"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $fallback_suite main" \
    >"$fallback_dir/sources.list"
  if [ -z "$(find "$fallback_dir/lists" -maxdepth 1 -name '*_Sources*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
    apt-get "${fallback_apt[@]}" update -q >&2 || true
  fi
}

# Unpacks a fresh copy of a source package into $work/NAME: with Debian's
# patches applied from a .dsc, or an original tarball as it is.
fresh_tree() {
  local pkg=$1 file=$2
  rm -rf "${work:?}/$pkg"
  if [[ $file == *.dsc ]]; then
    dpkg-source --no-check -x "$file" "$work/$pkg" >&2
  else
    mkdir -p "$work/$pkg"
    tar -xf "$file" -C "$work/$pkg" --strip-components=1
  fi
}

# Adds compile flags to an installed .pc file: a static library's headers
# must not declare its functions as DLL imports.
add_cflags() {
  local pc=$1 flags=$2
  sed -i "s|^Cflags:\(.*\)$|Cflags:\1 $flags|" "$pc"
}

build_zlib() {
  cd "$1"
  run env "${cross_env[@]}" CHOST="$host" ./configure --static --prefix="$prefix"
  run make -j"$jobs" libz.a
  run make install
}

build_libsodium() {
  cd "$1"
  # Debian's tarball is the upstream tag, without a generated configure.
  [ -x configure ] || run autoreconf -fi
  run env "${cross_env[@]}" ./configure "${configure_args[@]}"
  run make -j"$jobs"
  run make install
  add_cflags "$prefix/lib/pkgconfig/libsodium.pc" -DSODIUM_STATIC
}

build_openal_soft() {
  # A DLL: the game loads OpenAL Soft at run time (as soft_oal.dll), as it
  # does on the other systems, and carries it in its _internal folder.
  run cmake -S "$1" -B "$1/_build" "${cmake_args[@]}" -DLIBTYPE=SHARED \
    -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive" \
    -DALSOFT_UTILS=OFF -DALSOFT_NO_CONFIG_UTIL=ON -DALSOFT_EXAMPLES=OFF -DALSOFT_TESTS=OFF \
    -DALSOFT_BACKEND_DSOUND=ON -DALSOFT_BACKEND_WASAPI=ON -DALSOFT_BACKEND_WINMM=ON \
    -DALSOFT_INSTALL_HRTF_DATA=ON
  run cmake --build "$1/_build" -j"$jobs"
  run cmake --install "$1/_build"
  cp "$prefix/bin/OpenAL32.dll" "$prefix/bin/soft_oal.dll"
}

build_libsdl2() {
  run cmake -S "$1" -B "$1/_build" "${cmake_args[@]}" -DSDL_SHARED=OFF -DSDL_STATIC=ON \
    -DSDL_TEST=OFF -DSDL_TESTS=OFF
  run cmake --build "$1/_build" -j"$jobs"
  run cmake --install "$1/_build"
  # The game has its own main() and is a console program for its tests: no
  # SDL_main, no -mwindows.
  local pc=$prefix/lib/pkgconfig/sdl2.pc
  sed -i -e 's/ -lSDL2main//g' -e 's/ -mwindows//g' -e 's/ -Dmain=SDL_main//g' "$pc"
  add_cflags "$pc" -DSDL_MAIN_HANDLED
}

build_ffmpeg() {
  cd "$1"
  # Only what the game decodes: mp4/m4a and wav, AAC and PCM, resampled by
  # swresample. Nothing is detected from the build machine.
  run ./configure --prefix="$prefix" --cross-prefix="$host-" --cc="$cc" --arch=x86_64 \
    --target-os=mingw32 --enable-cross-compile --pkg-config=pkg-config \
    --disable-shared --enable-static --disable-autodetect --disable-debug --disable-doc \
    --disable-programs --disable-everything --disable-network --disable-x86asm \
    --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc \
    --enable-avformat --enable-avcodec --enable-swresample \
    --enable-demuxer=mov,wav --enable-decoder=aac,pcm_s16le,pcm_s24le,pcm_s32le,pcm_f32le,pcm_u8 \
    --enable-parser=aac --enable-protocol=file --enable-w32threads
  run make -j"$jobs"
  run make install
}

build_curl() {
  cd "$1"
  # TLS through Schannel, Windows' own, which checks peers against the
  # system's certificate store.
  run env "${cross_env[@]}" ./configure "${configure_args[@]}" --with-schannel --without-openssl \
    --with-zlib="$prefix" --without-libpsl --without-brotli --without-zstd --without-libidn2 \
    --without-nghttp2 --without-librtmp --without-libssh2 --disable-ldap --disable-ldaps \
    --disable-manual --disable-docs --enable-ipv6
  run make -j"$jobs" -C lib
  run make -C lib install
  run make -C include install
  run make install-pkgconfigDATA
  # Static libcurl's header must be told so (older .pc files leave it out).
  grep -q CURL_STATICLIB "$prefix/lib/pkgconfig/libcurl.pc" ||
    add_cflags "$prefix/lib/pkgconfig/libcurl.pc" -DCURL_STATICLIB
}

build_libplist() {
  cd "$1"
  [ -x configure ] || run autoreconf -fi
  run env "${cross_env[@]}" ./configure "${configure_args[@]}" --without-cython --without-tests
  run make -j"$jobs" -C libcnary
  run make -j"$jobs" -C src
  run make -C src install
  run make -C include install
  add_cflags "$prefix/lib/pkgconfig/libplist-2.0.pc" -DLIBPLIST_STATIC
}

build_fftw3() {
  cd "$1"
  run env "${cross_env[@]}" ./configure "${configure_args[@]}" --disable-fortran --disable-doc \
    --disable-threads --with-our-malloc
  run make -j"$jobs" -C kernel
  run make -j"$jobs"
  run make install
}

build_googletest() {
  run cmake -S "$1" -B "$1/_build" "${cmake_args[@]}" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_force_shared_crt=ON
  run cmake --build "$1/_build" -j"$jobs"
  run cmake --install "$1/_build"
}

build_nlohmann_json3() {
  run cmake -S "$1" -B "$1/_build" "${cmake_args[@]}" -DJSON_BuildTests=OFF -DJSON_Install=ON
  run cmake --install "$1/_build"
}

# Order matters: curl needs zlib.
all=(zlib libsodium openal-soft libsdl2 ffmpeg curl libplist fftw3 googletest nlohmann-json3)
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${all[@]}")

failed=()
for pkg in "${wanted[@]}"; do
  if ! dsc=$(fetch_source "$pkg"); then
    echo "deps: no source package \"$pkg\" could be fetched (is deb-src enabled?)" >&2
    failed+=("$pkg")
    continue
  fi
  dsc=${dsc#"$src/$pkg/"}
  # What decides the result: the source, how it is built, the toolchain.
  recipe=$(declare -f "build_${pkg//-/_}" add_cflags; printf '%s\n' "${cross_env[@]}" "${configure_args[@]}")
  if [[ $recipe == *cmake_args* ]]; then recipe+=$(printf '%s\n' "${cmake_args[@]}"; cat "$toolchain"); fi
  key="$dsc $(printf '%s' "$recipe" | sha256sum | cut -c1-16)"
  stamp=$stamps/$pkg
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
    echo "deps: $pkg is up to date (${dsc%.dsc})"
    continue
  fi
  log=$logs/$pkg.log
  echo "deps: building $pkg (${dsc%.dsc}) for $host; log: $log"
  start=$(date +%s)
  rm -f "$stamp"
  # Not an if-condition: there bash would ignore set -e inside the subshell.
  set +e
  (
    set -e
    fresh_tree "$pkg" "$src/$pkg/$dsc"
    "build_${pkg//-/_}" "$work/$pkg"
  ) >"$log" 2>&1
  rc=$?
  set -e
  if [ "$rc" -eq 0 ]; then
    echo "$key" >"$stamp"
    rm -rf "${work:?}/$pkg"
    echo "deps: $pkg built in $(($(date +%s) - start)) s"
  else
    echo "deps: building $pkg FAILED after $(($(date +%s) - start)) s; the end of $log:" >&2
    tail -n 20 "$log" >&2
    failed+=("$pkg")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "deps: not built: ${failed[*]}" >&2
  exit 1
fi
echo "deps: every library is in $prefix"
