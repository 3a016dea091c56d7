#!/usr/bin/env bash
# Times `kelvane --analyze` against unpacking the same pack with bsdtar plus
# hashing it with sha256sum, on a large pack (about 1 GiB, a few hundred
# songs, deflate ZIP) and on a pack of 20,000 entries, and prints the ratio
# and Kelvane's peak memory. Goal: ratio <= 1.1, peak < 64 MiB.
#
# Usage: bench/analyze/run.sh [kelvane binary] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kelvane=${1:-$root/build/kelvane}
runs=${2:-3}
work=$(mktemp -d /var/tmp/kelvane-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"

chart() {  # $1: music file name
    printf '#TITLE:Bench;\n#MUSIC:%s;\n#BPMS:0.000=140.000;\n#NOTES:\n     dance-single:\n     :\n     Hard:\n     8:\n     0,0,0,0,0:\n' "$1"
    for _ in $(seq 1 64); do printf '1000\n0100\n0010\n0001\n,\n'; done
    printf ';\n'
}

# music FILE BYTES: an Ogg Vorbis header followed by incompressible bytes.
music() {
    { printf 'OggS\0\2'; head -c 22 /dev/zero; printf '\1vorbis'; head -c "$(($2 - 35))" /dev/urandom; } >"$1"
}

echo "making packs in $work ..."
big=$work/big
for g in $(seq 1 10); do
    for s in $(seq 1 30); do
        d=$big/Songs/Group$g/Song$s
        mkdir -p "$d"
        chart song.ogg >"$d/song.sm"
        music "$d/song.ogg" 3500000
        head -c 20000 /dev/urandom >"$d/notes.lrc"
    done
done
(cd "$big" && zip -q -1 -r "$work/big.zip" .)

many=$work/many
for s in $(seq 1 1000); do
    d=$many/Group/Song$s
    mkdir -p "$d"
    chart song.ogg >"$d/song.sm"
    music "$d/song.ogg" 70000
    for k in $(seq 1 18); do printf 'lyric %s\n' "$k" >"$d/part$k.lrc"; done
done
(cd "$many" && zip -q -D -r "$work/many.zip" .)
rm -rf "$big" "$many"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# time_run LABEL COMMAND...: prints "seconds peak-KiB" for one run.
time_run() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
    cat "$work/time"
}

for pack in big.zip many.zip; do
    file=$work/$pack
    size=$(stat -c %s "$file")
    entries=$(unzip -Z1 "$file" | wc -l)
    "$kelvane" --analyze "$file" >"$work/plan.json" || true
    verdict=$(python3 -c 'import json,sys; p=json.load(open(sys.argv[1])); print(p["verdict"], p.get("code",""), len(p["songs"]), "songs")' "$work/plan.json")
    # Warm the page cache for both.
    time_run "$kelvane" --analyze "$file" >/dev/null
    time_run sh -c "bsdtar -xOf '$file' >/dev/null; sha256sum '$file' >/dev/null" >/dev/null
    : >"$work/k" ; : >"$work/b"
    for _ in $(seq 1 "$runs"); do
        time_run "$kelvane" --analyze "$file" >>"$work/k"
        time_run sh -c "bsdtar -xOf '$file' >/dev/null; sha256sum '$file' >/dev/null" >>"$work/b"
    done
    k=$(cut -d' ' -f1 "$work/k" | median)
    b=$(cut -d' ' -f1 "$work/b" | median)
    peak=$(cut -d' ' -f2 "$work/k" | sort -n | tail -1)
    ratio=$(awk -v k="$k" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f", k / b; else print "n/a" }')
    printf '%s: %s bytes, %s entries, plan: %s\n' "$pack" "$size" "$entries" "$verdict"
    printf '  kelvane --analyze   median %6.2f s   peak %d KiB (%.1f MiB)\n' "$k" "$peak" "$(awk -v p="$peak" 'BEGIN{print p/1024}')"
    printf '  bsdtar -xOf; sha256sum median %6.2f s\n' "$b"
    printf '  ratio %s (goal <= 1.1), peak goal < 64 MiB\n' "$ratio"
done
