#!/usr/bin/env bash
# Configures and builds one tree.
# Usage: build.sh <build dir> [cmake options...] [-- targets...]
# A new tree is made with Ninja; a tree that exists keeps the generator it
# was made with (cmake refuses another), and every cache value the options
# do not set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
options=()
while (($#)) && [[ $1 != -- ]]; do
  options+=("$1")
  shift
done
targets=()
if (($#)); then
  shift
  for target in "$@"; do targets+=(--target "$target"); done
fi
generator=()
[[ -f $dir/CMakeCache.txt ]] || generator=(-G Ninja)
cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
