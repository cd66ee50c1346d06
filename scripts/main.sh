#!/usr/bin/env bash
# The main job: build the driver and a tiny host, then show what a host sees:
# the model list, the capabilities document and the frames of a short demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
build/examples/demo_host
