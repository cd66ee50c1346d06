#!/usr/bin/env bash
# The main job: build everything, then run the bench host on a short demo
# script against the virtual dome: every frame the driver produced, what it
# means, and the dome's state after it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build tools console
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
echo "ptzhost --script examples/demo.ptz (virtual dome)"
build/ptzhost/ptzhost --script examples/demo.ptz
