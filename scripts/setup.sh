#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and make the
# sample game. Safe to run again: it only installs what is missing and only
# refreshes the package lists when they are absent or older than a day.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ccache git
  libgtest-dev libgmock-dev googletest
  libopenal-dev libopenal1 openal-info libopenal-data
  libsdl2-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libcurl4-openssl-dev zlib1g-dev
  nlohmann-json3-dev libplist-dev libsodium-dev libfftw3-dev
  libspeechd-dev speech-dispatcher speech-dispatcher-espeak-ng speech-dispatcher-audio-plugins
  ffmpeg sox espeak-ng xvfb xdotool libxtst-dev python3 python3-numpy gnuplot-nox unzip
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  lists=/var/lib/apt/lists
  if [ -z "$(find "$lists" -maxdepth 1 -name '*_Packages*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
    $SUDO apt-get update -q
  fi
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
