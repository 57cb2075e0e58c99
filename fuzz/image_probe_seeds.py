#!/usr/bin/env python3
"""Writes the image probe's seed corpus (fuzz/corpus/image_probe): one file of each format and
layout the probe reads, each followed by the two bytes the fuzz target takes from the end of its
input: whether the file shrank after it was examined (0) and which name it has (an index into
kNames of image_probe_fuzz.cpp)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
import image_files as f  # noqa: E402

NAMES = {"gif": 0, "bmp": 1, "png": 2, "jpg": 3, "heic": 6, "hif": 8, "avif": 9, "webp": 10,
         "tif": 11, "dng": 13}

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
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "image_probe")
    os.makedirs(out, exist_ok=True)
    for name, (content, ext) in SEEDS.items():
        with open(os.path.join(out, name), "wb") as seed:
            seed.write(content + bytes([0, NAMES[ext]]))


if __name__ == "__main__":
    main()
