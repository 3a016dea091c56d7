#!/usr/bin/env bash
# Download speed and memory of "--download": kelvane-test fetches a pack of
# SIZE_MB megabytes (default 512) from the test host on 127.0.0.1, proves its
# size and SHA-256, analyses and installs it. Prints the download's seconds,
# the throughput and the peak resident memory of the process.
# Usage: bench/catalog-download.sh [build dir] [size in MB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
size_mb=${2:-512}
keys=$build/src/testbuild
work=$(mktemp -d)
host_pid=
trap '[ -z "$host_pid" ] || kill "$host_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

python3 - "$work" "$size_mb" <<'PY'
import hashlib, json, os, sys, zipfile, datetime
work, size_mb = sys.argv[1], int(sys.argv[2])
os.makedirs(work + "/files")
pack = work + "/files/p.zip"
chart = "#TITLE:Bench;\n#MUSIC:song.ogg;\n#NOTES:\n     dance-single:\n     :\n     Beginner:\n     1:\n     0,0,0,0,0:\n1000\n0000\n0000\n0000\n;\n"
ogg = b"OggS" + b"\0" * 24 + b"\x01vorbis" + b"\0" * 70000
with zipfile.ZipFile(pack, "w", zipfile.ZIP_STORED) as z:
    z.writestr("Bench/Song 1/song.sm", chart)
    z.writestr("Bench/Song 1/song.ogg", ogg)
    z.writestr("Bench/Song 1/padding.txt", os.urandom(1 << 20) * size_mb)
data = open(pack, "rb").read()
expires = (datetime.datetime.utcnow() + datetime.timedelta(days=30)).strftime("%Y-%m-%dT%H:%M:%SZ")
root = {"format": 1, "serial": 1, "expires": expires,
        "kelvane": {"min": "0.1", "url": "https://kelvane.example/update"},
        "packs": [{"id": "bench", "hosted": True, "file": "files/p.zip", "bytes": len(data),
                   "sha256": hashlib.sha256(data).hexdigest()}]}
open(work + "/catalog.json", "w").write(json.dumps(root))
json.dump({"/catalog.json": {"body_file": work + "/catalog.json"},
           "/catalog.json.sig": {"body_file": work + "/catalog.json.sig"},
           "/files/p.zip": {"body_file": pack, "chunk": 1 << 20}}, open(work + "/routes.json", "w"))
PY
openssl pkeyutl -sign -rawin -inkey "$keys/primary.key" -in "$work/catalog.json" -out "$work/catalog.json.sig"

# The host stops when its standard input ends: this script holds the
# writing end of a pipe to it, which closes when the script ends however it
# ends, and nothing else outlives the script (nor keeps a reader of its
# output, such as `| tail`, waiting).
mkfifo "$work/hold"
python3 "$root/tests/catalog/catalog_host.py" --cert "$keys/server.crt" --key "$keys/server.key" \
  --routes "$work/routes.json" --log "$work/log.jsonl" --max-seconds 3000 <"$work/hold" >"$work/port" &
host_pid=$!
exec {hold}>"$work/hold"
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n1 "$work/port")

mkdir -p "$work/home" "$work/Songs"
HOME=$work/home /usr/bin/time -f '%M' -o "$work/rss" "$build/kelvane-test" --download bench \
  --songs-dir "$work/Songs" --catalog-url "https://127.0.0.1:$port/catalog.json" >"$work/out.json" {hold}>&- || true
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
out = json.load(open(work + "/out.json"))
rss = int(open(work + "/rss").read().split()[-1])
if "download" not in out:
    sys.exit("download failed: " + json.dumps(out))
size = out["download"]["bytes"]
seconds = out["download"]["seconds"]
print("pack bytes:        %d" % size)
print("download seconds:  %.2f (%.1f MB/s, incl. SHA-256)" % (seconds, size / seconds / 1e6))
print("total seconds:     %.2f (with analysis and install)" % out["seconds"])
print("peak RSS:          %.1f MB" % (rss / 1024))
PY
