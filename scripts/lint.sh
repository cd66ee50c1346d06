#!/usr/bin/env bash
# lint.sh: the house rules on the project's own sources (the files git
# tracks), failing on the first kind of fault it finds:
#   1. any C or C++ file that clang-format would change (.clang-format);
#   2. any clang-tidy finding in a .c or .cpp file (.clang-tidy), and in the
#      project's headers they include.
# clang-tidy reads the compile database of the `lint` preset (build-lint/:
# clang, with every optional part of the project switched on), so that it
# sees each file as the compiler does; only configuring is needed. A file
# that no target compiles gets the flags of its nearest neighbour there.
# Needs the `build`, `tools` and `console` (the tools' libraries) and
# `lint` groups of scripts/deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/deps.sh build tools console lint windows

mapfile -t sources < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
mapfile -t units < <(git ls-files -- '*.c' '*.cc' '*.cpp' ':!tests/windows/')
# Windows-only sources, seen as the mingw-w64 cross build compiles them.
mapfile -t windows_units < <(git ls-files -- 'tests/windows/*.cpp')

echo "== clang-format: ${#sources[@]} files"
if ! clang-format-14 --dry-run --Werror "${sources[@]}"; then
  echo "lint.sh: unformatted files above; fix with:" >&2
  echo "  git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs clang-format-14 -i" >&2
  exit 1
fi

echo "== clang-tidy: $((${#units[@]} + ${#windows_units[@]})) files"
cmake --preset lint >/dev/null
cmake --preset windows-x64 -B build-lint-windows -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DPSP_WINE=OFF >/dev/null
# clang takes the cross build's flags for the mingw-w64 target, but neither
# finds that GCC's C++ headers by itself nor shares its default standard
# (which is why the database names none).
mingw_include=$(x86_64-w64-mingw32-g++-posix -print-file-name=include)
export PSP_TIDY_WINDOWS="--extra-arg-before=--target=x86_64-w64-mingw32
--extra-arg=-std=gnu++17
--extra-arg=-isystem$mingw_include/c++
--extra-arg=-isystem$mingw_include/c++/x86_64-w64-mingw32"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# One log per file, so that parallel runs do not interleave their reports.
tidy_one() {
  local log="$2/$(echo "$1" | tr '/' '_').log"
  case "$1" in
    tests/windows/*) clang-tidy-14 -p build-lint-windows $PSP_TIDY_WINDOWS --quiet "$1" ;;
    *) clang-tidy-14 -p build-lint --quiet "$1" ;;
  esac >"$log" 2>&1 || touch "$log.failed"
}
export -f tidy_one
printf '%s\0' "${units[@]}" "${windows_units[@]}" | xargs -0 -P "$jobs" -I{} bash -c 'tidy_one "$1" "$2"' _ {} "$logs"
failed=0
for log in "$logs"/*.log; do
  if [ -e "$log.failed" ]; then
    failed=$((failed + 1))
    # The count of suppressed warnings in system headers is not a finding.
    grep -v -E '^[0-9]+ warnings? generated\.$' "$log" >&2 || true
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "lint.sh: clang-tidy findings in $failed of $((${#units[@]} + ${#windows_units[@]})) files" >&2
  exit 1
fi
echo "lint.sh: clean"
