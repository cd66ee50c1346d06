#!/usr/bin/env bash
# test.sh [STAGE...]: builds and runs the tests of the stages named, or of
# every stage: lint native browser onvif bench asan tsan fuzz windows. Each
# stage says plainly when it is skipped and why; with CI=true a stage that
# cannot run is a failure.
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
  scripts/deps.sh build tools console onvif
  cmake --preset default -DPSP_WERROR=ON >/dev/null
  cmake --build --preset default -j "$jobs"
  ctest --preset default -j "$jobs"
  native_variant PSP_BUILD_ONVIF=OFF build-no-onvif
  native_variant PSP_BUILD_TOOLS=OFF build-no-tools
}

# A build that leaves a part out (-D$1, in folder $2), so that it keeps
# working: without the ONVIF front end (serve without --onvif), or the
# driver and its tests alone, without the tools.
native_variant() {
  echo "== native build with -D$1"
  cmake -S . -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPSP_WERROR=ON \
    "-D$1" >/dev/null
  cmake --build "$2" -j "$jobs"
  ctest --test-dir "$2" -j "$jobs" --output-on-failure
}

# The whole suite under the sanitizers; any report fails its test.
stage_sanitizer() {
  echo "== $1 build and tests"
  scripts/deps.sh build sanitize tools console onvif
  cmake --preset "$1" -DPSP_WERROR=ON >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

# Each libFuzzer target for a bounded time, from the committed corpus. New
# inputs go to a scratch folder, crashes to build-fuzz/artifacts/.
# The seed is fixed (PSP_FUZZ_SEED, default 1) so that a run can be
# repeated exactly; give another to explore further.
stage_fuzz() {
  echo "== fuzz targets"
  if ! scripts/deps.sh --check fuzz && [ "$(id -u)" -ne 0 ]; then
    skip fuzz "clang's libFuzzer runtime is not installed (scripts/deps.sh fuzz as root)"
    return
  fi
  scripts/deps.sh fuzz
  local probe
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' >"$probe/probe.cpp"
  if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
    rm -rf "$probe"
    skip fuzz "clang++ cannot link -fsanitize=fuzzer here"
    return
  fi
  rm -rf "$probe"
  cmake --preset fuzz -DPSP_WERROR=ON >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  mkdir -p build-fuzz/artifacts
  local target scratch failed=0
  for target in settings_fuzzer calls_fuzzer; do
    scratch=$(mktemp -d)
    echo "-- $target for ${PSP_FUZZ_SECONDS:-25} s"
    if ! "build-fuzz/fuzz/$target" -max_total_time="${PSP_FUZZ_SECONDS:-25}" \
        -seed="${PSP_FUZZ_SEED:-1}" -max_len=4096 -timeout=10 -artifact_prefix=build-fuzz/artifacts/ \
        "$scratch" "fuzz/corpus/$target" >"build-fuzz/$target.log" 2>&1; then
      tail -n 40 "build-fuzz/$target.log"
      failed=1
    else
      grep -E '^Done [0-9]+ runs' "build-fuzz/$target.log"
    fi
    rm -rf "$scratch"
  done
  return $failed
}

# Chromium, Node.js and the browser tests' packages (console/e2e), for the
# tests named: the browser is Debian's, found on PATH; npm installs only the
# locked playwright-core, which downloads nothing. Returns 1, saying why
# those tests are skipped, when they cannot be had; a failed install ends
# the run (set -e does not reach into a function called by "||").
browser_ready() {
  if ! scripts/deps.sh browser; then
    skip "$1" "chromium, chromium-driver and Node.js are not installed"
    return 1
  fi
  if ! command -v chromium >/dev/null || ! command -v npm >/dev/null; then
    skip "$1" "chromium or npm is not on PATH"
    return 1
  fi
  if ! (cd console/e2e &&
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --silent); then
    echo "test.sh: npm ci failed in console/e2e" >&2
    exit 1
  fi
}

# The web console in headless Chromium driven by Playwright.
stage_browser() {
  echo "== browser tests"
  browser_ready browser || return 0
  PTZHOST="$PWD/build/ptzhost/ptzhost" \
    node --test --test-concurrency=1 console/e2e/*.test.mjs
}

# ptzhost serve --onvif against ONVIF clients written elsewhere: the npm
# package onvif, Debian's libonvif through a C harness, and onvif-util
# finding the device by WS-Discovery inside a network namespace of its own
# (which needs root). Each checks the frames that reach the line.
stage_onvif() {
  echo "== ONVIF clients"
  if ! scripts/deps.sh build tools console onvif; then
    skip onvif "libonvif-dev, onvif-tools and Node.js are not installed"
    return
  fi
  cmake --preset default -DPSP_WERROR=ON >/dev/null
  cmake --build --preset default -j "$jobs"
  if [ ! -x build/tests/onvif/clients/libonvif_harness ]; then
    skip onvif "libonvif was not found by CMake"
    return
  fi
  (cd tests/onvif/clients &&
    npm ci --ignore-scripts --no-audit --no-fund --silent)
  PTZHOST="$PWD/build/ptzhost/ptzhost" \
    LIBONVIF_HARNESS="$PWD/build/tests/onvif/clients/libonvif_harness" \
    node --test --test-concurrency=1 tests/onvif/clients/*.test.mjs
}

# The Windows DLLs, cross-built with mingw-w64 for both architectures, and
# the tools for x64. The tables are checked with objdump; the Windows test
# host and the tools run under Wine, the tools on COM ports behind which
# are the native build's virtual dome and bench host, and ptzhost.exe's
# console in Chromium where the browser tests can run.
stage_windows() {
  echo "== Windows DLLs (x64, x86) and tools (x64): mingw-w64 cross builds, tests under Wine"
  local arch triplet loader package wine
  scripts/deps.sh build tools console
  cmake --preset default -DPSP_WERROR=ON >/dev/null
  cmake --build --preset default -j "$jobs" --target ptzhost ptzdome_program
  for arch in x64 x86; do
    case "$arch" in
      x64) triplet=x86_64-w64-mingw32 loader=/usr/lib/wine/wine64 package=wine64 ;;
      x86) triplet=i686-w64-mingw32 loader=/usr/lib/wine/wine package=wine32:i386 ;;
    esac
    if ! command -v "$triplet-g++-posix" >/dev/null; then
      skip "windows-$arch" "$triplet-g++-posix not found: the $arch DLL is neither built nor checked (scripts/deps.sh windows installs mingw-w64)"
      continue
    fi
    wine=$(command -v wine || true)
    if [ -z "$wine" ] || [ ! -x "$loader" ]; then
      skip "windows-$arch programs under Wine" "$package is not installed: the $arch DLL is built and its export and import tables are checked, but no Windows program runs: the test host (cases, load notifications, version resource) and the programs' tests are disabled (scripts/deps.sh windows installs $package)"
      wine=OFF
    fi
    if [ "$arch" = x64 ]; then
      scripts/lint.sh windows
      # The console of ptzhost.exe in Chromium (windows_wine_browser_test).
      if [ "$wine" != OFF ]; then
        browser_ready "the console of ptzhost.exe in a browser" || true
      fi
    fi
    cmake --preset "windows-$arch" -DPSP_WERROR=ON "-DPSP_WINE=$wine" >/dev/null
    cmake --build --preset "windows-$arch" -j "$jobs"
    ctest --preset "windows-$arch" -j "$jobs"
  done
  # windows_kit_test made it, and checked what it holds.
  if [ -d build-windows-x64/package ]; then
    echo "test.sh: the installers' zip: $(ls build-windows-x64/package/*.zip)"
  fi
}

# The benchmarks are built in Release and listed, not run: their figures
# are measured by hand (README, Performance). The ONVIF one drives the
# Release ptzhost from Node.js; it is only checked to parse here.
stage_bench() {
  echo "== benchmarks (build only)"
  scripts/deps.sh build tools console onvif
  cmake --preset bench -DPSP_WERROR=ON >/dev/null
  cmake --build --preset bench -j "$jobs"
  build-bench/bench/driver_bench --benchmark_list_tests >/dev/null
  node --check bench/onvif_bench.mjs
}

# The house rules: formatting and clang-tidy on the project's own sources.
stage_lint() {
  echo "== format and lint"
  if ! scripts/deps.sh --check lint && [ "$(id -u)" -ne 0 ]; then
    skip lint "clang-format-14 or clang-tidy-14 is not installed (scripts/deps.sh lint as root)"
    return
  fi
  scripts/lint.sh
}

stage_asan() { stage_sanitizer asan; }
stage_tsan() { stage_sanitizer tsan; }

all_stages="lint native browser onvif bench asan tsan fuzz windows"
stages=("$@")
[ ${#stages[@]} -eq 0 ] && read -r -a stages <<<"$all_stages"
for stage in "${stages[@]}"; do
  if [[ " $all_stages " != *" $stage "* ]]; then
    echo "test.sh: unknown stage '$stage' (stages: $all_stages)" >&2
    exit 2
  fi
done
for stage in "${stages[@]}"; do
  "stage_$stage"
done
