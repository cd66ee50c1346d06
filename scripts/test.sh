#!/usr/bin/env bash
# Builds and runs every test. Each stage says plainly when it is skipped and
# why; with CI=true a stage that cannot run is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

skip() {
  if [ "${CI:-}" = "true" ]; then
    echo "test.sh: cannot run $1: $2" >&2
    exit 1
  fi
  echo "test.sh: SKIPPED $1: $2"
}

stage_native() {
  echo "== native build and tests"
  scripts/deps.sh build console
  cmake --preset default -DPSP_WERROR=ON >/dev/null
  cmake --build --preset default -j "$jobs"
  ctest --preset default -j "$jobs"
}

# The whole suite under the sanitizers; any report fails its test.
stage_sanitizer() {
  echo "== $1 build and tests"
  scripts/deps.sh build sanitize console
  cmake --preset "$1" -DPSP_WERROR=ON >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

stage_native
stage_sanitizer asan
stage_sanitizer tsan
