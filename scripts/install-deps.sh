#!/usr/bin/env bash
# Installs everything Tapvox needs to build, run and test on Debian 12. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libmp3lame-dev libpulse-dev libasound2-dev libasound2-plugins libmpg123-dev
  libgtest-dev libgmock-dev
  pulseaudio pulseaudio-utils alsa-utils xvfb xauth xdotool x11-utils x11-apps imagemagick sox
  lame ffmpeg mpg123
  desktop-file-utils appstream
  fonts-dejavu-core fonts-liberation2 python3
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
