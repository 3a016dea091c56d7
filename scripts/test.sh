#!/usr/bin/env bash
# Installs what is missing, builds Kelvane twice (plain, and with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test in
# both builds on a private D-Bus session bus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

"$root/scripts/build.sh" "$root/build"
"$root/scripts/build.sh" "$root/build-asan" -DKELVANE_SANITIZE=ON

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)
status=0
for dir in build build-asan; do
  echo "== tests in $dir"
  dbus-run-session -- ctest --test-dir "$root/$dir" --output-on-failure --parallel "$jobs" || status=1
done
exit $status
