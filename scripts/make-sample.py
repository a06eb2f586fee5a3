#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Builds the sample document from its markup in samples/welcome.

The page markup, relationships and content types are kept in the repository;
the tile image is drawn here, and the text's font is DejaVu Sans (free
licence, Debian's fonts-dejavu-core), embedded as it stands.
usage: make-sample.py OUT.xps
"""
import os
import struct
import sys
import zipfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "welcome")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
MARKUP = [
    "[Content_Types].xml",
    "_rels/.rels",
    "FixedDocumentSequence.fdseq",
    "Documents/1/FixedDocument.fdoc",
    "Documents/1/Pages/1.fpage",
    "Documents/1/Pages/_rels/1.fpage.rels",
    "Documents/1/Pages/2.fpage",
]


def tile_png(size=64):
    """A quarter-circle tile in two blues, as an 8-bit RGB PNG."""
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # filter: none
        for x in range(size):
            inside = x * x + y * y < (size * 0.8) ** 2
            rows += bytes((47, 111, 179)) if inside else bytes((217, 228, 242))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as package:
        for name in MARKUP:
            with open(os.path.join(ROOT, name), "rb") as f:
                package.writestr(zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0)), f.read(), zipfile.ZIP_DEFLATED)
        package.writestr(zipfile.ZipInfo("Resources/Images/tile.png", (2026, 1, 1, 0, 0, 0)), tile_png())
        with open(FONT, "rb") as f:
            package.writestr(zipfile.ZipInfo("Resources/Fonts/DejaVuSans.ttf", (2026, 1, 1, 0, 0, 0)), f.read(),
                             zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main()
