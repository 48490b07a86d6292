# Shared by scripts/package.sh and scripts/package-deb.sh: what a Linux
# release carries besides the game, and how its programs are made ready to
# ship. Source it; it defines functions only.

# Installs the Debian packages of the tools given as "command:package" when
# a command is missing (as root, or through sudo).
need_tools() {
  local tool missing=()
  for tool in "$@"; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "release: installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# The libraries the game opens itself at run time rather than linking, by
# the names it asks for: the loader cannot find these from the program.
# FFmpeg's majors are the ones this build's headers were (the game was
# compiled against exactly those interfaces).
runtime_libraries() {
  local stem major
  printf '%s\n' libopenal.so.1 libspeechd.so.2 libudev.so.1
  for stem in avformat avcodec avutil swresample; do
    major=$(pkg-config --modversion "lib$stem")
    printf 'lib%s.so.%s\n' "$stem" "${major%%.*}"
  done
}

# The C library's own parts: every system has its own, matched to its kernel
# and to each other, so a release never carries them.
is_c_library() {
  case $1 in
    linux-vdso.so.*|ld-linux*.so.*|libc.so.*|libm.so.*|libdl.so.*|libpthread.so.*|librt.so.*|\
    libresolv.so.*|libutil.so.*|libanl.so.*|libnsl.so.*|libmvec.so.*|libnss_*|libthread_db.so.*|\
    libBrokenLocale.so.*|libc_malloc_debug.so.*) return 0 ;;
  esac
  return 1
}

# Where the system's loader finds a library it is asked for by name.
resolve_library() {
  local found
  found=$(/sbin/ldconfig -p | awk -v n="$1" '$1 == n && $0 ~ /x86-64/ { print $NF; exit }')
  [ -n "$found" ] || { echo "release: the library $1 is not installed" >&2; return 1; }
  printf '%s\n' "$found"
}

# Every library the programs and the run-time libraries need, but the C
# library's, one "name path" a line: what ldd resolves for each of them.
library_closure() {
  local object lib
  {
    for object in "$@"; do
      ldd "$object" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }'
    done
    while read -r lib; do
      object=$(resolve_library "$lib") || return 1
      printf '%s %s\n' "$lib" "$object"
      ldd "$object" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }'
    done < <(runtime_libraries)
  } | sort -u | while read -r name path; do
    is_c_library "$name" || printf '%s %s\n' "$name" "$path"
  done
}

# Copies the libraries into `dest`, each under the name programs ask for,
# and makes each look beside itself first for the libraries it needs
# (including those it opens at run time, as SDL does its X11 ones). Prints
# what it copied, "name path" a line.
bundle_libraries() {
  local dest=$1 closure name path
  shift
  mkdir -p "$dest"
  closure=$(library_closure "$@") || return 1
  while read -r name path; do
    cp -L "$path" "$dest/$name"
    chmod 0644 "$dest/$name"
    patchelf --set-rpath '$ORIGIN' "$dest/$name"
  done <<< "$closure"
  printf '%s\n' "$closure"
}

# Copies a program stripped to `dest`, leaving its debug symbols in
# `debug_dir` as PROGRAM.debug, which the shipped copy names (gdb and
# debuginfod find them from there).
ship_stripped() {
  local program=$1 dest=$2 debug_dir=$3 strip_tool=${4:-strip} objcopy_tool=${5:-objcopy}
  local debug
  debug=$debug_dir/$(basename "$program").debug
  mkdir -p "$debug_dir"
  "$objcopy_tool" --only-keep-debug "$program" "$debug"
  cp "$program" "$dest"
  "$strip_tool" --strip-all "$dest"
  "$objcopy_tool" --add-gnu-debuglink="$debug" "$dest"
}

# The oldest C library (glibc) every ELF file under the folders can run on:
# the highest GLIBC_ symbol version any of them asks for.
oldest_glibc() {
  find "$@" -type f -print0 | while IFS= read -r -d '' f; do
    head -c 4 "$f" | grep -q $'\x7fELF' || continue
    objdump -T "$f" 2>/dev/null | grep -o 'GLIBC_[0-9][0-9.]*' || true
  done | sed 's/GLIBC_//' | sort -u -V | tail -n 1
}

# The Debian packages whose libraries a release is built from (the Windows
# one from their sources, with MinGW-w64's runtime); their copyright files
# travel with it.
LINUX_PACKAGES=(libopenal1 libsdl2-2.0-0 libavcodec59 libcurl4 zlib1g libplist3 libsodium23
                libfftw3-double3 libspeechd2 nlohmann-json3-dev libssl3 libstdc++6)
WINDOWS_PACKAGES=(libopenal1 libsdl2-2.0-0 libavcodec59 libcurl4 zlib1g libplist3 libsodium23
                  libfftw3-double3 nlohmann-json3-dev mingw-w64-common gcc-mingw-w64-base)

# The package that installed a library file, by any of its names.
owning_package() {
  local path=$1 candidate
  for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "$(readlink -f "$path" | sed 's|^/usr||')"; do
    dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 | grep . && return 0
  done
  echo "release: no package owns $path" >&2
  return 1
}

# The texts every archive and the package carry: LICENSE and THIRD-PARTY
# into `top`; the licences THIRD-PARTY names and Debian's copyright file of
# each package named after them into `licences`.
write_licence_texts() {
  local root=$1 top=$2 licences=$3 text package
  shift 3
  mkdir -p "$top" "$licences"
  cp "$root/LICENSE" "$top/LICENSE"
  cp "$root/THIRD-PARTY" "$top/THIRD-PARTY"
  for text in GPL-2 LGPL-2 LGPL-2.1 LGPL-3 Apache-2.0; do
    cp "/usr/share/common-licenses/$text" "$licences/$text"
  done
  for package in "$@"; do
    cp "/usr/share/doc/$package/copyright" "$licences/$package.copyright"
  done
}

# Adds to THIRD-PARTY (in `top`) one entry for each bundled library ("name
# path" lines on standard input, as bundle_libraries prints them), with its
# Debian package, source and licences, and puts the package's copyright file
# into `licences`.
list_bundled_libraries() {
  local top=$1 licences=$2 name path package source version licence
  {
    printf '\nLibraries carried in _internal/ of the Linux release\n'
    printf '=====================================================\n\n'
    printf 'Each is the file of a Debian 12 package, unchanged but for its library\n'
    printf 'search path. Its source is the Debian source package named, at\n'
    printf 'https://sources.debian.org/src/SOURCE/VERSION/; its full licence terms\n'
    printf 'are in licences/PACKAGE.copyright.\n\n'
    while read -r name path; do
      package=$(owning_package "$path") || return 1
      package=${package%%:*}
      source=$(dpkg-query -W -f='${source:Package}' "$package")
      version=$(dpkg-query -W -f='${source:Version}' "$package")
      licence=$(awk '/^License:/ { $1 = ""; sub(/^ /, ""); if (!seen[$0]++) printf "%s%s", (n++ ? ", " : ""), $0 }' \
        "/usr/share/doc/$package/copyright" 2>/dev/null || true)
      [ -n "$licence" ] || licence="see licences/$package.copyright"
      printf '%s\n  package %s, source %s %s\n  licence: %s\n' "$name" "$package" "$source" "$version" "$licence"
      [ ! -f "/usr/share/doc/$package/copyright" ] ||
        cp "/usr/share/doc/$package/copyright" "$licences/$package.copyright"
    done
  } >> "$top/THIRD-PARTY"
}
