#!/bin/sh
# wine-run.sh WINE PREFIX PROGRAM [ARG...]
# Runs a cross-built Windows program under Wine in PREFIX, a prefix inside
# the build tree, so that no run depends on the user's home. The first run
# makes the prefix (a first boot takes a while), under a lock, so that tests
# started in parallel wait for it instead of racing to create it.
set -e
wine=$1
prefix=$2
shift 2
# No Mono or Gecko: nothing run here needs them, and Wine would offer to
# download them.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -e "$prefix/.booted" ]; then
    # Its messages (the prefix made, then updated) are not the program's.
    "$wine" wineboot --init >/dev/null 2>&1
    touch "$prefix/.booted"
  fi
) 9>"$prefix.lock"
# The prefix's server, started here with its messages sent nowhere and
# kept a few seconds past its last program: a server that a program started
# would write its object dumps into that program's output.
"$(dirname "$wine")/wineserver" -p5 >/dev/null 2>&1 || true
exec "$wine" "$@"
