#!/usr/bin/env bash
# The window stays responsive and cheap to draw: while the real window checks
# and installs a ~1 GiB local pack, and while it runs an online job (download
# from the test host on 127.0.0.1, check, install), it prints for each phase
# the longest gap between two turns of the main event loop (goal < 50 ms),
# how often progress reached the window (goal: at least twice a second) and
# the processor time of the window's own threads, GUI, scene-graph render and
# Mesa llvmpipe (goal: at most 0.5 core), beside the model's workers. Then
# the install step alone, from Install on a shown plan to the result, against
# `bsdtar -xf` of the same pack (goal: at most 1.1 times).
# Each is run on an X display of its own (Xvfb and openbox, the xcb
# platform) twice: with Qt Quick's software renderer
# (QT_QUICK_BACKEND=software) and with OpenGL drawn by Mesa's llvmpipe.
# Not run by the tests.
#   bench/window/run.sh [build dir] [online pack size in MB, default 256]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
online_mb=${2:-256}
bench=$build/bench/kelvane-window-bench
[ -x "$bench" ] || cmake --build "$build" --target kelvane-window-bench >&2
scratch=$(mktemp -d /tmp/kelvane-window-bench-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# 8 groups of 8 songs with 16 MiB of music each (1 GiB stored), and one
# group with one song and padding for the online pack.
python3 - "$scratch" "$online_mb" <<'PY'
import os, sys, zipfile
out, online_mb = sys.argv[1], int(sys.argv[2])
chart = ("#TITLE:Bench;\n#MUSIC:song.ogg;\n#BPMS:0.000=120.000;\n#NOTES:\n dance-single:\n :\n"
         " Beginner:\n 1:\n 0,0,0,0,0:\n1000\n0100\n0010\n0001\n;\n")
block = os.urandom(1 << 20)
music = b"OggS\x00\x02" + b"\x01" * 22 + b"\x01vorbis" + block[:(1 << 20) - 35] + block * 15
with zipfile.ZipFile(out + "/local.zip", "w", zipfile.ZIP_STORED) as z:
    for g in range(8):
        for s in range(8):
            folder = f"Bench Group {g}/Song {s}/"
            z.writestr(folder + "song.sm", chart)
            z.writestr(folder + "song.ogg", music)
online_music = b"OggS\x00\x02" + b"\x01" * 22 + b"\x01vorbis" + block[:(1 << 20) - 35] + block * (online_mb - 1)
with zipfile.ZipFile(out + "/online.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("Online Bench/Song 1/song.sm", chart)
    z.writestr("Online Bench/Song 1/song.ogg", online_music)
PY
ls -l "$scratch"/*.zip >&2
on_display=$root/tests/app/x11/on-display.sh
echo "== xcb, QT_QUICK_BACKEND=software"
QT_QUICK_BACKEND=software "$on_display" "$bench" "$scratch/local.zip" "$scratch/online.zip" || echo "(failed)"
echo "== xcb, OpenGL on Mesa llvmpipe"
env -u QT_QUICK_BACKEND LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe \
  "$on_display" "$bench" "$scratch/local.zip" "$scratch/online.zip" || echo "(failed)"
