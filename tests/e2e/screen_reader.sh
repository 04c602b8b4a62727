#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: the installed recorder under Xvfb on a private session bus with a live AT-SPI bus,
# told a screen reader runs, fed a tone by a private sound server, read and driven only through
# the bus by screen_reader.py; then checks that Qt's bridge warned of nothing on stderr.
# Exits 77 when the AT-SPI bus or pyatspi is not installed.
# Usage: screen_reader.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

[ "${1:-}" = --inner ] || e2e_have_atspi || { echo "no AT-SPI bus launcher or pyatspi (at-spi2-core, python3-pyatspi): skipped"; exit 77; }
# A session bus of its own, which the AT-SPI bus launcher joins.
e2e_recording_on_bus "$0" "$@"
cd "$work/run"
e2e_start_atspi_bus

e2e_start "$prefix/bin/tapvox"
e2e_window Tapvox >/dev/null || exit 1

rc=0
/usr/bin/python3 "$here/screen_reader.py" || rc=1

xdotool key Escape
e2e_wait_exit "$app" 10
[ "$app_rc" -eq 0 ] || { echo "tapvox ended with $app_rc after Esc"; rc=1; }
if grep -m 3 -i -E 'accessib|atspi|ValueInterface' "$work/stderr"; then
  echo "the accessibility bridge complained on stderr"
  rc=1
fi
[ -s outfile.mp3 ] || { echo "no take in outfile.mp3"; rc=1; }
exit $rc
