#!/usr/bin/env python3
"""Writes the hostile files of bench/guards/run.sh into one folder (each kept
when it is there already):

  7z-lzma-20m.7z          an LZMA-packed header (packed by 7-Zip itself, so
                          without an end marker) declaring 20 million folders
  7z-bzip2-2m.7z          a BZip2-packed header declaring 2 million folders
  7z-deflate-2m.7z        a Deflate-packed header declaring 2 million folders
  7z-two-streams-2m.7z    an LZMA-packed header whose streams list two pack
                          streams, declaring 2 million folders
  7z-mz-prefix-2m.7z      the LZMA one of 2 million folders behind an "MZ"
                          self-extractor stub of 0x27000 bytes
  7z-lzma2-64m-dict.7z    an LZMA2-packed header with a 64 MiB dictionary,
                          declaring 20 million folders
  zip-rar-prefix-1m.zip   a ZIP of 1,000,000 central-directory records behind
                          the bytes Rar!\\x1a\\x07\\x00
  zip64-unsigned-1m.zip   a ZIP of 1,000,000 records whose ZIP64 end record
                          has lost its signature (its locator still names it)
  settings-arrays.plist   <array a="/>"> 200,000 times inside one another
  info-shared.plist       a binary Info.plist of 200 KB whose one 200 KB text
                          is reached 4,096 times through three levels of
                          shared arrays

  make-forms.py DIR
"""
import bz2
import lzma
import os
import plistlib
import struct
import subprocess
import sys
import tempfile
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def number(value):
    """A 7z NUMBER: the leading one bits of the first byte count the bytes after it."""
    for extra in range(8):
        if value < 1 << (7 * (extra + 1)):
            first = (0xFF << (8 - extra)) & 0xFF
            return bytes([first | (value >> (8 * extra))]) + (value & ((1 << (8 * extra)) - 1)).to_bytes(extra, "little")
    return b"\xff" + value.to_bytes(8, "little")


def plain_header(folders):
    """A header whose main streams declare `folders` folders of one copy coder."""
    return (b"\x01\x04"                                   # kHeader, kMainStreamsInfo
            + b"\x06" + number(0) + number(1) + b"\x09" + number(0) + b"\x00"   # kPackInfo
            + b"\x07\x0b" + number(folders) + b"\x00"     # kUnPackInfo, kFolder, not external
            + b"\x01\x01\x00" * folders                   # one coder: copy
            + b"\x0c" + b"\x00" * folders                 # kCodersUnPackSize
            + b"\x00"                                     # kEnd of kUnPackInfo
            + b"\x00\x00")                                # kEnd of streams, of header


def seven_zip_lzma(data):
    """data packed with LZMA by 7-Zip: the raw stream (no end marker) and its 5 property bytes."""
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "h")
        archive = os.path.join(work, "h.7z")
        with open(source, "wb") as f:
            f.write(data)
        subprocess.run(["7zz", "a", "-bd", "-bso0", "-mhc=off", "-m0=LZMA:d=1m", archive, source], check=True)
        raw = open(archive, "rb").read()
    offset, = struct.unpack("<Q", raw[12:20])
    coder = raw.index(b"\x23\x03\x01\x01\x05", 32 + offset)
    return raw[32:32 + offset], raw[coder + 5:coder + 10]


def seven_zip(packed, coder, unpacked, pack_sizes=None):
    """A 7z of the packed header alone: start header, packed bytes, encoded header."""
    sizes = pack_sizes or [len(packed)]
    encoded = (b"\x17"
               + b"\x06" + number(0) + number(len(sizes)) + b"\x09" + b"".join(number(s) for s in sizes) + b"\x00"
               + b"\x07\x0b" + number(1) + b"\x00" + b"\x01" + coder
               + b"\x0c" + number(len(unpacked))
               + b"\x0a\x01" + struct.pack("<I", zlib.crc32(unpacked))
               + b"\x00\x00")
    body = packed + b"\0" * (sum(sizes) - len(packed))
    tail = struct.pack("<QQI", len(body), len(encoded), zlib.crc32(encoded))
    start = b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(tail)) + tail
    return start + body + encoded


def write(name, make):
    path = os.path.join(out, name)
    if os.path.exists(path):
        return
    data = make()
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.rename(path + ".part", path)


