#!/usr/bin/env bash
# Runs Kelvane's commands on the hostile files that the guards in front of
# libarchive and libplist must stop (bench/guards/make-forms.py: 7z headers
# declaring millions of folders, packed with LZMA as 7-Zip packs them, with
# BZip2, with Deflate, over two pack streams, behind an "MZ" stub, with LZMA2
# and a 64 MiB dictionary; ZIPs of a million directory records behind a RAR
# signature or behind a ZIP64 end record without its signature; a settings
# file of 200,000 nested arrays; an Info.plist whose one 200 KB text is
# reached 4,096 times) and on the largest pack the limits let through
# (long-20000.zip of bench/make-packs.sh: 20,000 entries at paths of 1,024
# bytes, analysed and installed). For each command it prints the peak
# resident memory (GNU time -v) and how the command ended, and marks it
# FAIL when the peak is above 128 MiB or the command ended by a signal.
# Exits 1 when any command failed so.
#
# Each command runs under an address-space limit (KELVANE_BENCH_LIMIT_MB,
# default 3072) so that a guard that lets a form through costs the shared
# machine at most that much: such a command then fails to allocate (its
# peak near the limit, an error or SIGABRT) instead of taking gigabytes.
#
# Usage: bench/guards/run.sh [kelvane binary] [folder]
# The files (about 260 MB) are made in the folder when missing and removed
# afterwards unless the folder was given. About a minute once they exist.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kelvane=${1:-$root/build/kelvane}
forms=${2:-}
limit_mb=${KELVANE_BENCH_LIMIT_MB:-3072}
budget_kb=$((128 * 1024))
[ -x "$kelvane" ] || { echo "no $kelvane: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }
kelvane=$(cd "$(dirname "$kelvane")" && pwd)/$(basename "$kelvane")

scratch=$(mktemp -d /var/tmp/kelvane-guards-XXXXXX)
if [ -z "$forms" ]; then
    forms=$scratch/forms
    mkdir -p "$forms"
fi
trap 'rm -rf "$scratch"' EXIT
python3 "$root/bench/guards/make-forms.py" "$forms" || exit 1
"$root/bench/make-packs.sh" "$forms" long-20000.zip >/dev/null || exit 1

home=$scratch/home
preferences=$home/Library/Preferences
bundle=$home/Applications/StepMania.app/Contents
mkdir -p "$preferences" "$bundle"
# A catalogue that does not verify, with a signature of the right length:
# both commands read the settings (the trust state) before they find that.
printf '{}' >"$scratch/catalog.json"
head -c 64 /dev/zero >"$scratch/catalog.json.sig"

failed=0
printf '%-34s %-44s %10s  %s\n' "file" "command" "peak" "end"
# run LABEL COMMAND... : one command, measured, under the limit.
run() {
    local label=$1
    shift
    local report=$scratch/time.txt
    HOME=$home /usr/bin/time -v -o "$report" \
        bash -c 'ulimit -v "$0"; exec "$@"' "$((limit_mb * 1024))" "$@" >/dev/null 2>"$scratch/stderr.txt"
    local peak signal status verdict
    peak=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$report")
    signal=$(sed -n 's/^[[:space:]]*Command terminated by signal //p' "$report")
    status=$(sed -n 's/^[[:space:]]*Exit status: //p' "$report")
    local ended="exit ${status:-?}"
    [ -n "$signal" ] && ended="signal $signal ($(kill -l "$signal" 2>/dev/null || echo ?))"
    verdict=ok
    if [ -n "$signal" ] || [ "${peak:-0}" -gt "$budget_kb" ]; then
        verdict=FAIL
        failed=$((failed + 1))
    fi
    local shown=("${@:2}")
    shown=("${shown[@]//$forms\//}")
    shown=("${shown[@]//$scratch\//}")
    printf '%-34s %-44s %7s MiB  %s  %s\n' "$label" "${shown[*]}" "$(((${peak:-0} + 512) / 1024))" "$ended" "$verdict"
}

for form in 7z-lzma-20m.7z 7z-bzip2-2m.7z 7z-deflate-2m.7z 7z-two-streams-2m.7z 7z-mz-prefix-2m.7z \
    7z-lzma2-64m-dict.7z zip-rar-prefix-1m.zip zip64-unsigned-1m.zip long-20000.zip; do
    run "$form" "$kelvane" --analyze "$forms/$form"
done
rm -rf "$scratch/songs"
run long-20000.zip "$kelvane" --install "$forms/long-20000.zip" --songs-dir "$scratch/songs"
rm -rf "$scratch/songs"

for command in --verify-catalog --catalog; do
    cp "$forms/settings-arrays.plist" "$preferences/com.marvow.Kelvane.plist"
    if [ "$command" = --verify-catalog ]; then
        run settings-arrays.plist "$kelvane" --verify-catalog "$scratch/catalog.json" "$scratch/catalog.json.sig"
    else
        run settings-arrays.plist "$kelvane" --catalog --catalog-file "$scratch/catalog.json"
    fi
done
rm -f "$preferences/com.marvow.Kelvane.plist"

cp "$forms/info-shared.plist" "$bundle/Info.plist"
run info-shared.plist "$kelvane" --locate

if [ "$failed" -gt 0 ]; then
    echo "$failed command(s) above 128 MiB or ended by a signal (limit ${limit_mb} MiB of address space each)"
    exit 1
fi
echo "every command within 128 MiB and without a signal"
