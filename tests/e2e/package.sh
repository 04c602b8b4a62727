#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a user gets it: builds it with scripts/package.sh, checks its listing
# (dpkg-deb -c), its control fields, lintian and the version everywhere it shows, extracts it
# (dpkg-deb -x) into a temporary root and records 2 s with the extracted binary under Xvfb and a
# private sound server; the take decodes to the tone, and the server saw the program's identity.
# Usage: package.sh PACKAGE_BUILD_DIR VERSION
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=660
id=org.tapvox.Tapvox

if [ "${1:-}" != --inner ]; then
  build=$1 version=$2
  rc=0
  fail() { echo "FAILED: $*"; rc=1; }

  bash "$e2e_root/scripts/package.sh" "$build" >/dev/null
  deb=$build/tapvox_${version}_amd64.deb
  [ -f "$deb" ] || { echo "no $deb"; ls "$build"/*.deb 2>/dev/null; exit 1; }

  listing=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
  for path in usr/bin/tapvox usr/lib/tapvox/liblame_enc.so \
              usr/lib/tapvox/libtapvox_pulse.so usr/lib/tapvox/libtapvox_alsa.so \
              usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
              usr/share/icons/hicolor/scalable/apps/$id.svg \
              usr/share/icons/hicolor/48x48/apps/$id.png \
              usr/share/man/man1/tapvox.1.gz \
              usr/share/tapvox/translations/tapvox_de.qm \
              usr/share/tapvox/translations/tapvox_fr.qm \
              usr/share/tapvox/translations/tapvox_es.qm \
              usr/share/doc/tapvox/copyright usr/share/doc/tapvox/changelog.gz; do
    grep -qx "\./$path" <<<"$listing" || fail "the package lacks /$path"
  done
  outside=$(grep -v '^\./usr/' <<<"$listing" | grep -vx '\./' || true)
  [ -z "$outside" ] || fail "files outside /usr: $outside"
  ! grep -q 'usr/bin/lib' <<<"$listing" || fail "a private library sits in /usr/bin"

  [ "$(dpkg-deb -f "$deb" Package)" = tapvox ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "control version $(dpkg-deb -f "$deb" Version)"
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libmp3lame0 libpulse0 libasound2 libqt6widgets6 libc6; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
  done
  recommends=$(dpkg-deb -f "$deb" Recommends)
  grep -q "\bfonts-liberation2\b" <<<"$recommends" || fail "Recommends lacks the dialog font: $recommends"
  grep -q "\bqt6-wayland\b" <<<"$recommends" || fail "Recommends lacks Qt's Wayland plugin: $recommends"
  ctrl=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
  ! grep -qE 'postinst|postrm' <<<"$ctrl" || fail "maintainer scripts in the package: $ctrl"

  lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>/dev/null || fail "lintian"

  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  root=$work/root
  dpkg-deb -x "$deb" "$root"
  for elf in usr/bin/tapvox usr/lib/tapvox/liblame_enc.so usr/lib/tapvox/libtapvox_pulse.so \
             usr/lib/tapvox/libtapvox_alsa.so; do
    file -b "$root/$elf" | grep -q ', stripped' || fail "/$elf is not stripped: $(file -b "$root/$elf")"
  done

  # The version has one source: the binary, the metainfo, the man page and the changelog agree.
  shown=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tapvox" --version | head -1)
  [ "$shown" = "Tapvox $version" ] || fail "--version printed '$shown'"
  grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo's release is not $version"
  grep -q "<project_license>GPL-3.0-or-later</project_license>" \
    "$root/usr/share/metainfo/$id.metainfo.xml" || fail "the metainfo names no license"
  zcat "$root/usr/share/man/man1/tapvox.1.gz" | grep -q "^\.TH TAPVOX 1 .*\"Tapvox $version\"" ||
    fail "the man page is not for $version"
  zcat "$root/usr/share/doc/tapvox/changelog.gz" | head -1 | grep -q "^tapvox ($version)" ||
    fail "the changelog's top entry is not $version"
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$root/usr/share/doc/tapvox/copyright" || fail "the copyright file is not machine-readable"
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/tapvox.1.gz" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "the man page does not format cleanly: $warnings"
  fi

  [ "$rc" -eq 0 ] || exit 1
  bash "$e2e_root/scripts/with-pulse.sh" --freq "$tone_hz" -- bash "$0" --inner "$work"
  exit $?
fi

work=$2
root=$work/root
trap e2e_cleanup EXIT
e2e_start_xvfb
mkdir "$work/run"
cd "$work/run"

rc=0
# The file name on the command line fills the box; the take lands in the working directory.
e2e_start "$root/usr/bin/tapvox" take.mp3
wid=$(e2e_window Tapvox) || { echo "the window did not show"; cat "$work/stderr"; exit 1; }
xdotool key Tab space                 # the file name box has the focus: Tab goes to Rec
t_rec=$(now)
sleep 1
outputs=$(pactl list source-outputs)
sleep 1
xdotool key Escape
t_end=$(now)
e2e_wait_exit "$app" 10
[ "$app_rc" -eq 0 ] || { echo "tapvox ended with $app_rc after Esc"; cat "$work/stderr"; rc=1; }

for prop in "application.id = \"$id\"" "application.icon_name = \"$id\"" 'media.role = "production"'; do
  grep -qF "$prop" <<<"$outputs" || { echo "the capture stream lacks $prop"; rc=1; }
done
[ ! -e outfile.mp3 ] || { echo "recorded to outfile.mp3, not the name given"; rc=1; }
[ -f take.mp3 ] || { echo "no take.mp3 in the working directory"; ls -la; exit 1; }
expected=$(python3 -c "import sys; a,b=map(float,sys.argv[1:]); print(f'{b-a:.3f}')" "$t_rec" "$t_end")
echo -n "$WITH_PULSE_SERVER: "
python3 "$here/mp3_check.py" take.mp3 "$expected" 0.6 "$tone_hz" || rc=1
exit $rc
