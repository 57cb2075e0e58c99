# SPDX-License-Identifier: GPL-3.0-or-later
"""Hand-made image files for the benchmark trees and the image probe's fuzz seeds: the header bytes
a reader looks at, in the layouts cameras, phones and browsers write, and no pixels."""
import struct


def gif(width, height):
    return b"GIF89a" + struct.pack("<HH", width, height) + b"\xf7\x00\x00"


def bmp(width, height):
    """A file header and a 40-byte information header, stored top down (negative height)."""
    return (b"BM" + struct.pack("<IHHI", 0, 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, -height, 1, 24, 0, 0, 2835, 2835, 0, 0))


def png(width, height):
    return (b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" +
            struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0) + b"\x00\x00\x00\x00")


def jpeg_segment(marker, payload):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg(width, height, exif_bytes=3000, marker=0xC0):
    """Start of image, a JFIF APP0 segment, an Exif APP1 segment of exif_bytes (at most 65 527),
    a quantisation table, the frame header (marker C0 baseline, C2 progressive) and the start of
    the scan."""
    return (b"\xff\xd8" + jpeg_segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00") +
            jpeg_segment(0xE1, b"Exif\x00\x00" + b"\x00" * exif_bytes) +
            jpeg_segment(0xDB, b"\x00" + bytes(64)) +
            jpeg_segment(marker, b"\x08" + struct.pack(">HH", height, width) +
                         b"\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01") +
            jpeg_segment(0xDA, b"\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00"))


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


def heif(width, height, brand=b"heic", rotation=None, media_bytes=64, meta_last=False):
    """A file type box, a meta box (handler, primary item 1, properties: decoder configuration,
    a 160 x 120 thumbnail item 2's extent, the primary's extent, optionally irot) and media data."""
    ispe = lambda w, h: full_box(b"ispe", 0, 0, struct.pack(">II", w, h))
    props = box(b"av1C" if brand == b"avif" else b"hvcC", b"\x01" * 23) + ispe(160, 120) + ispe(width, height)
    primary = [0x81, 3]
    if rotation is not None:
        props += box(b"irot", bytes([rotation]))
        primary.append(0x84)
    ipma = (struct.pack(">I", 2) + struct.pack(">HB", 2, 2) + bytes([0x81, 2]) +
            struct.pack(">HB", 1, len(primary)) + bytes(primary))
    meta = full_box(b"meta", 0, 0,
                    full_box(b"hdlr", 0, 0, bytes(4) + b"pict" + bytes(13)) +
                    full_box(b"pitm", 0, 0, struct.pack(">H", 1)) +
                    box(b"iprp", box(b"ipco", props) + full_box(b"ipma", 0, 0, ipma)))
    mdat = box(b"mdat", b"\x33" * media_bytes)
    ftyp = box(b"ftyp", brand + bytes(4) + b"mif1miaf" + brand)
    return ftyp + (mdat + meta if meta_last else meta + mdat)


def _chunk(kind, payload):
    return kind + struct.pack("<I", len(payload)) + payload + (b"\x00" if len(payload) % 2 else b"")


def _riff(*chunks):
    body = b"WEBP" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def _vp8(width, height):
    return _chunk(b"VP8 ", b"\x10\x02\x00\x9d\x01\x2a" + struct.pack("<HH", width, height) + bytes(16))


def webp_lossy(width, height):
    return _riff(_vp8(width, height))


def webp_lossless(width, height):
    bits = (width - 1) | ((height - 1) << 14) | (1 << 28)
    return _riff(_chunk(b"VP8L", b"\x2f" + struct.pack("<I", bits) + bytes(16)))


def webp_extended(width, height):
    canvas = struct.pack("<I", width - 1)[:3] + struct.pack("<I", height - 1)[:3]
    return _riff(_chunk(b"VP8X", b"\x10\x00\x00\x00" + canvas), _vp8(width, height))


def tiff(ifds, little=True, gap=0):
    """The header, the first IFD, the list of SubIFD offsets when there are several, gap bytes,
    then the other IFDs. ifds: lists of (tag, type, count, value); a tag 330 (SubIFDs) entry in the
    first IFD points at all the other IFDs."""
    o = "<" if little else ">"
    sub = len(ifds) - 1
    list_bytes = 4 * sub if sub > 1 else 0
    offsets, at = [], 8
    for i, ifd in enumerate(ifds):
        offsets.append(at)
        at += 2 + 12 * len(ifd) + 4 + (list_bytes + gap if i == 0 else 0)
    out = (b"II" if little else b"MM") + struct.pack(o + "HI", 42, 8)
    for i, ifd in enumerate(ifds):
        out += struct.pack(o + "H", len(ifd))
        for tag, kind, count, value in ifd:
            if tag == 330:
                out += struct.pack(o + "HHII", tag, kind, sub,
                                   offsets[1] if sub == 1 else offsets[0] + 2 + 12 * len(ifds[0]) + 4)
            elif kind == 3:
                out += struct.pack(o + "HHIHH", tag, kind, count, value, 0)
            else:
                out += struct.pack(o + "HHII", tag, kind, count, value)
        out += struct.pack(o + "I", 0)
        if i == 0:
            if list_bytes:
                out += b"".join(struct.pack(o + "I", x) for x in offsets[1:])
            out += b"\x44" * gap
    return out


