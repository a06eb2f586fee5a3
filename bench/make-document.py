#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes an XPS document of N pages (default 1000) for the benchmarks.

Each page carries a few dozen paths so that reading it is not trivial:
usage: make-document.py OUT.xps [PAGES]
"""
import sys
import zipfile

NS = "http://schemas.microsoft.com/xps/2005/06"


def page_markup(number):
    paths = []
    for row in range(12):
        for column in range(4):
            x = 60 + column * 180
            y = 60 + row * 80
            paths.append(
                f'<Path Data="M {x},{y} L {x + 150},{y} {x + 150},{y + 60} {x},{y + 60} Z" '
                f'Fill="#FF{(number * 37) % 256:02X}{(row * 20) % 256:02X}{(column * 60) % 256:02X}" '
                f'Stroke="#FF000000" StrokeThickness="1.5"/>'
            )
    return (
        f'<?xml version="1.0" encoding="utf-8"?>\n<FixedPage xmlns="{NS}" Width="816" Height="1056" '
        f'xml:lang="en-US"><Canvas RenderTransform="1,0,0,1,0,0">{"".join(paths)}</Canvas></FixedPage>'
    )


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0 if len(sys.argv) >= 2 else 2)
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(
            "[Content_Types].xml",
            '<?xml version="1.0" encoding="utf-8"?>\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>'
            '<Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>'
            '<Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/>'
            "</Types>",
        )
        z.writestr(
            "_rels/.rels",
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="R0" Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" '
            'Target="/FixedDocumentSequence.fdseq"/></Relationships>',
        )
        z.writestr(
            "FixedDocumentSequence.fdseq",
            f'<FixedDocumentSequence xmlns="{NS}"><DocumentReference Source="/Documents/1/FixedDocument.fdoc"/>'
            "</FixedDocumentSequence>",
        )
        contents = "".join(f'<PageContent Source="Pages/{n}.fpage"/>' for n in range(1, pages + 1))
        z.writestr("Documents/1/FixedDocument.fdoc", f'<FixedDocument xmlns="{NS}">{contents}</FixedDocument>')
        for n in range(1, pages + 1):
            z.writestr(f"Documents/1/Pages/{n}.fpage", page_markup(n))


if __name__ == "__main__":
    main()
