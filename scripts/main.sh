#!/usr/bin/env bash
# The main job: build the driver and the bench host, then run the bench host
# on a short demo script against the virtual dome: every frame the driver
# produced, what it means, and the dome's state after it. It installs and
# builds only that (the `demo` preset, in build-demo/, which the test
# command leaves alone).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh demo
cmake --preset demo >/dev/null
cmake --build --preset demo -j "${PSP_JOBS:-$(nproc)}" >/dev/null
echo "ptzhost --script examples/demo.ptz (virtual dome)"
build-demo/ptzhost/ptzhost --script examples/demo.ptz
