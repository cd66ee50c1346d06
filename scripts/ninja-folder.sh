#!/usr/bin/env bash
# ninja-folder.sh DIR...: makes each build folder that another generator
# made (the presets used Unix Makefiles before Ninja) ready for Ninja, by
# removing its cache, which CMake would otherwise refuse; what it built is
# built again. A folder of Ninja's, or none, is left alone.
set -euo pipefail
for dir in "$@"; do
  if [ -f "$dir/CMakeCache.txt" ] &&
    ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    echo "ninja-folder.sh: $dir was made for another generator: configuring it afresh" >&2
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
done
