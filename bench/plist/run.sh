#!/usr/bin/env bash
# Peak memory of the commands that read property lists, on the worst lists
# within the size limits: settings files read by --verify-catalog (at the
# 64 MiB cap, as XML and binary, holding as much as a list may unfold to;
# nested 200,000 deep in tags whose attributes hold "/>"; one shared text
# reached 4,096 times) and an Info.plist read by --locate (one shared text
# reached 4,096 times; 256 KiB of values, at its cap). Goal: every peak
# <= 128 MiB, no run ended by a signal (--verify-catalog exits 1 here: the
# catalogue has no signature).
#
# Usage: bench/plist/run.sh [kelvane binary]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kelvane=${1:-$root/build/kelvane}
[ -x "$kelvane" ] || { echo "no $kelvane: build first" >&2; exit 1; }
scratch=$(mktemp -d /var/tmp/kelvane-plist-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

python3 - "$scratch" <<'PY'
import os, struct, sys
scratch = sys.argv[1]
cap = 64 * 1024 * 1024
head = '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">'

def binary(contents, widths, kind=5, entries=(), pad=0):
    """Arrays that share: each holds widths[i] references to the next; the
    last object is a text (kind 5), UTF-16 text (6) or data (4). With
    entries, the root is a dictionary of them holding the arrays under
    "shared". `pad` unused bytes before the offset table."""
    out, offsets = bytearray(b'bplist00'), []
    def marker(kind, count):
        if count < 15:
            out.append(kind << 4 | count)
        else:
            out.append(kind << 4 | 15); out.append(0x13); out.extend(struct.pack('>Q', count))
    def text(t):
        offsets.append(len(out)); marker(5, len(t)); out.extend(t.encode())
    first = 2 + 2 * len(entries) if entries else 0
    if entries:
        offsets.append(len(out)); marker(0xD, len(entries) + 1)
        out.extend(b''.join(struct.pack('>H', 1 + i) for i in range(len(entries) + 1)))
        out.extend(b''.join(struct.pack('>H', 2 + len(entries) + i) for i in range(len(entries))))
        out.extend(struct.pack('>H', first))
        for k, _ in entries: text(k)
        text('shared')
        for _, v in entries: text(v)
    for i, w in enumerate(widths):
        offsets.append(len(out)); marker(0xA, w); out.extend(struct.pack('>H', first + i + 1) * w)
    offsets.append(len(out)); marker(kind, len(contents) // 2 if kind == 6 else len(contents)); out.extend(contents)
    out.extend(b' ' * pad)
    table = len(out)
    for o in offsets: out.extend(struct.pack('>Q', o))
    out.extend(b'\0' * 6 + bytes([8, 2]) + struct.pack('>QQQ', len(offsets), 0, table))
    return bytes(out)

def settings(name, data):
    folder = f'{scratch}/{name}/Library/Preferences'
    os.makedirs(folder)
    open(f'{folder}/com.marvow.Kelvane.plist', 'wb').write(data)

def padded(xml):
    data = xml.encode()
    return data + b' ' * (cap - len(data))

settings('xml-texts-at-cap', padded(head + '<dict><key>a</key><array>' + ('<string>' + 'x' * 200_000 + '</string>') * 41
                                    + '</array></dict></plist>'))
settings('xml-values-at-cap', padded(head + '<dict><key>a</key><array>' + '<true/>' * 65_000 + '</array></dict></plist>'))
settings('xml-attributes', (head + '<array a="/>">' * 200_000).encode())
plain = binary(b'x' * (8 * 1024 * 1024 - 1024), [1], entries=[('tab', 'add')])
settings('binary-text-at-cap', binary(b'x' * (8 * 1024 * 1024 - 1024), [1], entries=[('tab', 'add')], pad=cap - len(plain)))
settings('binary-shared-text', binary(b'x' * 200_000, [16, 16, 16], entries=[('tab', 'add')]))

def app(name, data):
    folder = f'{scratch}/{name}/Applications/Game.app/Contents'
    os.makedirs(folder)
    open(f'{folder}/Info.plist', 'wb').write(data)

game = [('CFBundleIdentifier', 'com.marvow.stepmania5')]
app('info-shared-text', binary(b'x' * 200_000, [16, 16, 16], entries=game))
values = head + '<dict><key>CFBundleIdentifier</key><string>com.marvow.stepmania5</string><key>v</key><array>'
values += '<true/>' * ((256 * 1024 - len(values) - 40) // 7) + '</array></dict></plist>'
app('info-values-at-cap', values.encode())
open(f'{scratch}/catalog.json', 'w').write('{}')
open(f'{scratch}/catalog.json.sig', 'w').write('')
PY

# Prints the peak and exit status of one run, and what it read: the key
# floor of --verify-catalog (0 when the settings were read, "unreadable"
# when not), the number of games --locate found.
peak() {  # home, then the arguments
    local home=$1 out err status read
    shift
    err=$(mktemp)
    out=$(HOME="$home" /usr/bin/time -o "$err" -f 'peak %M' "$kelvane" "$@") && status=0 || status=$?
    read=$(printf '%s' "$out" | python3 -c 'import json, sys; o = json.load(sys.stdin); print(o.get("key_floor", len(o.get("games", []))))')
    printf '%-20s %-16s peak %4d MiB, exit %d, read: %s\n' "$(basename "$home")" "$1" \
        $(( $(sed -n 's/^peak //p' "$err") / 1024 )) "$status" "$read"
    rm -f "$err"
}
for form in xml-texts-at-cap xml-values-at-cap xml-attributes binary-text-at-cap binary-shared-text; do
    peak "$scratch/$form" --verify-catalog "$scratch/catalog.json" "$scratch/catalog.json.sig"
done
for form in info-shared-text info-values-at-cap; do
    peak "$scratch/$form" --locate
done
