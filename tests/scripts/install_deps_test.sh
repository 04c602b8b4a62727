#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/install-deps.sh and run.sh with a package missing, as root, as a user with sudo and as
# one without: root runs apt-get, a user runs it through sudo, and without sudo the scripts stop
# before building with exit code 1, naming the packages and the command to run as root.
# dpkg-query, id, sudo and apt-get are stand-ins on a PATH of their own, so nothing is installed.
# Usage: install_deps_test.sh SOURCE_DIR
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# A checkout of the scripts alone, so that a run.sh that went on would find nothing to build.
mkdir -p "$work/tree/scripts"
cp "$src/scripts/install-deps.sh" "$src/scripts/run.sh" "$work/tree/scripts/"

# $1: the user id; $2: whether sudo exists. Every tool the scripts may use, and nothing else.
make_path() {
  local bin=$work/bin-$1-$2 tool
  mkdir -p "$bin"
  for tool in bash cat dirname grep pgrep; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
  printf '#!/bin/bash\necho %s\n' "$1" >"$bin/id"
  # Only the compiler is missing.
  printf '#!/bin/bash\n[ "$3" = build-essential ] && exit 1; echo "install ok installed"\n' \
    >"$bin/dpkg-query"
  printf '#!/bin/bash\necho "apt-get $*" >>%q\n' "$work/calls" >"$bin/apt-get"
  if [ "$2" = sudo ]; then printf '#!/bin/bash\necho "sudo $*" >>%q\n' "$work/calls" >"$bin/sudo"; fi
  chmod +x "$bin"/*
  echo "$bin"
}

#      script           uid   sudo     code  apt-get calls, in order (";" between)
cases=(
  "install-deps.sh|0|none|0|apt-get update -q;apt-get install -y -q --no-install-recommends build-essential"
  "install-deps.sh|1000|sudo|0|sudo apt-get update -q;sudo apt-get install -y -q --no-install-recommends build-essential"
  "install-deps.sh|1000|none|1|"
  "run.sh|1000|none|1|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r script uid sudo code calls <<<"$c"
  what="$script as user $uid with sudo $sudo"
  path=$(make_path "$uid" "$sudo")
  rm -f "$work/calls"
  env -i PATH="$path" HOME="$work" bash "$work/tree/scripts/$script" >"$work/out" 2>"$work/err"
  got=$?
  [ "$got" -eq "$code" ] || { echo "FAILED: $what exited $got, not $code"; cat "$work/err"; fail=1; }
  want=${calls//;/$'\n'}
  have=$(cat "$work/calls" 2>/dev/null)
  [ "$have" = "$want" ] || { echo "FAILED: $what ran: '$have', not '$want'"; fail=1; }
  if [ "$code" -eq 1 ]; then
    for say in "missing: build-essential" \
        "apt-get update && apt-get install --no-install-recommends build-essential" "As root"; do
      grep -qF -- "$say" "$work/err" || { echo "FAILED: $what: stderr lacks '$say':"; cat "$work/err"; fail=1; }
    done
  fi
  [ -e "$work/tree/build" ] && { echo "FAILED: $what began a build"; fail=1; }
  echo "$what: exit code $got"
done
exit $fail