def tiff_image(width, height, little=True, kind=3):
    return tiff([[(254, 4, 1, 0), (256, kind, 1, width), (257, kind, 1, height), (258, 3, 1, 8),
                  (259, 3, 1, 1)]], little)


def dng(width, height, little=True, gap=0):
    """A 256 x 171 thumbnail in the first IFD; SubIFDs: a 1024 x 683 preview and the raw image."""
    return tiff([[(254, 4, 1, 1), (256, 3, 1, 256), (257, 3, 1, 171), (330, 4, 0, 0), (50706, 1, 4, 0x0401)],
                 [(254, 4, 1, 1), (256, 4, 1, 1024), (257, 4, 1, 683)],
                 [(254, 4, 1, 0), (256, 4, 1, width), (257, 4, 1, height)]], little, gap)


def dated_jpeg(taken, pad_to=4096):
    """A JPEG whose Exif block records when it was taken (taken: "YYYY:MM:DD HH:MM:SS") as
    DateTimeOriginal in the Exif IFD, then a frame header; padded with zeros to pad_to bytes."""
    tiff = (b"II*\x00" + struct.pack("<I", 8) +
            struct.pack("<HHHII", 1, 0x8769, 4, 1, 26) + struct.pack("<I", 0) +      # IFD0
            struct.pack("<HHHII", 1, 0x9003, 2, 20, 44) + struct.pack("<I", 0) +     # Exif IFD
            taken.encode("ascii") + b"\x00")
    head = (b"\xff\xd8" + jpeg_segment(0xE1, b"Exif\x00\x00" + tiff) +
            jpeg_segment(0xC0, struct.pack(">BHHB", 8, 480, 640, 3) + b"\x01\x11\x00" * 3) +
            jpeg_segment(0xDA, b"\x00" * 10))
    return head + b"\x00" * max(0, pad_to - len(head))


# ---- Files with a capture time ----

def exif_tiff(original, offset=None, little=True, padding=0, orientation=0, tags_in_ifd0=False,
              modified=None):
    """A TIFF structure: IFD0 (Orientation, DateTime, the Exif IFD's offset), padding bytes (maker
    data, say), the Exif IFD (DateTimeOriginal, OffsetTimeOriginal), then the texts. With
    tags_in_ifd0 the Exif tags stand in IFD0 itself, as in a CR3's CMT2."""
    o = "<" if little else ">"
    ifd0, exif = [], []
    if orientation:
        ifd0.append((274, 3, 1, orientation))
    if modified:
        ifd0.append((306, 2, modified.encode() + b"\x00"))
    into = ifd0 if tags_in_ifd0 else exif
    if original:
        into.append((36867, 2, original.encode() + b"\x00"))
    if offset:
        into.append((36881, 2, offset.encode() + b"\x00"))
    if exif:
        ifd0.append((34665, 4, 1, 0))
    exif_at = 8 + 2 + 12 * len(ifd0) + 4 + padding
    text_at = exif_at + (2 + 12 * len(exif) + 4 if exif else 0)
    texts = b""

    def ifd(entries):
        nonlocal texts
        out = struct.pack(o + "H", len(entries))
        for e in entries:
            if e[0] == 34665:
                out += struct.pack(o + "HHII", 34665, 4, 1, exif_at)
            elif e[1] == 3:
                out += struct.pack(o + "HHIHH", e[0], 3, 1, e[3], 0)
            elif len(e[2]) <= 4:
                out += struct.pack(o + "HHI", e[0], 2, len(e[2])) + e[2].ljust(4, b"\x00")
            else:
                out += struct.pack(o + "HHII", e[0], 2, len(e[2]), text_at + len(texts))
                texts += e[2]
        return out + struct.pack(o + "I", 0)

    head = (b"II" if little else b"MM") + struct.pack(o + "HI", 42, 8) + ifd(ifd0) + b"\x55" * padding
    if exif:
        head += ifd(exif)
    return head + texts


