#!/usr/bin/env bash
# lint.sh [windows]: the house rules on the project's own sources (the files
# git tracks), failing on the first kind of fault it finds:
#   0. any #include that crosses README.md's folder table
#      (scripts/layout_check.py);
#   1. any C or C++ file that clang-format would change (.clang-format);
#   2. any clang-tidy finding in a .c or .cpp file (.clang-tidy), and in the
#      project's headers they include.
# clang-tidy reads the compile database of the `lint` preset (build-lint/:
# clang, with every optional part of the project switched on), so that it
# sees each file as the compiler does; only configuring is needed. A file
# that no target compiles gets the flags of its nearest neighbour there.
# The Windows-only sources (*_win32.cpp, XmlLite's reader, tests/windows/)
# are left to `lint.sh windows`, which reads the mingw-w64 cross build's
# database and so needs the cross compiler; the plain run does not.
# Needs the `build`, `tools`, `console`, `onvif` and `lint` groups of
# scripts/deps.sh (and `windows` for the Windows run).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${PSP_JOBS:-$(nproc)}
mode=${1:-native}
case "$mode" in
  native) scripts/deps.sh build tools console onvif lint ;;
  windows) scripts/deps.sh build tools console onvif lint windows ;;
  *) echo "usage: scripts/lint.sh [windows]" >&2; exit 2 ;;
esac

windows_only=(':(glob)**/*_win32.cpp' ':(glob)**/*_xmllite.cpp' 'tests/windows/*.cpp')
mapfile -t sources < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ "$mode" = windows ]; then
  mapfile -t units < <(git ls-files -- "${windows_only[@]}")
else
  mapfile -t units < <(git ls-files -- '*.c' '*.cc' '*.cpp' \
    ':(exclude,glob)**/*_win32.cpp' ':(exclude,glob)**/*_xmllite.cpp' \
    ':(exclude)tests/windows/')
fi
# The project's own headers are those in the folders that git tracks
# headers in; system, GoogleTest and generated headers are not ours.
folders=$(git ls-files -- '*.h' '*.hpp' | cut -d/ -f1 | sort -u | paste -sd'|')
header_filter="^$PWD/($folders)/"

if [ "$mode" = native ]; then
  echo "== the folder table"
  python3 scripts/layout_check.py
  echo "== clang-format: ${#sources[@]} files"
  if ! clang-format-14 --dry-run --Werror "${sources[@]}"; then
    echo "lint.sh: unformatted files above; fix with:" >&2
    echo "  git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs clang-format-14 -i" >&2
    exit 1
  fi
fi

echo "== clang-tidy ($mode): ${#units[@]} files"
if [ "$mode" = windows ]; then
  database=build-lint-windows
  scripts/ninja-folder.sh "$database"
  cmake --preset windows-x64 -B "$database" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DPSP_WINE=OFF >/dev/null
  # clang takes the cross build's flags for the mingw-w64 target, but neither
  # finds that GCC's C++ headers by itself nor shares its default standard
  # (which is why the database names none).
  mingw_include=$(x86_64-w64-mingw32-g++-posix -print-file-name=include)
  export PSP_TIDY_EXTRA="--extra-arg-before=--target=x86_64-w64-mingw32
--extra-arg=-std=gnu++17
--extra-arg=-isystem$mingw_include/c++
--extra-arg=-isystem$mingw_include/c++/x86_64-w64-mingw32"
else
  database=build-lint
  scripts/ninja-folder.sh build-lint
  cmake --preset lint >/dev/null
  export PSP_TIDY_EXTRA=""
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# One log per file, so that parallel runs do not interleave their reports.
tidy_one() {
  local log="$2/$(echo "$1" | tr '/' '_').log"
  # shellcheck disable=SC2086 # the extra arguments are one a line
  clang-tidy-14 -p "$3" $PSP_TIDY_EXTRA "--header-filter=$4" --quiet "$1" \
    >"$log" 2>&1 || touch "$log.failed"
}
export -f tidy_one
printf '%s\0' "${units[@]}" |
  xargs -0 -P "$jobs" -I{} bash -c 'tidy_one "$1" "$2" "$3" "$4"' _ {} "$logs" "$database" "$header_filter"
failed=0
for log in "$logs"/*.log; do
  [ -e "$log" ] || continue
  if [ -e "$log.failed" ]; then
    failed=$((failed + 1))
    # The count of suppressed warnings in system headers is not a finding.
    grep -v -E '^[0-9]+ warnings? generated\.$' "$log" >&2 || true
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "lint.sh: clang-tidy findings in $failed of ${#units[@]} files" >&2
  exit 1
fi
echo "lint.sh: clean ($mode)"
