#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every option the binary's --help lists is described in the manual page and the README.
# Usage: documented_options_test.sh TAPVOX_BINARY MANUAL_PAGE README
set -uo pipefail
bin=$1 man=$2 readme=$3
fail=0
options=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --help | grep -oE -- '(^| )--?[a-z][a-z-]*' |
          tr -d ' ' | sort -u)
[ -n "$options" ] || { echo "FAILED: --help lists no option"; exit 1; }
for option in $options; do
  # The manual page writes each dash as \-.
  grep -qF -- "${option//-/\\-}" "$man" || { echo "FAILED: the manual page lacks $option"; fail=1; }
  grep -qF -- "$option" "$readme" || { echo "FAILED: README.md lacks $option"; fail=1; }
done
echo "options in --help: $(echo $options)"
exit $fail
