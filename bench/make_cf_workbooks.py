#!/usr/bin/python3
"""Makes workbooks whose conditional formatting is shaped to cost the planner most.

Usage: make_cf_workbooks.py OUTDIR

Each has one worksheet with a few cells and GROUPS rules each split into two fragments
(blocks of one cellIs rule, all of priority 1), followed by BARE cfRule elements of
priority 1 outside any block (in an extension list). Every group's priority test then
meets every bare rule:

  cf-bare-rules.xlsx   8,000 groups, 40 million bare rules (some 880 MB of sheet XML):
                       more than a scan holds, so the sheet is left out of the merge
  cf-groups.xlsx       3,000 groups, 250,000 bare rules: within what a scan holds, so
                       every group is tested

The parts are written with the standard library (zipfile), streamed, at deflate level 9.
"""
import sys
import zipfile
from pathlib import Path

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

CONTENT_TYPES = DECL + (
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    '</Types>')
ROOT_RELS = DECL + (
    f'<Relationships xmlns="{PKG_RELS}"><Relationship Id="rId1" '
    f'Type="{RELS}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
WORKBOOK = DECL + (
    f'<workbook xmlns="{MAIN}" xmlns:r="{RELS}"><sheets>'
    '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
WORKBOOK_RELS = DECL + (
    f'<Relationships xmlns="{PKG_RELS}"><Relationship Id="rId1" '
    f'Type="{RELS}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')

CHUNK = 100_000


def fragment(sqref, limit):
    return (f'<conditionalFormatting sqref="{sqref}"><cfRule type="cellIs" dxfId="0" priority="1" '
            f'operator="greaterThan"><formula>{limit}</formula></cfRule></conditionalFormatting>')


def write(path, groups, bare):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=False) as sheet:
            sheet.write((DECL + f'<worksheet xmlns="{MAIN}"><sheetData>'
                         '<row r="1"><c r="A1"><v>1</v></c></row></sheetData>').encode())
            for g in range(groups):
                sheet.write((fragment(f"A{2 * g + 1}", g) + fragment(f"A{2 * g + 2}", g)).encode())
            sheet.write(b'<extLst><ext uri="{00000000-0000-0000-0000-000000000000}">')
            chunk = b'<cfRule priority="1"/>' * CHUNK
            left = bare
            while left >= CHUNK:
                sheet.write(chunk)
                left -= CHUNK
            sheet.write(b'<cfRule priority="1"/>' * left)
            sheet.write(b"</ext></extLst></worksheet>")


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    write(out / "cf-bare-rules.xlsx", 8_000, 40_000_000)
    write(out / "cf-groups.xlsx", 3_000, 250_000)


if __name__ == "__main__":
    main()
