#!/usr/bin/env bash
# Times `kelvane --install` (analysis, re-check, re-hash, copy, staged-tree
# check and moves) side by side with `bsdtar -xf` of the same pack, on a
# deflate ZIP, a stored ZIP and a 7z of 1.2 GB, and the install of 20,000
# small entries side by side with that of 10,000, and the largest pack the
# limits let through (20,000 entries at paths of 1,024 bytes) and a
# directory bomb (refused) side by side with `bsdtar -xf`. Every run installs into a
# fresh folder: the previous tree is removed and `sync` run before it,
# outside the timing, so that no run pays for another's dirty pages.
# Goals: ratio <= 1.5 against bsdtar; 20,000 entries <= 2.2 x 10,000;
# peak < 64 MiB, and <= 128 MiB on the largest pack and the bomb. Last, it prints the least time that two SHA-256 passes
# over the 1.2 GB pack take on one core here (from `openssl speed`), which
# an install, hashing the whole pack in each of its two passes, cannot beat.
#
# Usage: bench/install/run.sh [kelvane binary] [pairs] [pack folder]
# (The packs take about 4 GB, 5 GB while the 7z is made, and 3 minutes; the
# installed trees about 2.5 GB more. Keep a pack folder between runs.)
# The packs are made in the pack folder when missing (bench/make-packs.sh)
# and removed afterwards unless the folder was given; the installed trees
# go to a scratch folder on the same file system, removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kelvane=${1:-$root/build/kelvane}
runs=${2:-9}
packs=${3:-}
[ -x "$kelvane" ] || { echo "no $kelvane: build first" >&2; exit 1; }
if [ -z "$packs" ]; then
    packs=$(mktemp -d /var/tmp/kelvane-bench-XXXXXX)
fi
scratch=$(mktemp -d /var/tmp/kelvane-install-XXXXXX)
trap 'rm -rf "$scratch"; [ -n "${3:-}" ] || rm -rf "$packs"' EXIT
"$root/bench/make-packs.sh" "$packs" >/dev/null
export HOME=$scratch/home
mkdir -p "$HOME"
a=$scratch/a
b=$scratch/b
fresh_a="rm -rf '$a'; mkdir -p '$a/Songs'; sync"
fresh_b="rm -rf '$b'; mkdir -p '$b/Songs'; sync"

for pack in big-deflate.zip big-stored.zip big.7z; do
    file=$packs/$pack
    python3 "$root/bench/pairs.py" --runs "$runs" --label "install $pack vs bsdtar -xf" --prepare-a "$fresh_a" --prepare-b "$fresh_b" -- \
        "exec '$kelvane' --install '$file' --songs-dir '$a/Songs' >/dev/null" \
        "exec bsdtar -xf '$file' -C '$b/Songs'"
done
python3 "$root/bench/pairs.py" --runs "$runs" --label "install 20,000 entries vs 10,000" --prepare-a "$fresh_a" --prepare-b "$fresh_b" -- \
    "exec '$kelvane' --install '$packs/many-20000.zip' --songs-dir '$a/Songs' >/dev/null" \
    "exec '$kelvane' --install '$packs/many-10000.zip' --songs-dir '$b/Songs' >/dev/null"

for pack in long-20000.zip dirbomb.zip; do
    file=$packs/$pack
    python3 "$root/bench/pairs.py" --runs "$runs" --label "install $pack vs bsdtar -xf" --prepare-a "$fresh_a" --prepare-b "$fresh_b" -- \
        "exec '$kelvane' --install '$file' --songs-dir '$a/Songs' >/dev/null" \
        "exec bsdtar -xf '$file' -C '$b/Songs'"
done

size=$(stat -c %s "$packs/big-deflate.zip")
rate=$(openssl speed -evp sha256 -bytes 1048576 -seconds 2 2>/dev/null | awk '$1 == "sha256" { sub("k", "", $2); print $2 * 1000 }')
python3 -c 'import sys; size, rate = int(sys.argv[1]), float(sys.argv[2]); print(f"two SHA-256 passes over {size / 1e9:.2f} GB at {rate / 1e9:.2f} GB/s on one core: at least {2 * size / rate:.3f} s")' "$size" "$rate"
