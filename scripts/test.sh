#!/usr/bin/env bash
# Installs what is missing, builds Kelvane four times (plain, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and with clang, all with
# warnings as errors; and a plain Release build as a user or packager makes
# it, build only) and runs every test in the first three on a private D-Bus
# session bus, and the self-test of each of the three trees' scratch build;
# then renders the window's main states to build/screenshots.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

# Every option is given, so that a tree configured before (by
# scripts/run.sh, which leaves the tests out of a new tree, or by hand)
# becomes the tree described here.
"$root/scripts/build.sh" "$root/build" -DKELVANE_TESTS=ON -DKELVANE_SANITIZE=OFF -DKELVANE_WERROR=ON
"$root/scripts/build.sh" "$root/build-asan" -DKELVANE_TESTS=ON -DKELVANE_SANITIZE=ON -DKELVANE_WERROR=ON
CC=clang CXX=clang++ "$root/scripts/build.sh" "$root/build-clang" -DKELVANE_TESTS=ON -DKELVANE_SANITIZE=OFF \
  -DKELVANE_WERROR=ON
"$root/scripts/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF \
  -DKELVANE_SANITIZE=OFF -DKELVANE_WERROR=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)
status=0
for dir in build build-asan build-clang; do
  echo "== tests in $dir"
  dbus-run-session -- ctest --test-dir "$root/$dir" --output-on-failure --parallel "$jobs" || status=1
  # The scratch build (bundle identifier com.StepMania-5.Kelvane.cattest,
  # built with each tree) runs the self-test's round trip through the real
  # user settings, in a home folder of its own.
  echo "== self-test of the scratch build in $dir"
  scratch_home=$(mktemp -d)
  HOME="$scratch_home" "$root/$dir/kelvane-cattest" --self-test >"$scratch_home/self-test.json" || {
    cat "$scratch_home/self-test.json"
    status=1
  }
  rm -rf "$scratch_home"
done
echo "== screenshots of the window in build/screenshots"
"$root/scripts/screenshots.sh" "$root/build/screenshots" "$root/build" || status=1
exit $status
