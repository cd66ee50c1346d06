#!/usr/bin/env bash
# test.sh [STAGE...]: builds and runs the tests of the stages named, or of
# every stage: lint native browser onvif bench asan tsan fuzz windows arm64.
# As root it first installs every package the stages need (scripts/deps.sh);
# otherwise a stage whose packages are missing is skipped, with the exact
# command that installs them. The builds that no other stage waits for
# (sanitizers, fuzzing, benchmarks, Windows, arm64) run one after another in
# the background while the native build and its tests run, each of them
# starting no new compile while the machine is loaded. It ends with one line
# a stage: passed, FAILED, or skipped and why; the status is 1 when a stage
# failed. With CI=true a stage that cannot run is a failure.
# PSP_JOBS (default: the number of cores) bounds each build's and ctest's
# parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${PSP_JOBS:-$(nproc)}
logs=build-logs
# Where a stage notes what it skipped, for the summary.
notes=$logs/notes

# The groups of scripts/deps.sh that each stage needs.
groups_of() {
  case "$1" in
    lint) echo "build tools console onvif lint" ;;
    native | onvif | bench) echo "build tools console onvif" ;;
    browser) echo "build tools console onvif browser" ;;
    asan | tsan) echo "build sanitize tools console onvif" ;;
    fuzz) echo "build fuzz" ;;
    windows) echo "build tools console onvif lint windows browser" ;;
    arm64) echo "compile tools console arm64 package" ;;
  esac
}

skip() {
  if [ "${CI:-}" = "true" ]; then
    echo "test.sh: cannot run $1: $2" >&2
    exit 1
  fi
  echo "test.sh: SKIPPED $1: $2"
  echo "skipped $1: $2" >>"$notes/$stage"
}

# The options every build of a preset is configured with.
flags_of() {
  case "$1" in
    windows-*)
      local loader=/usr/lib/wine/wine64 wine
      [ "$1" = windows-x86 ] && loader=/usr/lib/wine/wine
      wine=$(command -v wine || true)
      [ -n "$wine" ] && [ -x "$loader" ] || wine=OFF
      echo "-DPSP_WERROR=ON -DPSP_WINE=$wine" ;;
    *) echo "-DPSP_WERROR=ON" ;;
  esac
}

# Configures and builds a preset; a second call finds nothing to do.
build_preset() {
  local preset=$1 dir=build-$1
  shift
  [ "$preset" = default ] && dir=build
  scripts/ninja-folder.sh "$dir"
  # shellcheck disable=SC2046 # the flags are words
  cmake --preset "$preset" $(flags_of "$preset") >/dev/null
  # shellcheck disable=SC2086 # the limit is words
  cmake --build --preset "$preset" -j "$jobs" "$@" $load_limit
}

# The background's builds start no new compile while the machine is
# loaded, so that they take the cores the foreground leaves; the
# foreground's own builds do not wait.
load_limit=""

# Runs in the background: the presets' builds in turn, each one's output in
# its log and its status in a file that wait_build waits for.
background_builds() {
  local preset
  load_limit="-- -l $jobs"
  for preset in "$@"; do
    if build_preset "$preset" >"$logs/$preset.log" 2>&1; then
      echo 0 >"$logs/$preset.status"
    else
      echo 1 >"$logs/$preset.status"
    fi
  done
}

# The preset built: waits for its background build if there is one (and
# shows its log when it failed), builds it here otherwise.
wait_build() {
  if [[ " $background " != *" $1 "* ]]; then
    build_preset "$@"
    return
  fi
  echo "-- waiting for the background build of $1 ($logs/$1.log)"
  while [ ! -e "$logs/$1.status" ]; do sleep 1; done
  if [ "$(cat "$logs/$1.status")" != 0 ]; then
    tail -n 60 "$logs/$1.log"
    return 1
  fi
}

stage_native() {
  echo "== native build and tests"
  wait_build default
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
  wait_build "$1"
  local again=()
  # ThreadSanitizer's runtime now and then takes a signal from the kernel
  # and never runs the program's handler (seen in script mode: one thread,
  # in the wait's poll, nothing pending, the flag never set). serve's main
  # thread takes its signals itself, but script mode, jog and the others
  # keep their handlers, which cut a held-back write short. A test that
  # fails so gets one more run there; native and asan runs get none.
  [ "$1" = tsan ] && again=(--repeat until-pass:2)
  ctest --preset "$1" -j "$jobs" "${again[@]}"
}

