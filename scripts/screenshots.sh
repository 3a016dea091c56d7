#!/usr/bin/env bash
# Renders each main state of the real window (offscreen) to a PNG file in
# the folder given: fresh start, a plan with a group already present,
# installing, a success, a refusal, the online list with a row downloading,
# the offline error, the library with groups, the help sheet.
# Usage: screenshots.sh <folder> [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:?usage: screenshots.sh <folder> [build dir]}
build=${2:-$root/build}
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
if [[ ! -x "$build/tests/test_app" ]]; then
  # A tree made by scripts/run.sh has no tests until they are turned on.
  "$root/scripts/build.sh" "$build" -DKELVANE_TESTS=ON
fi
KELVANE_SCREENSHOTS="$folder" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
  dbus-run-session -- "$build/tests/test_app" --gtest_filter='WindowScreenshots.*' >&2
ls "$folder"/*.png
