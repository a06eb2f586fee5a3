#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Builds the seed folders of the fuzz targets from the real-world documents
and the sample document's markup.

    fuzz/make-seeds.py OUT_DIR [CORPUS_DIR]

OUT_DIR/<target>/ receives, per target:
  package, zip_directory, remove_page, merge, render, page_sizes: each document as it
      is (when small enough), and as an entry list ("==> NAME" lines, see
      FuzzSupport.h) with large binary parts left out, so that mutations
      reach the markup;
  zip_directory also: small archives of the shapes a ZIP directory takes
      (comments, extra fields, Zip64, CP437 and UTF-8 names, encryption
      flags, data descriptors, several end records);
  xml: every markup part of every document, unzipped;
  page_scan: every page's markup, unzipped, from the documents and from the
      hand-written document seeds;
  staging: each small document behind the two bytes that choose how the
      host serves it, in several ways;
and the hand-written seeds of fuzz/seeds/ (documents, xml, staging).
"""
import base64
import io
import os
import struct
import sys
import zipfile
import zlib

MARKUP_SUFFIXES = ('.xml', '.rels', '.fdseq', '.fdoc', '.fpage', '.dict', '.xaml', '.struct', '.frag', '.psf')
LARGEST_RAW_DOCUMENT = 400_000
LARGEST_LISTED_BINARY = 48_000
LARGEST_LISTED_FONT = 210_000
LISTED_FONT_BUDGET = 220_000  # font bytes one entry list keeps; glyphs in the other fonts fail alone
FONT_SUFFIXES = ('.ttf', '.otf', '.odttf')

# An 8 x 8 JPEG made by this project's own writer (pexolt save --format jpeg).
TINY_JPEG = base64.b64decode(
    '')


# The targets that take a whole document.
DOCUMENT_TARGETS = ('package', 'zip_directory', 'remove_page', 'merge', 'render', 'page_sizes')


def tiny_png():
    rows = b''.join(b'\x00' + bytes(v for x in range(8) for v in (x * 30, y * 30, 128)) for y in range(8))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 8, 8, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def tiny_tiff():
    """8 x 8 RGB, uncompressed, one strip, little-endian."""
    pixels = bytes(v for y in range(8) for x in range(8) for v in (x * 30, 128, y * 30))
    tags = [(256, 3, 1, 8), (257, 3, 1, 8), (258, 3, 3, 8 + 2 + 12 * 10 + 4), (259, 3, 1, 1), (262, 3, 1, 2),
            (273, 4, 1, 8 + 2 + 12 * 10 + 4 + 6), (277, 3, 1, 3), (278, 3, 1, 8), (279, 4, 1, len(pixels)),
            (284, 3, 1, 1)]
    ifd = struct.pack('<H', len(tags)) + b''.join(struct.pack('<HHII', *t) for t in tags) + struct.pack('<I', 0)
    return b'II*\x00' + struct.pack('<I', 8) + ifd + struct.pack('<HHH', 8, 8, 8) + pixels


# Large images stand in as tiny ones of the same format, so that pages that
# draw them still render quickly.
TINY_IMAGES = {'.png': tiny_png(), '.jpg': TINY_JPEG, '.jpeg': TINY_JPEG, '.tif': tiny_tiff(), '.tiff': tiny_tiff()}


def sample_document(root):
    """The sample document's markup, zipped (its image and font left out)."""
    folder = os.path.join(root, 'samples', 'welcome')
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as archive:
        for base, _, files in sorted(os.walk(folder)):
            for name in sorted(files):
                path = os.path.join(base, name)
                archive.write(path, os.path.relpath(path, folder))
    return buffer.getvalue()


def entry_list(document):
    parts = []
    font_bytes = 0
    with zipfile.ZipFile(io.BytesIO(document)) as archive:
        for info in archive.infolist():
            if info.is_dir():
                continue
            data = archive.read(info)
            name = info.filename.lower()
            suffix = os.path.splitext(name)[1]
            if not name.endswith(MARKUP_SUFFIXES) and len(data) > LARGEST_LISTED_BINARY:
                if suffix in TINY_IMAGES:
                    data = TINY_IMAGES[suffix]
                elif suffix in FONT_SUFFIXES and len(data) <= LARGEST_LISTED_FONT and \
                        font_bytes + len(data) <= LISTED_FONT_BUDGET:
                    font_bytes += len(data)
                else:
                    continue
            parts.append(b'==> ' + info.filename.encode('utf-8') + b'\n' + data)
    return b'\n'.join(parts)


def markup_parts(document):
    with zipfile.ZipFile(io.BytesIO(document)) as archive:
        for info in archive.infolist():
            if info.filename.lower().endswith(MARKUP_SUFFIXES):
                yield info.filename, archive.read(info)


def listed_pages(listed):
    """The page entries of an entry list: (name, markup)."""
    for entry in (b'\n' + listed).split(b'\n==> ')[1:]:
        name, _, data = entry.partition(b'\n')
        if name.lower().endswith(b'.fpage'):
            yield name.decode('utf-8'), data


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    safe = ''.join(c if c.isalnum() or c in '.-_' else '_' for c in name)
    with open(os.path.join(folder, safe), 'wb') as out:
        out.write(data)


