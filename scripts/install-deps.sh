#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what Tapvox needs on Debian 12, through apt-get (sudo when not root; without sudo it
# names the missing packages and the command to run as root, and exits 1). Safe to run again.
#
#   scripts/install-deps.sh [build] [test] [package] [ci]
#
#   build     the compiler, CMake and the libraries' development packages: enough to build and
#             run the recorder (the default)
#   test      adds the test tools, and the sound server the tests run privately: a private
#             PipeWire on a machine that runs PipeWire, a private PulseAudio elsewhere
#   package   adds what builds and checks the Debian package (dpkg-dev, lintian)
#   ci        test and package, with both sound servers, for a throwaway CI machine
#
# Nothing here adds a sound server to a machine that runs PipeWire.
set -euo pipefail

build=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools libgl-dev libxcb1-dev
  libmp3lame-dev libpulse-dev libasound2-dev fonts-liberation2
)
test_tools=(
  libgtest-dev libgmock-dev libmpg123-dev libasound2-plugins
  pulseaudio-utils alsa-utils sox lame ffmpeg mpg123 mp3val python3-mutagen procps
  xvfb xauth xdotool x11-utils x11-apps imagemagick
  desktop-file-utils appstream fonts-dejavu-core python3
  at-spi2-core python3-pyatspi dbus-daemon dbus-bin locales
  qt6-wayland weston systemd qt6-translations-l10n
)
pipewire_server=(pipewire wireplumber pipewire-pulse dbus-daemon)
pulseaudio_server=(pulseaudio)
package_tools=(dpkg-dev file lintian)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# A machine runs PipeWire as its sound server when PipeWire's PulseAudio server is installed or
# running (PipeWire alone may serve only cameras and screen sharing beside PulseAudio).
runs_pipewire() { installed pipewire-pulse || pgrep -x pipewire-pulse >/dev/null 2>&1; }

packages=("${build[@]}")
for set in "${@:-build}"; do
  case "$set" in
    build) ;;
    test)
      packages+=("${test_tools[@]}")
      if runs_pipewire; then packages+=("${pipewire_server[@]}"); else packages+=("${pulseaudio_server[@]}"); fi
      ;;
    package) packages+=("${package_tools[@]}") ;;
    ci) packages+=("${test_tools[@]}" "${package_tools[@]}" "${pipewire_server[@]}" "${pulseaudio_server[@]}") ;;
    *) echo "install-deps.sh: unknown set '$set' (build, test, package, ci)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# The tests show the program in German, French and Spanish.
test_locales=(de_DE.UTF-8 fr_FR.UTF-8 es_ES.UTF-8)
locales_missing() {
  [[ " ${packages[*]} " == *" locales "* ]] || return 1
  local l
  for l in "${test_locales[@]}"; do
    locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || return 0
  done
  return 1
}
if [ "${#missing[@]}" -eq 0 ] && ! locales_missing; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    {
      echo "install-deps.sh: these packages are missing: ${missing[*]}"
      echo "There is no sudo to install them with. As root (su -), run:"
      echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
      echo "then run this command again."
    } >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
if locales_missing; then
  for l in "${test_locales[@]}"; do
    "${sudo_cmd[@]}" sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
  done
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
