#!/usr/bin/env bash
# Times the step-chart checks on hostile 16 MiB charts (and 4 MiB for the
# growth ratio; about 4 means linear). Usage: bench/chart_scan.sh [build dir] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
"$root/scripts/build.sh" "$build" >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
c++ -std=c++20 -O2 -I"$root/src" "$root/bench/chart_scan.cpp" "$build/src/libkelvane_core.a" \
    $(pkg-config --libs icu-uc icu-i18n) -o "$out/chart_scan"
"$out/chart_scan" "$runs"