def odd_archives():
    """Small archives whose directories take the shapes a plain one does not."""
    def archive(entries, comment=b'', zip64=False, method=zipfile.ZIP_DEFLATED):
        out = io.BytesIO()
        with zipfile.ZipFile(out, 'w', method) as z:
            z.comment = comment
            for info, data in entries:
                if zip64:
                    with z.open(info, 'w', force_zip64=True) as f:
                        f.write(data)
                else:
                    z.writestr(info, data)
        return out.getvalue()

    def info(name, extra=b'', flags=0):
        entry = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
        entry.extra = extra
        entry.flag_bits |= flags
        return entry

    types = b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'
    plain = [(info('[Content_Types].xml'), types), (info('a/b.xml'), b'<a/>' * 40)]
    yield 'plain.zip', archive(plain)
    yield 'stored.zip', archive(plain, method=zipfile.ZIP_STORED)
    yield 'comment.zip', archive(plain, comment=b'a comment PK\x05\x06')
    yield 'zip64.zip', archive(plain, zip64=True)
    # Name bytes that are no UTF-8, with the UTF-8 flag clear: CP437 to libzip.
    yield 'cp437-name.zip', archive(plain + [(info('cafXX.xml'), b'x')]).replace(b'cafXX', b'caf\x82\x8a')
    yield 'utf8-name.zip', archive(plain + [(info('caf\u00e9/\u65e5\u672c.xml'), b'x')])
    yield 'control-name.zip', archive(plain + [(info('tab\there.xml'), b'x')])
    yield 'timestamp-extra.zip', archive([(info(n.filename, struct.pack('<HHBI', 0x5455, 5, 1, 1577934246)), d)
                                          for n, d in plain])
    yield 'unicode-path-extra.zip', archive(plain + [(info('x.xml', struct.pack('<HHBI', 0x7075, 9, 1,
                                                                                  zlib.crc32(b'x.xml')) + b'y.xml'), b'x')])
    yield 'bad-extra.zip', archive([(info(n.filename, b'\x01\x02\x03'), d) for n, d in plain])
    yield 'encrypted-flag.zip', archive(plain[:1] + [(info('e.xml', flags=1), b'e')])
    yield 'data-descriptor.zip', archive([(info(n.filename, flags=8), d) for n, d in plain])
    stub = archive(plain)
    yield 'two-end-records.zip', stub + stub[stub.rfind(b'PK\x05\x06'):]
    yield 'prefixed.zip', b'#!stub\n' + stub


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    corpus = sys.argv[2] if len(sys.argv) == 3 else os.path.join(root, '..', 'shared', 'corpus')
    documents = {'welcome.xps': sample_document(root)}
    for name in sorted(os.listdir(corpus)):
        if name.endswith('.xps'):
            with open(os.path.join(corpus, name), 'rb') as f:
                documents[name] = f.read()
    for name, document in documents.items():
        stem = name[:-4]
        listed = entry_list(document)
        for target in DOCUMENT_TARGETS:
            if len(document) <= LARGEST_RAW_DOCUMENT:
                write(os.path.join(out, target), stem + '.xps', document)
            write(os.path.join(out, target), stem + '.list', listed)
        for part, data in markup_parts(document):
            write(os.path.join(out, 'xml'), stem + '-' + part, data)
            if part.lower().endswith('.fpage'):
                write(os.path.join(out, 'page_scan'), stem + '-' + part, data)
        if len(document) <= LARGEST_RAW_DOCUMENT:
            # Flags: bit 0 the host's own handle, bit 1 a failing open, bits 2+ the read size;
            # second byte: reads before one fails (0: none fails).
            for flags, failing in ((0, 0), (1, 0), (2, 0), (4 * 7, 0), (4 * 3 + 1, 0), (4 * 2, 3), (0, 5)):
                write(os.path.join(out, 'staging'), '%s-%02x-%d' % (stem, flags, failing),
                      bytes([flags, failing]) + document)
    write(os.path.join(out, 'staging'), 'not-a-zip', b'\x00\x00<FixedPage/>')
    for name, data in odd_archives():
        write(os.path.join(out, 'zip_directory'), name, data)
    # The hand-written seeds of fuzz/seeds (which CTest replays as well).
    committed = os.path.join(root, 'fuzz', 'seeds')
    for kind, targets in (('documents', DOCUMENT_TARGETS), ('xml', ('xml',)), ('pages', ()), ('staging', ('staging',))):
        for name in sorted(os.listdir(os.path.join(committed, kind))):
            with open(os.path.join(committed, kind, name), 'rb') as f:
                data = f.read()
            for target in targets:
                write(os.path.join(out, target), 'seed-' + name, data)
            if kind == 'documents':
                for part, markup in listed_pages(data):
                    write(os.path.join(out, 'page_scan'), 'seed-' + name + '-' + part, markup)
            if kind in ('xml', 'pages'):
                write(os.path.join(out, 'page_scan'), 'seed-' + name, data)


if __name__ == '__main__':
    main()
