#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix and checks what the desktop sees of it: the desktop entry
# and the metainfo validate, every hicolor PNG has the size of its folder, the SVG is well formed,
# and the binary and the encoder library are where the binary looks.
# Usage: install_test.sh BUILD_DIR [with-binary]
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

id=org.tapvox.Tapvox
share=$prefix/share
fail=0
check() { if ! "$@"; then echo "FAILED: $*"; fail=1; fi; }

check desktop-file-validate "$share/applications/$id.desktop"
check appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"
check grep -qx "Icon=$id" "$share/applications/$id.desktop"
check grep -qx "Exec=tapvox" "$share/applications/$id.desktop"
check python3 -c 'import sys, xml.dom.minidom as m; m.parse(sys.argv[1])' \
  "$share/icons/hicolor/scalable/apps/$id.svg"
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$id.png
  check test -f "$png"
  [ -f "$png" ] && check test "$(identify -format '%wx%h' "$png")" = "${size}x${size}"
done

if [ "${2:-}" = with-binary ]; then
  check test -x "$prefix/bin/tapvox"
  # The loader looks beside the binary first, then in the install's library directory.
  if [ ! -f "$prefix/bin/liblame_enc.so" ]; then
    check test -f "$prefix/lib/tapvox/liblame_enc.so"
  fi
fi
exit $fail
