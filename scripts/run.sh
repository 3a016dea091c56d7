#!/usr/bin/env bash
# Installs what is missing, builds Kelvane and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# A new tree gets the program alone; a tree that scripts/test.sh (or anyone)
# configured keeps its tests. Only the program and its window module are
# built either way.
options=()
[[ -f $root/build/CMakeCache.txt ]] || options=(-DKELVANE_TESTS=OFF)
"$root/scripts/build.sh" "$root/build" "${options[@]}" -- kelvane >&2
exec "$root/build/kelvane" "$@"
