#!/usr/bin/python3
"""Makes many small workbooks, for the per-member cost of a batch.

Usage: make_small_workbooks.py OUTDIR [COUNT]

COUNT workbooks (default 1000) named small0000.xlsx and on, each of eight members of a
few kilobytes (content types, relationships, workbook, styles, shared strings, document
properties and one worksheet of 60 rows), written with the standard library at deflate
level 1, so that the engine's level 9 saves more than the default minimum and publishes. Each workbook's cells differ.
"""
import sys
import zipfile
from pathlib import Path

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
SML = "application/vnd.openxmlformats-officedocument.spreadsheetml."

CONTENT_TYPES = DECL + (
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    f'<Override PartName="/xl/workbook.xml" ContentType="{SML}sheet.main+xml"/>'
    f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{SML}worksheet+xml"/>'
    f'<Override PartName="/xl/styles.xml" ContentType="{SML}styles+xml"/>'
    f'<Override PartName="/xl/sharedStrings.xml" ContentType="{SML}sharedStrings+xml"/>'
    '<Override PartName="/docProps/core.xml" '
    'ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
    '</Types>')
ROOT_RELS = DECL + (
    f'<Relationships xmlns="{PKG_RELS}">'
    f'<Relationship Id="rId1" Type="{RELS}/officeDocument" Target="xl/workbook.xml"/>'
    '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/'
    'core-properties" Target="docProps/core.xml"/></Relationships>')
WORKBOOK = DECL + (
    f'<workbook xmlns="{MAIN}" xmlns:r="{RELS}"><sheets>'
    '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
WORKBOOK_RELS = DECL + (
    f'<Relationships xmlns="{PKG_RELS}">'
    f'<Relationship Id="rId1" Type="{RELS}/worksheet" Target="worksheets/sheet1.xml"/>'
    f'<Relationship Id="rId2" Type="{RELS}/styles" Target="styles.xml"/>'
    f'<Relationship Id="rId3" Type="{RELS}/sharedStrings" Target="sharedStrings.xml"/>'
    '</Relationships>')
STYLES = DECL + (
    f'<styleSheet xmlns="{MAIN}">'
    '<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>'
    '<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill>'
    '<fill><patternFill patternType="gray125"/></fill></fills>'
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs>'
    '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
    '</styleSheet>')
ROWS = 60
WORDS = ["north", "south", "east", "west", "total", "spare", "open", "closed", "draft", "final"]


def core(n):
    return DECL + (
        '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>bench</dc:creator>'
        f'<dc:title>small workbook {n}</dc:title></cp:coreProperties>')


def strings(n):
    items = "".join(f"<si><t>{WORDS[(n + k) % len(WORDS)]} {k}</t></si>" for k in range(ROWS))
    return DECL + f'<sst xmlns="{MAIN}" count="{ROWS}" uniqueCount="{ROWS}">{items}</sst>'


def sheet(n):
    rows = []
    for r in range(1, ROWS + 1):
        rows.append(f'<row r="{r}"><c r="A{r}" t="s"><v>{r - 1}</v></c>'
                    f'<c r="B{r}"><v>{(n * 31 + r * 17) % 1000}</v></c>'
                    f'<c r="C{r}" s="1"><v>{(n + r) * 0.25}</v></c>'
                    f'<c r="D{r}"><f>B{r}*C{r}</f></c></row>')
    return DECL + (f'<worksheet xmlns="{MAIN}"><dimension ref="A1:D{ROWS}"/><sheetData>'
                   + "".join(rows) + '</sheetData></worksheet>')


def write(path, n):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("docProps/core.xml", core(n))
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        z.writestr("xl/styles.xml", STYLES)
        z.writestr("xl/sharedStrings.xml", strings(n))
        z.writestr("xl/worksheets/sheet1.xml", sheet(n))


def main():
    out = Path(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    out.mkdir(parents=True, exist_ok=True)
    for n in range(count):
        write(out / f"small{n:04d}.xlsx", n)


if __name__ == "__main__":
    main()
