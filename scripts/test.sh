#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Tapvox with its tests and runs them (not the benchmarks: scripts/bench.sh runs those).
# Extra arguments go to ctest, e.g. test.sh -R e2e. The private sound server of the server and
# end-to-end tests is chosen by scripts/with-pulse.sh (TAPVOX_TEST_SERVER=pulseaudio|pipewire).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build -DBUILD_TESTING=ON
ctest --test-dir build --output-on-failure -j"$(nproc)" -LE bench "$@"
