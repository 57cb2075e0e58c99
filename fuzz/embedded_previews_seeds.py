#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed corpus of embedded_previews_fuzz (fuzz/corpus/embedded_previews): a JPEG with an
Exif thumbnail and orientation, a TIFF-based raw with a thumbnail in IFD1, a preview and a lossless
raw strip in SubIFDs, and a CR3 with THMB and PRVW boxes. Each starts with the flags byte the fuzz
target takes first."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "embedded_previews")


def jpeg(width, height, sof=0xC0):
    frame = b"\xFF" + bytes([sof]) + struct.pack(">HBHH", 17, 8, height, width) + bytes(12)
    scan = b"\xFF\xDA" + struct.pack(">H", 12) + bytes(10) + b"\x12\xFF\x00\x34" * 8
    return b"\xFF\xD8" + frame + scan + b"\xFF\xD9"


def entry(tag, typ, count, value):
    if typ == 3 and count == 1:
        return struct.pack("<HHIHH", tag, typ, count, value, 0)
    return struct.pack("<HHII", tag, typ, count, value)


def ifd(entries, nxt):
    return struct.pack("<H", len(entries)) + b"".join(entries) + struct.pack("<I", nxt)


def exif_tiff(orientation, thumb):
    ifd1 = 8 + 2 + 12 + 4
    data = ifd1 + 2 + 24 + 4
    return (b"II*\x00" + struct.pack("<I", 8) + ifd([entry(274, 3, 1, orientation)], ifd1) +
            ifd([entry(513, 4, 1, data), entry(514, 4, 1, len(thumb))], 0) + thumb)


def jpeg_with_exif():
    payload = b"Exif\x00\x00" + exif_tiff(6, jpeg(160, 120))
    return b"\xFF\xD8\xFF\xE1" + struct.pack(">H", len(payload) + 2) + payload + jpeg(640, 480)[2:]


def raw():
    thumb, preview, data = jpeg(160, 120), jpeg(1616, 1080), jpeg(6000, 4000, 0xC3)
    ifd0, ifd1 = 8, 8 + 2 + 24 + 4
    sub_a = ifd1 + 2 + 24 + 4
    sub_b = sub_a + 2 + 36 + 4
    lst = sub_b + 2 + 48 + 4
    t = lst + 8
    p = t + len(thumb)
    r = p + len(preview)
    return (b"II*\x00" + struct.pack("<I", ifd0) +
            ifd([entry(274, 3, 1, 8), entry(330, 4, 2, lst)], ifd1) +
            ifd([entry(513, 4, 1, t), entry(514, 4, 1, len(thumb))], 0) +
            ifd([entry(254, 4, 1, 1), entry(513, 4, 1, p), entry(514, 4, 1, len(preview))], 0) +
            ifd([entry(254, 4, 1, 0), entry(259, 3, 1, 7), entry(273, 4, 1, r),
                 entry(279, 4, 1, len(data))], 0) +
            struct.pack("<II", sub_a, sub_b) + thumb + preview + data)


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def cr3():
    canon = bytes.fromhex("85c0b687820f11e08111f4ce462b6a48")
    prvw_uuid = bytes.fromhex("eaf42b5e1c984b88b9fbb7dc406e4d16")
    thumb, preview = jpeg(160, 120), jpeg(1620, 1080)
    thmb = box(b"THMB", struct.pack(">IHHIHH", 0, 160, 120, len(thumb), 1, 0) + thumb)
    prvw = box(b"PRVW", struct.pack(">IHHHHI", 0, 1, 1620, 1080, 1, len(preview)) + preview)
    cmt1 = box(b"CMT1", exif_tiff(3, b""))
    return (box(b"ftyp", b"crx " + struct.pack(">I", 1) + b"crx isom") +
            box(b"moov", box(b"uuid", canon + cmt1 + thmb)) +
            box(b"uuid", prvw_uuid + struct.pack(">II", 0, 1) + prvw) + box(b"mdat", bytes(64)))


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {"jpeg-exif": jpeg_with_exif(), "raw": raw(), "cr3": cr3(), "jpeg": jpeg(64, 48)}
    for name, content in seeds.items():
        with open(os.path.join(OUT, name), "wb") as out:
            out.write(b"\x00" + content)


if __name__ == "__main__":
    main()