def jpeg_exif(width, height, tiff_block, extra_app=0):
    """A JPEG whose Exif APP1 segment holds tiff_block, behind extra_app APP2 segments of 8 KiB
    (ICC profiles, MPF), then the frame."""
    return (b"\xff\xd8" + jpeg_segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00") +
            jpeg_segment(0xE1, b"Exif\x00\x00" + tiff_block) +
            b"".join(jpeg_segment(0xE2, b"\x00" * 8192) for _ in range(extra_app)) +
            jpeg_segment(0xC0, b"\x08" + struct.pack(">HH", height, width) +
                         b"\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01") +
            jpeg_segment(0xDA, b"\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00"))


def heic_exif(width, height, tiff_block, media_bytes=4096):
    """A HEIC whose primary item 1 is described (iref cdsc) by Exif item 2, both in the media data
    behind meta, found through iinf and iloc."""
    exif_item = struct.pack(">I", 6) + b"Exif\x00\x00" + tiff_block

    def build(mdat_at):
        infe = lambda i, kind: full_box(b"infe", 2, 0, struct.pack(">HH", i, 0) + kind + b"\x00")
        media = mdat_at + 8
        iloc = (b"\x44\x00" + struct.pack(">H", 2) +
                struct.pack(">HHHHII", 1, 0, 0, 1, media, media_bytes) +
                struct.pack(">HHHHII", 2, 0, 0, 1, media + media_bytes, len(exif_item)))
        ispe = full_box(b"ispe", 0, 0, struct.pack(">II", width, height))
        ipma = struct.pack(">I", 1) + struct.pack(">HB", 1, 2) + bytes([0x81, 2])
        meta = full_box(b"meta", 0, 0,
                        full_box(b"hdlr", 0, 0, bytes(4) + b"pict" + bytes(13)) +
                        full_box(b"pitm", 0, 0, struct.pack(">H", 1)) +
                        full_box(b"iinf", 0, 0, struct.pack(">H", 2) + infe(1, b"hvc1") + infe(2, b"Exif")) +
                        full_box(b"iref", 0, 0, box(b"cdsc", struct.pack(">HHH", 2, 1, 1))) +
                        full_box(b"iloc", 1, 0, iloc) +
                        box(b"iprp", box(b"ipco", box(b"hvcC", b"\x01" * 23) + ispe) +
                            full_box(b"ipma", 0, 0, ipma)))
        return box(b"ftyp", b"heic" + bytes(4) + b"mif1heic") + meta

    head = build(0)
    return build(len(head)) + box(b"mdat", b"\x33" * media_bytes + exif_item)


CANON_UUID = bytes.fromhex("85c0b687820f11e08111f4ce462b6a48")


def cr3(original, media_bytes=4096):
    """A CR3: Canon's uuid box in moov with CMT1 (IFD0) and CMT2 (the Exif tags), a track, the
    picture data."""
    uuid = box(b"uuid", CANON_UUID + box(b"CNCV", b"CanonCR3_001/00.09.00/00.00.00") +
               box(b"CMT1", exif_tiff(None, modified=original)) +
               box(b"CMT2", exif_tiff(original, tags_in_ifd0=True)) + box(b"CMT3", b"m" * 40))
    return (box(b"ftyp", b"crx " + struct.pack(">I", 1) + b"crx isom") +
            box(b"moov", uuid + box(b"trak", b"t" * 300)) + box(b"mdat", b"\x22" * media_bytes))


def movie(created_1904, moov_last=False, media_bytes=4096, creation_date=None, brand=b"isom"):
    """ftyp, moov (mvhd with the creation time, a track, the QuickTime metadata when a creation
    date is given) and mdat, moov first or last."""
    mvhd = full_box(b"mvhd", 0, 0, struct.pack(">II", created_1904, created_1904) + bytes(80))
    moov = mvhd + box(b"trak", b"t" * 2000)
    if creation_date:
        key = lambda name: struct.pack(">I", 8 + len(name)) + b"mdta" + name
        keys = struct.pack(">II", 0, 1) + key(b"com.apple.quicktime.creationdate")
        item = box(struct.pack(">I", 1), box(b"data", struct.pack(">II", 1, 0) + creation_date.encode()))
        moov += box(b"meta", full_box(b"hdlr", 0, 0, bytes(4) + b"mdta" + bytes(13)) + box(b"keys", keys) +
                    box(b"ilst", item))
    ftyp = box(b"ftyp", brand + bytes(4) + brand)
    moov_box = box(b"moov", moov)
    mdat = box(b"mdat", b"\x44" * media_bytes)
    return ftyp + (mdat + moov_box if moov_last else moov_box + mdat)