# Each libFuzzer target for a bounded time, from the committed corpus. New
# inputs go to a scratch folder, crashes to build-fuzz/artifacts/.
# The seed is fixed (PSP_FUZZ_SEED, default 1) so that a run can be
# repeated exactly; give another to explore further.
stage_fuzz() {
  echo "== fuzz targets"
  local probe
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' >"$probe/probe.cpp"
  if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
    rm -rf "$probe"
    skip fuzz "clang++ cannot link -fsanitize=fuzzer here"
    return
  fi
  rm -rf "$probe"
  wait_build fuzz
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

# The browser tests' packages (console/e2e): the browser is Debian's, found
# on PATH; npm installs only the locked playwright-core, which downloads
# nothing. Returns 1, saying why those tests are skipped, when they cannot
# be had; a failed install ends the run (set -e does not reach into a
# function called by "||").
browser_ready() {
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
  wait_build default --target ptzhost
  PTZHOST="$PWD/build/ptzhost/ptzhost" \
    node --test --test-concurrency=1 console/e2e/*.test.mjs
}

# ptzhost serve --onvif against ONVIF clients written elsewhere: the npm
# package onvif, Debian's libonvif through a C harness, and onvif-util
# finding the device by WS-Discovery inside a network namespace of its own
# (which needs root). Each checks the frames that reach the line.
stage_onvif() {
  echo "== ONVIF clients"
  wait_build default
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
  local arch package
  wait_build default --target ptzhost ptzdome_program
  for arch in x64 x86; do
    package=wine64
    [ "$arch" = x86 ] && package=wine32:i386
    if [[ "$(flags_of "windows-$arch")" = *PSP_WINE=OFF* ]]; then
      skip "windows-$arch programs under Wine" "$package is not installed: the $arch DLL is built and its export and import tables are checked, but no Windows program runs: the test host (cases, load notifications, version resource) and the programs' tests are disabled (scripts/deps.sh windows installs $package)"
    elif [ "$arch" = x64 ]; then
      # The console of ptzhost.exe in Chromium (windows_wine_browser_test).
      browser_ready "the console of ptzhost.exe in a browser" || true
    fi
    [ "$arch" = x64 ] && scripts/lint.sh windows
    wait_build "windows-$arch"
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
  wait_build bench
  build-bench/bench/driver_bench --benchmark_list_tests >/dev/null
  build-bench/bench/soap_bench --benchmark_list_tests >/dev/null
  node --check bench/onvif_bench.mjs
  python3 -c "import ast, sys; ast.parse(open(sys.argv[1]).read())" bench/soap_flood.py
  python3 -c "import ast, sys; ast.parse(open(sys.argv[1]).read())" bench/guardian_bench.py
}

# The house rules: formatting and clang-tidy on the project's own sources.
stage_lint() {
  echo "== format and lint"
  scripts/lint.sh
}

# The driver and the tools for 64-bit ARM Linux (Debian's cross compiler,
# the arm64 libraries through multiarch): the driver's tests, the programs'
# --version and the demo under qemu-aarch64.
stage_arm64() {
  echo "== arm64: cross build; the driver's tests and the demo under qemu-aarch64"
  wait_build arm64
  ctest --preset arm64 -j "$jobs"
}

stage_asan() { stage_sanitizer asan; }
stage_tsan() { stage_sanitizer tsan; }

all_stages="lint native browser onvif bench asan tsan fuzz windows arm64"
stages=("$@")
[ ${#stages[@]} -eq 0 ] && read -r -a stages <<<"$all_stages"
for stage in "${stages[@]}"; do
  if [[ " $all_stages " != *" $stage "* ]]; then
    echo "test.sh: unknown stage '$stage' (stages: $all_stages)" >&2
    exit 2
  fi
done
rm -rf "$logs"
mkdir -p "$notes"

# The packages first, all at once; a stage without them is skipped.
runnable=()
for stage in "${stages[@]}"; do
  # shellcheck disable=SC2046 # the groups are words
  if scripts/deps.sh --check $(groups_of "$stage") || [ "$(id -u)" -eq 0 ]; then
    runnable+=("$stage")
  elif ! install=$(scripts/deps.sh $(groups_of "$stage") 2>&1); then
    # deps.sh's command lines, joined into one.
    install=$(grep '^  ' <<<"$install" | sed 's/^ *//' | paste -sd'&' | sed 's/&/ \&\& /g')
    skip "$stage" "its packages are missing: as root test.sh installs them; otherwise run: $install"
  fi
done
if [ "$(id -u)" -eq 0 ] && [ ${#runnable[@]} -gt 0 ]; then
  # shellcheck disable=SC2046
  scripts/deps.sh $(for stage in "${runnable[@]}"; do groups_of "$stage"; done)
fi

# The builds that only their own stage waits for, in the background.
background=""
for stage in "${runnable[@]}"; do
  case "$stage" in
    asan | tsan | fuzz | bench | arm64) background+=" $stage" ;;
    windows) background+=" windows-x64 windows-x86" ;;
  esac
done
background+=" "
if [ "$background" != " " ]; then
  # shellcheck disable=SC2086 # the presets are words
  background_builds $background &
fi

# "2 min 5 s": how long a stage (or all of them) took, for the last lines.
duration() {
  if [ "$1" -ge 60 ]; then echo "$(($1 / 60)) min $(($1 % 60)) s"; else echo "$1 s"; fi
}

failed=0
for stage in "${runnable[@]}"; do
  set +e
  started=$SECONDS
  (set -e; "stage_$stage")
  status=$?
  # Its own tests and whatever wait for its background build there was.
  duration $((SECONDS - started)) >"$notes/$stage.time"
  set -e
  [ $status -eq 0 ] || { failed=1; echo "FAILED" >>"$notes/$stage"; }
done
wait

echo "== test.sh: the stages"
for stage in "${stages[@]}"; do
  touch "$notes/$stage"
  took=""
  [ -f "$notes/$stage.time" ] && took=" in $(cat "$notes/$stage.time")"
  if grep -qx FAILED "$notes/$stage"; then
    echo "test.sh: $stage: ran and FAILED$took"
  elif grep -q "^skipped $stage: " "$notes/$stage"; then
    echo "test.sh: $stage: skipped: $(sed -n "s/^skipped $stage: //p" "$notes/$stage" | head -n 1)"
  elif [ -s "$notes/$stage" ]; then
    echo "test.sh: $stage: ran and passed$took; $(paste -sd';' "$notes/$stage" | sed 's/;/; /g')"
  else
    echo "test.sh: $stage: ran and passed$took"
  fi
done
echo "test.sh: all: $(duration "$SECONDS"), installs and builds included"
exit $failed
