#!/usr/bin/env bash
# Installs what is missing, builds Kelvane and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DKELVANE_TESTS=OFF >&2
exec "$root/build/kelvane" "$@"
