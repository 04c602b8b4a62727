#!/usr/bin/env bash
# Builds Tapvox and starts the recorder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
exec build/bin/tapvox