def lzma_coder(props):
    return b"\x23\x03\x01\x01\x05" + props


header20m = None


def h20m():
    global header20m
    if header20m is None:
        header20m = plain_header(20_000_000)
    return header20m


h2m = plain_header(2_000_000)


def lzma20m():
    packed, props = seven_zip_lzma(h20m())
    return seven_zip(packed, lzma_coder(props), h20m())


def lzma2m(**kw):
    packed, props = seven_zip_lzma(h2m)
    return seven_zip(packed, lzma_coder(props), h2m, **kw)


def deflate2m():
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return seven_zip(c.compress(h2m) + c.flush(), b"\x03\x04\x01\x08", h2m)


def lzma2_64m():
    dictionary = 64 << 20
    packed = lzma.compress(h20m(), format=lzma.FORMAT_RAW,
                           filters=[{"id": lzma.FILTER_LZMA2, "dict_size": dictionary}])
    prop = 28  # (2 | (28 & 1)) << (28 // 2 + 11) = 64 MiB
    return seven_zip(packed, b"\x21\x21\x01" + bytes([prop]), h20m())


def zip_records(prefix, records, ending):
    """One stored member, 1 MB of padding, then `records` central-directory
    records (the first for the member, the others at distinct offsets in the
    padding), then what `ending` gives for the directory's (offset, size)."""
    name = b"G/S/a.sm"
    data = b"#NOTES:\n;\n"
    crc = zlib.crc32(data)
    at = len(prefix)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, crc, len(data), len(data), len(name), 0) + name + data
    padding = b"\0" * (1 << 20)
    directory_at = at + len(local) + len(padding)
    parts = [prefix, local, padding]
    fixed = struct.Struct("<IHHHHHHIIIHHHHHII")
    chunk = []
    for i in range(records):
        offset = at if i == 0 else at + len(local) + i
        chunk.append(fixed.pack(0x02014B50, 20, 20, 0, 0, 0, 0, crc, len(data), len(data), len(name), 0, 0, 0, 0, 0, offset) + name)
        if len(chunk) == 65536:
            parts.append(b"".join(chunk))
            chunk = []
    parts.append(b"".join(chunk))
    size = sum(len(p) for p in parts[3:])
    parts.append(ending(directory_at, size, records))
    return b"".join(parts)


def end_record(offset, size, records):
    count = min(records, 0xFFFF)
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, offset, 0)


def unsigned_zip64_end(offset, size, records):
    record_at = offset + size
    # The ZIP64 end record with zeros where its signature belongs.
    record = struct.pack("<IQHHIIQQQQ", 0, 44, 45, 45, 0, 0, records, records, size, offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, record_at, 1)
    # No count and no size; an offset past the end sends libarchive to the
    # ZIP64 end record that the locator names.
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0)
    return record + locator + end


def settings_arrays():
    return (b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict><key>tab</key>'
            + b'<array a="/>">' * 200_000 + b"</array>" * 200_000 + b"</dict>\n</plist>\n")


def info_shared():
    text = "x" * 200_000
    one = [text] * 16
    two = [one] * 16
    three = [two] * 16
    info = {"CFBundleIdentifier": "com.example.StepMania", "CFBundleName": "StepMania", "Shared": three}
    return plistlib.dumps(info, fmt=plistlib.FMT_BINARY, sort_keys=False)


write("7z-lzma-20m.7z", lzma20m)
write("7z-bzip2-2m.7z", lambda: seven_zip(bz2.compress(h2m, 9), b"\x03\x04\x02\x02", h2m))
write("7z-deflate-2m.7z", deflate2m)
write("7z-two-streams-2m.7z", lambda: lzma2m(pack_sizes=[len(seven_zip_lzma(h2m)[0]), 16]))
write("7z-mz-prefix-2m.7z", lambda: b"MZ" + b"\0" * (0x27000 - 2) + lzma2m())
write("7z-lzma2-64m-dict.7z", lzma2_64m)
write("zip-rar-prefix-1m.zip", lambda: zip_records(b"Rar!\x1a\x07\x00", 1_000_000, end_record))
write("zip64-unsigned-1m.zip", lambda: zip_records(b"", 1_000_000, unsigned_zip64_end))
write("settings-arrays.plist", settings_arrays)
write("info-shared.plist", info_shared)
