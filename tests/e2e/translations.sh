#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: the installed recorder takes the catalogue of the user's locale at start, from where
# the install put it: under de_DE.UTF-8 and es_ES.UTF-8 its Options dialog opens under its German
# and Spanish title, under C under the English one.
# Usage: translations.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

e2e_begin_without_server "$1"
cd "$work/run"
rc=0
for want in "C.UTF-8|Options" "de_DE.UTF-8|Optionen" "es_ES.UTF-8|Opciones"; do
  IFS='|' read -r locale title <<<"$want"
  LC_ALL=$locale LANG=$locale e2e_start "$prefix/bin/tapvox"
  e2e_window Tapvox >/dev/null || { echo "$locale: the window did not show"; rc=1; continue; }
  xdotool key Tab Tab Tab Tab space    # the file name box, Rec, Stop, Pause, Options...
  if e2e_window "$title" >/dev/null 2>&1; then
    echo "$locale: the options dialog is \"$title\""
    xdotool key Escape
  else
    echo "$locale: no options dialog named \"$title\"; windows:"
    xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null || true
    rc=1
  fi
  sleep 0.3
  e2e_window Tapvox >/dev/null && xdotool key Escape
  e2e_wait_exit "$app" 10
  [ "$app_rc" -eq 0 ] || { echo "$locale: tapvox ended with $app_rc"; cat "$work/stderr"; rc=1; }
done
exit $rc
