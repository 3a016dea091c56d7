#!/usr/bin/env bash
# Times `kelvane --install` of a ~1 GiB pack into an empty Songs folder
# against `bsdtar -xf` of the same pack on the same file system, pair by pair,
# and prints the ratio and the peak memory. Not run by the tests.
#   bench/install/run.sh [build dir] [scratch dir]
# Goal: ratio <= 2.0, peak < 64 MiB.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
scratch=${2:-$(mktemp -d /tmp/kelvane-bench-XXXXXX)}
kelvane=$build/kelvane
[ -x "$kelvane" ] || { echo "no $kelvane: build first (scripts/build.sh build)" >&2; exit 1; }
mkdir -p "$scratch"
pack=$scratch/pack.zip
trap 'rm -rf "$scratch"' EXIT

# 8 groups of 8 songs with 16 MiB of music each: 1 GiB stored.
python3 - "$pack" <<'PY'
import os, sys, zipfile
chart = ("#TITLE:Bench;\n#MUSIC:song.ogg;\n#BPMS:0.000=120.000;\n#NOTES:\n dance-single:\n :\n"
         " Beginner:\n 1:\n 0,0,0,0,0:\n1000\n0100\n0010\n0001\n;\n")
block = os.urandom(1 << 20)
music = b"OggS\x00\x02" + b"\x01" * 22 + b"\x01vorbis" + block[:(1 << 20) - 35] + block * 15
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    for g in range(8):
        for s in range(8):
            folder = f"Bench Group {g}/Song {s}/"
            z.writestr(folder + "song.sm", chart)
            z.writestr(folder + "song.ogg", music)
PY
ls -l "$pack"

runs=$scratch/runs
mkdir -p "$runs"
# Each run starts from an empty target: the previous run's tree is removed
# first, in both commands alike.
a="rm -rf $runs/a; mkdir -p $runs/a; exec $kelvane --install $pack --songs-dir $runs/a/Songs >/dev/null"
b="rm -rf $runs/b; mkdir -p $runs/b/Songs; exec bsdtar -xf $pack -C $runs/b/Songs"

if command -v farm-bench >/dev/null; then
  farm-bench -n 5 --warmup 1 --timeout 900 --vs "sh -c '$b'" -- sh -c "$a"
else
  for i in 1 2 3; do
    /usr/bin/time -f "kelvane %e s %M KiB" sh -c "$a"
    /usr/bin/time -f "bsdtar  %e s %M KiB" sh -c "$b"
  done
fi
