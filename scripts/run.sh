#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the recorder and its encoder library (nothing else) and starts it in the directory this
# command was run from, where its recordings then go. Arguments go to tapvox (tapvox --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" build
dir=$root/build
# A first configuration leaves the tests out, so building and running need no test tools; a build
# directory the tests were configured in keeps them.
first=()
[ -f "$dir/CMakeCache.txt" ] || first=(-DBUILD_TESTING=OFF)
cmake -S "$root" -B "$dir" -G Ninja "${first[@]}" >/dev/null
cmake --build "$dir" --target tapvox lame_enc
exec "$dir/bin/tapvox" "$@"
