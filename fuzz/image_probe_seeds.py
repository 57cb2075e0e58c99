#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the metadata reader's seed corpus (fuzz/corpus/image_probe): one file of each format and
layout the reader reads, for sizes and capture times, each followed by the two bytes the fuzz
target takes from the end of its input: flags (bit 0: the file shrank after it was examined; bit 1:
the capture time is asked first) and which name it has (an index into kNames of
image_probe_fuzz.cpp)."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
import image_files as f  # noqa: E402

NAMES = {"gif": 0, "bmp": 1, "png": 2, "jpg": 3, "heic": 6, "hif": 8, "avif": 9, "webp": 10,
         "tif": 11, "dng": 13, "cr3": 16, "mp4": 17, "mov": 18, "orf": 23}

DATE = "2026:12:16 10:15:07"


def png_exif(tiff):
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + bytes(4)
    return f.png(64, 48) + chunk(b"eXIf", tiff) + chunk(b"IDAT", b"x" * 100) + chunk(b"IEND", b"")


def webp_exif(tiff):
    body = f.webp_extended(64, 48)[8:] + b"EXIF" + struct.pack("<I", len(tiff)) + tiff
    body += b"\x00" * (len(tiff) % 2)
    return b"RIFF" + struct.pack("<I", len(body)) + body

SEEDS = {
    "gif": (f.gif(320, 200), "gif"),
    "bmp": (f.bmp(800, 600), "bmp"),
    "bmp-core": (b"BM" + bytes(8) + b"\x1a\x00\x00\x00\x0c\x00\x00\x00\x2c\x01\xc8\x00\x01\x00\x18\x00", "bmp"),
    "png": (f.png(1024, 768), "png"),
    "jpeg": (f.jpeg(640, 480), "jpg"),
    "jpeg-progressive": (f.jpeg(640, 480, 100, 0xC2), "jpg"),
    "jpeg-exif-48k": (f.jpeg(4032, 3024, 48000), "jpg"),
    "jpeg-zero-length": (b"\xff\xd8\xff\xfe\x00\x00\x00\x04zz" + f.jpeg(33, 44)[2:], "jpg"),
    "jpeg-as-png": (f.jpeg(4032, 3024, 40000), "png"),
    "png-as-jpg": (f.png(10, 20), "jpg"),
    "heic": (f.heif(4032, 3024), "heic"),
    "heic-irot": (f.heif(4032, 3024, rotation=1), "hif"),
    "heic-meta-last": (f.heif(4032, 3024, media_bytes=40000, meta_last=True), "heic"),
    "avif": (f.heif(1280, 720, brand=b"avif"), "avif"),
    "webp-lossy": (f.webp_lossy(550, 368), "webp"),
    "webp-lossless": (f.webp_lossless(400, 301), "webp"),
    "webp-extended": (f.webp_extended(1024, 772), "webp"),
    "tiff-ii-short": (f.tiff_image(2480, 3508, True, 3), "tif"),
    "tiff-mm-long": (f.tiff_image(70000, 80000, False, 4), "tif"),
    "dng": (f.dng(6000, 4000, True, 40000), "dng"),
    "dng-mm": (f.dng(6016, 4016, False), "dng"),
    # Capture times.
    "jpeg-date": (f.jpeg_exif(640, 480, f.exif_tiff(DATE, "+09:00", orientation=6)), "jpg"),
    "jpeg-date-far-mm": (f.jpeg_exif(640, 480, f.exif_tiff(DATE, None, False, 20000), 3), "jpg"),
    "tiff-date": (f.exif_tiff(DATE, "-05:00", modified="2027:01:01 00:00:00"), "tif"),
    "orf-date": (b"IIRO" + f.exif_tiff(DATE)[4:], "orf"),
    "heic-date": (f.heic_exif(4032, 3024, f.exif_tiff(DATE)), "heic"),
    "cr3-date": (f.cr3(DATE, 100), "cr3"),
    "png-date": (png_exif(f.exif_tiff(DATE)), "png"),
    "webp-date": (webp_exif(f.exif_tiff(DATE, "+01:00", False)), "webp"),
    "mp4-mvhd": (f.movie(3900000000, False, 100), "mp4"),
    "mp4-moov-last": (f.movie(3900000000, True, 5000), "mp4"),
    "mov-creationdate": (f.movie(3900000000, True, 100, "2026-12-16T23:30:00+0900", b"qt  "), "mov"),
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "image_probe")
    os.makedirs(out, exist_ok=True)
    for name, (content, ext) in SEEDS.items():
        with open(os.path.join(out, name), "wb") as seed:
            seed.write(content + bytes([0, NAMES[ext]]))


if __name__ == "__main__":
    main()
