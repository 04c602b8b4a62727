#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed recorder's --list-sources where no sound server answers: ALSA's PCMs are listed
# only when they record (a null PCM, which makes its silence up, or a plugin whose slave is
# missing, as the rate and mixing plugins are without a server, is no source), the default
# marked; with none it says so and exits 1. An install that lacks a capture module names it and
# exits 1, and never lists the other system's sources in its place.
# Usage: source_listing.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

e2e_install "$1"
trap 'rm -rf "$work"' EXIT
export PULSE_SERVER="unix:$work/no-server" XDG_RUNTIME_DIR="$work"
rc=0

# The PCMs that record nothing, beside which $1 adds more.
alsa_conf() {
  cat <<'CONF'
pcm.null { type null hint { show on description "Discard all samples" } }
pcm.tapvox_rate { type plug slave.pcm "no_such_slave" hint { show on description "A rate converter" } }
CONF
  cat
}
alsa_conf <<'CONF' >"$work/records.conf"
pcm.tapvox_file {
  type file slave.pcm { type null } file "/dev/null" infile "/dev/zero" format "raw"
  hint { show on description "Samples from a file" }
}
pcm.!default { type file slave.pcm { type null } file "/dev/null" infile "/dev/zero" format "raw" }
CONF
alsa_conf </dev/null >"$work/silent.conf"

# What: the install's binary $2 lists with ALSA configuration $3 ("system": the machine's own):
# exit code $4, the listed names (the first word of each source line) $5, and stderr holding $6.
expect_list() {
  local what=$1 binary=$2 conf=$3 want_rc=$4 want_names=$5 want_err=$6 got_rc=0 names
  if [ "$conf" = system ]; then
    env -u ALSA_CONFIG_PATH "$binary" --list-sources >"$work/out" 2>"$work/err" || got_rc=$?
  else
    ALSA_CONFIG_PATH="$conf" "$binary" --list-sources >"$work/out" 2>"$work/err" || got_rc=$?
  fi
  names=$(awk '/^  / { printf "%s%s", sep, $1; sep = " " }' "$work/out")
  if [ "$got_rc" -ne "$want_rc" ] || [ "$names" != "$want_names" ] ||
      { [ -n "$want_err" ] && ! grep -qiF -- "$want_err" "$work/err"; }; then
    echo "$what: exit code $got_rc (want $want_rc), sources [$names] (want [$want_names]);" \
      "stdout and stderr:"
    cat "$work/out" "$work/err"
    rc=1
  else
    echo "$what: exit code $got_rc, sources [$names]"
  fi
}

expect_list "recording PCMs" "$prefix/bin/tapvox" "$work/records.conf" 0 "default tapvox_file" ""
grep -q '^  default .*(default)$' "$work/out" || { echo "the default is not marked"; rc=1; }
expect_list "no recording PCM" "$prefix/bin/tapvox" "$work/silent.conf" 1 "" \
  "ALSA has no capture device"
# Debian's own configuration names a dozen plugins and, on a machine without a sound card,
# nothing that records.
if [ ! -e /proc/asound/cards ] || grep -q 'no soundcards' /proc/asound/cards; then
  expect_list "the system's configuration, no sound card" "$prefix/bin/tapvox" system 1 "" \
    "ALSA has no capture device"
else
  echo "the system's configuration: skipped, this machine has a sound card"
fi

for module in pulse alsa; do
  cp -a "$prefix" "$work/no-$module"
  rm "$work/no-$module/lib/tapvox/libtapvox_$module.so"
  expect_list "the install without libtapvox_$module.so" "$work/no-$module/bin/tapvox" \
    "$work/records.conf" 1 "" "the install lacks the capture module libtapvox_$module.so"
done
exit $rc
