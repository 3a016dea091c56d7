#!/usr/bin/env bash
# Makes the benchmark packs in one folder (about 4 GB of disk in all):
#   big-deflate.zip, big-stored.zip, big.7z  one tree of 250 songs (10 groups
#                                            of 25), about 1.2 GB unpacked
#   many-10000.zip, many-20000.zip           500 and 1,000 songs of 20 small
#                                            files each (10,000 and 20,000 entries)
#   long-20000.zip                           the largest pack the limits let
#                                            through: 1,000 songs of 20 files,
#                                            18 of them at paths of 1,024 bytes
#   dirbomb.zip                              one song of four files behind a
#                                            central directory that lists them
#                                            over and over (about 300 MB of
#                                            records), its end record claiming 4
# Music is incompressible (random bytes behind an Ogg Vorbis header), like
# real Ogg files; charts and lyrics are small text.
#   bench/make-packs.sh DIR [PACK...]     (only the packs named, when named)
set -euo pipefail
dir=${1:?usage: make-packs.sh DIR [PACK...]}
shift
mkdir -p "$dir"
python3 - "$dir" "$@" <<'PY'
import os, sys, zipfile
out = sys.argv[1]
wanted = set(sys.argv[2:])
steps = "1000\n0100\n0010\n0001\n,\n" * 64
chart = ("#TITLE:Bench;\n#MUSIC:song.ogg;\n#BPMS:0.000=140.000;\n#NOTES:\n     dance-single:\n     :\n"
         "     Hard:\n     8:\n     0,0,0,0,0:\n" + steps + ";\n")
def music(size):
    return b"OggS\0\2" + b"\0" * 22 + b"\1vorbis" + os.urandom(size - 35)

def big_tree():
    for g in range(1, 11):
        for s in range(1, 26):
            d = f"Songs/Group{g}/Song{s}/"
            yield d + "song.sm", chart.encode()
            yield d + "song.ogg", music(4_800_000)
            yield d + "notes.lrc", os.urandom(20_000)

def many_tree(songs):
    for s in range(1, songs + 1):
        d = f"Group/Song{s}/"
        yield d + "song.sm", chart.encode()
        yield d + "song.ogg", music(70_000)
        for k in range(1, 19):
            yield d + f"part{k}.lrc", f"lyric {k}\n".encode()

# Every member is written through zlib, even where it does not shrink, as
# the packs of most tools are; zip(1) would store the music instead.
def write_zips(names, tree):
    names = [n for n in names if not wanted or n[0] in wanted]
    paths = [os.path.join(out, n) for n, _, _ in names]
    if all(os.path.exists(p) for p in paths):
        return
    zips = [zipfile.ZipFile(p + ".part", "w", method, compresslevel=level) for p, (_, method, level) in zip(paths, names)]
    for arcname, data in tree:
        for z in zips:
            z.writestr(arcname, data)
    for z, p in zip(zips, paths):
        z.close()
        os.rename(p + ".part", p)

write_zips([("big-stored.zip", zipfile.ZIP_STORED, None), ("big-deflate.zip", zipfile.ZIP_DEFLATED, 6)], big_tree())
write_zips([("many-10000.zip", zipfile.ZIP_DEFLATED, 6)], many_tree(500))
write_zips([("many-20000.zip", zipfile.ZIP_DEFLATED, 6)], many_tree(1000))

# Group and song folders of 200 bytes, and below each song two folders that
# bring the lyrics' paths to 1,024 bytes, the longest a path may be.
def long_tree(songs):
    group = "G" + "g" * 199
    for s in range(1, songs + 1):
        d = f"{group}/Song{s:04d}" + "s" * 192 + "/"
        ogg = "m" * 251 + ".ogg"
        yield d + "c" * 252 + ".sm", chart.replace("song.ogg", ogg).encode()
        yield d + ogg, music(70_000)
        deep = d + "a" * 255 + "/" + "b" * 110 + "/"
        for k in range(1, 19):
            name = f"part{k:02d}-"
            name += "p" * (1024 - len(deep) - len(name) - 4) + ".lrc"
            yield deep + name, f"lyric {k}\n".encode()

write_zips([("long-20000.zip", zipfile.ZIP_DEFLATED, 6)], long_tree(1000))

# A directory bomb: the central directory of a four-file pack repeated
# until it holds about 300 MB of records, all pointing at the same four
# local headers, while the end record claims the four entries it began with.
def dirbomb(path, records_wanted):
    if os.path.exists(path) or (wanted and os.path.basename(path) not in wanted):
        return
    import io, struct
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        for name, data in [("G/S/song.sm", chart.encode()), ("G/S/song.ogg", music(70_000)),
                           ("G/S/a.lrc", b"a\n"), ("G/S/b.lrc", b"b\n")]:
            z.writestr(name, data)
    raw = buf.getvalue()
    end = raw.rindex(b"PK\5\6")
    count, size, offset = struct.unpack("<HII", raw[end + 10:end + 20])
    directory = raw[offset:offset + size]
    repeats = records_wanted // count
    with open(path + ".part", "wb") as f:
        f.write(raw[:offset])
        chunk = directory * 4096
        for _ in range(repeats // 4096):
            f.write(chunk)
        f.write(directory * (repeats % 4096))
        total = size * repeats
        f.write(b"PK\5\6" + struct.pack("<HHHHIIH", 0, 0, count, count, total, offset, 0))
    os.rename(path + ".part", path)

dirbomb(os.path.join(out, "dirbomb.zip"), 5_000_000)
PY
# The 7z holds exactly the ZIPs' files (LZMA2, which keeps what does not
# shrink in plain chunks, as 7-Zip's own packs do).
if [ ! -e "$dir/big.7z" ] && { [ $# -eq 0 ] || [[ " $* " == *" big.7z "* ]]; }; then
    tree=$dir/tree
    rm -rf "$tree"; mkdir -p "$tree"
    bsdtar -xf "$dir/big-stored.zip" -C "$tree"
    (cd "$tree" && bsdtar --format 7zip --options 7zip:compression=lzma2,7zip:compression-level=1 -cf "$dir/big.7z.part" Songs)
    mv "$dir/big.7z.part" "$dir/big.7z"
    rm -rf "$tree"
fi
ls -l "$dir"
