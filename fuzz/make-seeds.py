#!/usr/bin/env python3
"""Builds the seed folders of the fuzz targets from the real-world documents
and the sample document's markup.

    fuzz/make-seeds.py OUT_DIR [CORPUS_DIR]

OUT_DIR/<target>/ receives, per target:
  package, remove_page, merge, render: each document as it is (when small
      enough), and as an entry list ("==> NAME" lines, see FuzzSupport.h)
      with large binary parts left out, so that mutations reach the markup;
  xml: every markup part of every document, unzipped;
  staging: each small document behind the two bytes that choose how the
      host serves it, in several ways.
"""
import io
import os
import sys
import zipfile

MARKUP_SUFFIXES = ('.xml', '.rels', '.fdseq', '.fdoc', '.fpage', '.dict', '.xaml', '.struct', '.frag', '.psf')
LARGEST_RAW_DOCUMENT = 400_000
LARGEST_LISTED_BINARY = 48_000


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
    with zipfile.ZipFile(io.BytesIO(document)) as archive:
        for info in archive.infolist():
            if info.is_dir():
                continue
            data = archive.read(info)
            if not info.filename.lower().endswith(MARKUP_SUFFIXES) and len(data) > LARGEST_LISTED_BINARY:
                continue
            parts.append(b'==> ' + info.filename.encode('utf-8') + b'\n' + data)
    return b'\n'.join(parts)


def markup_parts(document):
    with zipfile.ZipFile(io.BytesIO(document)) as archive:
        for info in archive.infolist():
            if info.filename.lower().endswith(MARKUP_SUFFIXES):
                yield info.filename, archive.read(info)


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    safe = ''.join(c if c.isalnum() or c in '.-_' else '_' for c in name)
    with open(os.path.join(folder, safe), 'wb') as out:
        out.write(data)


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
        for target in ('package', 'remove_page', 'merge', 'render'):
            if len(document) <= LARGEST_RAW_DOCUMENT:
                write(os.path.join(out, target), stem + '.xps', document)
            write(os.path.join(out, target), stem + '.list', listed)
        for part, data in markup_parts(document):
            write(os.path.join(out, 'xml'), stem + '-' + part, data)
        if len(document) <= LARGEST_RAW_DOCUMENT:
            # Flags: bit 0 the host's own handle, bit 1 a failing open, bits 2+ the read size;
            # second byte: reads before one fails (0: none fails).
            for flags, failing in ((0, 0), (1, 0), (2, 0), (4 * 7, 0), (4 * 3 + 1, 0), (4 * 2, 3), (0, 5)):
                write(os.path.join(out, 'staging'), '%s-%02x-%d' % (stem, flags, failing),
                      bytes([flags, failing]) + document)
    write(os.path.join(out, 'staging'), 'not-a-zip', b'\x00\x00<FixedPage/>')


if __name__ == '__main__':
    main()
