#!/usr/bin/env bash
# Compiles the Windows-only speech files with Debian's MinGW-w64 cross
# compiler and links them with the portable speech files into a small
# program, so code that only Windows runs is at least known to build.
# Not part of the test command: run it by hand after changing those files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The posix flavour: the plain one has no std::thread.
cxx=x86_64-w64-mingw32-g++-posix

if ! command -v "$cxx" >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing the MinGW-w64 cross compiler"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends g++-mingw-w64-x86-64-posix
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

flags=(-std=c++20 -O1 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror -I"$root/src"
       -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN)
sources=(
  "$root"/src/speech/*_win.cpp
  "$root/src/speech/speech_backend.cpp"
  "$root/src/speech/nvda_client.cpp"
  "$root/src/speech/speech_order.cpp"
  "$root/src/speech/speech_worker.cpp"
  "$root/src/speech/speechd_speech.cpp"
  "$root/src/speech/console.cpp"
  "$root/src/speech/crash_log.cpp"
  "$root/src/speech/reporter.cpp"
  "$root/src/util/paths.cpp"
  "$root/src/util/path_form_win.cpp"
  "$root/src/util/private_file_win.cpp"
)
objects=()
failed=0
for src in "${sources[@]}"; do
  obj="$out/$(basename "${src%.cpp}").o"
  extra=()
  # Only the paths code is told where a development tree lives.
  [ "$(basename "$src")" = paths.cpp ] && extra=(-DQUORREL_BUILD_DIR=\"\" -DQUORREL_SOURCE_DIR=\"\")
  if "$cxx" "${flags[@]}" "${extra[@]}" -c "$src" -o "$obj"; then
    objects+=("$obj")
  else
    echo "FAILED: ${src#$root/}" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1

# The paths code can also find and mount the game's data pack, which this
# check does not build: stand-ins take its place so the link checks the
# speech code's own references.
cat > "$out/main.cpp" <<'CPP'
#include "assets/pack.h"
#include "speech/reporter.h"
namespace quorrel {
bool auto_mount(const std::string&, const PackSearch&) { return false; }
std::span<const std::uint8_t> embedded_pack_resource() { return {}; }
}  // namespace quorrel
int main() {
    return quorrel::run([](quorrel::Reporter& rep) -> std::optional<int> {
        rep.say("Speech on Windows through " + rep.backend() + ".");
        return 0;
    });
}
CPP
"$cxx" "${flags[@]}" -c "$out/main.cpp" -o "$out/main.o"
"$cxx" -static -o "$out/speech_check.exe" "$out/main.o" "${objects[@]}" -lsapi -lole32 -luuid
echo "The Windows speech files compile and link (${#sources[@]} files)."
