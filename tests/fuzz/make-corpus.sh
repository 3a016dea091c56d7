#!/usr/bin/env bash
# Makes the fuzz targets' seed corpus (a few KB in all, kept in the
# repository): small packs written by the real writers (zip, 7-Zip, bsdtar,
# Python's zipfile), the smallest RAR samples of tests/data/archives, and
# property lists in XML and in the binary form (plistutil).
#   tests/fuzz/make-corpus.sh            writes tests/fuzz/corpus/{pack,plist}
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out/pack" "$out/plist"

# One song: a chart, a short music file, a group picture and a readme.
tree=$work/tree
mkdir -p "$tree/Group/Song"
printf '#TITLE:Seed;\n#MUSIC:song.ogg;\n#BPMS:0.000=120.000;\n#NOTES:\n dance-single:\n:\nHard:\n5:\n0:\n1000\n0100\n;\n' \
    >"$tree/Group/Song/song.sm"
printf 'OggS\0\2%022d\1vorbis' 0 >"$tree/Group/Song/song.ogg"
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\10\2\0\0\0' >"$tree/Group/banner.png"
printf 'Read me.\n' >"$tree/readme.txt"

(cd "$tree" && zip -q -X -0 -r "$out/pack/stored.zip" readme.txt Group)
(cd "$tree" && zip -q -X -9 -r "$out/pack/deflate.zip" readme.txt Group)
(cd "$tree" && zip -q -X -fz -r "$out/pack/zip64.zip" readme.txt Group)
(cd "$tree" && 7zz a -bd -bso0 -mx=1 "$out/pack/lzma2.7z" readme.txt Group)
(cd "$tree" && 7zz a -bd -bso0 -m0=LZMA -mhc=on "$out/pack/lzma.7z" readme.txt Group)
(cd "$tree" && 7zz a -bd -bso0 -mx=0 -mhc=off "$out/pack/plain-header.7z" readme.txt Group)
(cd "$tree" && 7zz a -bd -bso0 -mx=1 -pseed -mhe=on "$out/pack/encrypted-header.7z" readme.txt Group)
(cd "$tree" && bsdtar --format 7zip --options 7zip:compression=bzip2 -cf "$out/pack/bsdtar-bzip2.7z" readme.txt Group)
(cd "$tree" && bsdtar --format zip -cf "$out/pack/bsdtar.zip" readme.txt Group)
python3 - "$out/pack" <<'PY'
import io, struct, sys, zipfile
out = sys.argv[1]
# A ZIP written as a stream (sizes after the data) and one with a data
# descriptor and a comment.
with zipfile.ZipFile(f"{out}/python.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("G/S/a.sm", "#NOTES:\n1000\n;\n")
    z.writestr("G/S/\u00e9t\u00e9.ogg", b"OggS" + b"\0" * 40)
    z.comment = b"seed"
# A ZIP behind a self-extractor stub.
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
    z.writestr("G/S/a.sm", "#NOTES:\n;\n")
open(f"{out}/prefixed.zip", "wb").write(b"MZ" + b"\0" * 62 + buf.getvalue())
PY
for rar in rar5-stored.rar rar5-hardlink.rar rar4-symlink-and-dirs.rar rar4-encrypted-headers.rar; do
    cp "$here/../data/archives/$rar" "$out/pack/$rar"
done

cat >"$out/plist/info.plist" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key><string>com.example.StepMania</string>
	<key>CFBundleShortVersionString</key><string>5.1</string>
	<key>Count</key><integer>-7</integer>
	<key>Ratio</key><real>0.25</real>
	<key>On</key><true/>
	<key>Off</key><false/>
	<key>When</key><date>2024-01-02T03:04:05Z</date>
	<key>Bytes</key><data>AAEC/w==</data>
	<key>List</key><array><string>a &amp; b</string><dict><key>deep</key><array/></dict></array>
</dict>
</plist>
XML
cat >"$out/plist/settings.plist" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>tab</key><string>online</string><key>songsDir</key><string>/home/u/Songs</string><key>catalogTrust</key><dict><key>sequence</key><integer>3</integer></dict></dict></plist>
XML
plistutil -i "$out/plist/info.plist" -o "$out/plist/info.bplist" -f bin
plistutil -i "$out/plist/settings.plist" -o "$out/plist/settings.bplist" -f bin
du -sh "$out"
