#!/usr/bin/env bash
# Times `kelvane --analyze` side by side with what the analysis cannot beat
# on this machine: unpacking every entry while the pack is hashed on another
# core (`bsdtar -xOf pack >/dev/null & openssl dgst -sha256 pack; wait`), on
# a deflate ZIP, a stored ZIP and a 7z of 1.2 GB, on a pack of 20,000
# small entries, on the largest pack the limits let through (20,000 entries
# at paths of 1,024 bytes) and on a directory bomb (a ZIP whose central
# directory lists its four files over and over, which Kelvane refuses before
# reading it and bsdtar reads whole). Prints the median times, the median
# of the pair-by-pair ratios and Kelvane's peak memory.
# Goals: ratio <= 1.15 on the three large packs; peak < 64 MiB on the 1.2 GB
# and small-entry packs, <= 128 MiB on every pack.
#
# Usage: bench/analyze/run.sh [kelvane binary] [pairs] [pack folder]
# (The packs take about 4 GB, 5 GB while the 7z is made, and 3 minutes;
# keep a pack folder between runs.)
# The packs are made in the pack folder when missing (bench/make-packs.sh)
# and removed afterwards unless the folder was given.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kelvane=${1:-$root/build/kelvane}
runs=${2:-7}
packs=${3:-}
[ -x "$kelvane" ] || { echo "no $kelvane: build first" >&2; exit 1; }
if [ -z "$packs" ]; then
    packs=$(mktemp -d /var/tmp/kelvane-bench-XXXXXX)
    trap 'rm -rf "$packs"' EXIT
fi
"$root/bench/make-packs.sh" "$packs" >/dev/null
home=$(mktemp -d /var/tmp/kelvane-home-XXXXXX)
trap 'rm -rf "$home"; [ -n "${3:-}" ] || rm -rf "$packs"' EXIT

for pack in big-deflate.zip big-stored.zip big.7z many-20000.zip long-20000.zip dirbomb.zip; do
    file=$packs/$pack
    # A refused pack (the bomb) exits 1 with its plan; any other failure
    # ends the benchmark.
    status=0
    HOME=$home "$kelvane" --analyze "$file" >"$home/plan.json" || status=$?
    [ "$status" -le 1 ] || { echo "$pack: kelvane --analyze exited $status" >&2; exit 1; }
    python3 -c 'import json,sys; p=json.load(open(sys.argv[2])); print(sys.argv[1], "exit", sys.argv[3], p.get("verdict"), p.get("code", ""), len(p.get("songs") or []), "songs, sha256", (p.get("sha256") or "")[:12])' \
        "$pack" "$home/plan.json" "$status"
    HOME=$home python3 "$root/bench/pairs.py" --runs "$runs" --label "analyze $pack" -- \
        "exec '$kelvane' --analyze '$file' >/dev/null" \
        "bsdtar -xOf '$file' >/dev/null & openssl dgst -sha256 '$file' >/dev/null; wait"
done
