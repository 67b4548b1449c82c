#!/usr/bin/python3
"""Makes crafted workbooks that stay within the package limits but stress the engine's
time and memory: every member is streamed into the ZIP file, so none is held whole here.

Usage: make_hostile_workbooks.py OUTDIR [NAME...]

NAME (all when none is given):
  root-attributes    the workbook part's root tag holds 5.5 million attributes
  cell-attributes    one worksheet cell tag holds 8 million attributes
  workbook-padding   a workbook part of 60 MB, nearly all of it white space inside the root
  drawings           four drawings of 64 MiB each, one shape of each cut by the shapes reduction
  inline-string-1g   one cell holds an inline string of nearly 1 GiB, one text run
  inline-string-300m one cell holds an inline string of 300 MB, one text run
  inline-pieces-1g   the same nearly 1 GiB broken every 1 KiB by a reference (&amp;)
  inline-pieces-300m the same 300 MB broken every 1 KiB by a reference
  many-removals      9,000 drawings the shapes reduction removes whole, each with an Override
                     in a 7 MB [Content_Types].xml, and a sheet with 9,000 hyperlinks in its
                     relationships part
  many-styles        6.5 million empty cells, 100 a row, each naming a style of its own
                     (a 175 MB sheet)
  wide-sheets        200 sheets, each one row of an empty cell in every one of the 16,384
                     columns
  hyperlink-maximum  a sheet at Excel's own maximum of 65,530 hyperlinks, each with its
                     external relationship (an 11.3 MB relationships part, as Excel writes)
  relationships-full 199,998 relationships in one relationships part of nearly 32 MiB (the
                     part limit): with the root's and the workbook's, 200,000 (the
                     relationship limit)
"""
import sys
import zipfile
from pathlib import Path

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
DOC_RELS_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
CT_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
OFFICE_DOCUMENT = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"
WORKSHEET_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"
HYPERLINK_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink"
WORKBOOK_CT = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"
WORKSHEET_CT = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"
DRAWING_CT = "application/vnd.openxmlformats-officedocument.drawing+xml"
XDR_NS = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
CHUNK = 1 << 20
MIB = 1 << 20


def content_types(overrides, indent=""):
    items = "".join(f'{indent}<Override PartName="/{name}" ContentType="{ct}"/>' for name, ct in overrides)
    return (f'{DECL}<Types xmlns="{CT_NS}">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            f'<Override PartName="/xl/workbook.xml" ContentType="{WORKBOOK_CT}"/>'
            f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{WORKSHEET_CT}"/>{items}</Types>')


ROOT_RELS = (f'{DECL}<Relationships xmlns="{PKG_RELS_NS}"><Relationship Id="rId1" Type="{OFFICE_DOCUMENT}" '
             'Target="xl/workbook.xml"/></Relationships>')
WORKBOOK_RELS = (f'{DECL}<Relationships xmlns="{PKG_RELS_NS}"><Relationship Id="rId1" Type="{WORKSHEET_REL}" '
                 'Target="worksheets/sheet1.xml"/></Relationships>')
WORKBOOK_HEAD = f'{DECL}<workbook xmlns="{MAIN_NS}" xmlns:r="{DOC_RELS_NS}"'
WORKBOOK_BODY = '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>'
SHEET_HEAD = f'{DECL}<worksheet xmlns="{MAIN_NS}"><dimension ref="A1:B2"/><sheetData>'
SHEET_TAIL = '<row r="2"><c r="A2"><v>2</v></c></row></sheetData></worksheet>'
PLAIN_SHEET = SHEET_HEAD + '<row r="1"><c r="A1"><v>1</v></c></row>' + SHEET_TAIL


def repeated(piece, total):
    """Chunks of whole copies of `piece`, `total` bytes in all (a multiple of its length)."""
    assert total % len(piece) == 0
    block = (piece * max(1, CHUNK // len(piece))).encode()
    left = total
    while left > 0:
        n = min(left, len(block))
        yield block[:n]
        left -= n


def numbered_attributes(count, width):
    """ a0000000="" a0000001="" ... in chunks."""
    batch = 100_000
    for start in range(0, count, batch):
        yield "".join(f' a{i:0{width}d}=""' for i in range(start, min(count, start + batch))).encode()


def member(zf, name, pieces):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3
    info.external_attr = 0o644 << 16
    with zf.open(info, "w") as out:
        for p in pieces:
            out.write(p.encode() if isinstance(p, str) else p)


def workbook(path, sheet, workbook_part=None, extra=(), overrides=(), indent=""):
    with zipfile.ZipFile(path, "w") as zf:
        member(zf, "[Content_Types].xml", [content_types(overrides, indent)])
        member(zf, "_rels/.rels", [ROOT_RELS])
        member(zf, "xl/workbook.xml", workbook_part or [WORKBOOK_HEAD, ">", WORKBOOK_BODY])
        member(zf, "xl/_rels/workbook.xml.rels", [WORKBOOK_RELS])
        member(zf, "xl/worksheets/sheet1.xml", sheet)
        for name, pieces in extra:
            member(zf, name, pieces)


def inline_string_sheet(text_bytes, piece="a"):
    head = SHEET_HEAD + '<row r="1"><c r="A1" t="inlineStr"><is><t>'
    tail = '</t></is></c></row>' + SHEET_TAIL
    return [head, *repeated(piece, text_bytes // len(piece) * len(piece)), tail]


PIECE = "a" * 1019 + "&amp;"  # 1 KiB: a text run and a reference

SHAPE = ('<xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:row>0</xdr:row></xdr:from>'
         '<xdr:to><xdr:col>1</xdr:col><xdr:row>1</xdr:row></xdr:to>'
         '<xdr:sp macro="" textlink=""><xdr:spPr><a:noFill/><a:ln><a:noFill/></a:ln></xdr:spPr></xdr:sp>'
         '<xdr:clientData/></xdr:twoCellAnchor>')


def drawing(total):
    shape = SHAPE
    kept = shape.replace("<a:noFill/><a:ln>", "<a:solidFill/><a:ln>", 1)
    head = f'{DECL}<xdr:wsDr xmlns:xdr="{XDR_NS}" xmlns:a="{A_NS}">{kept}{shape}<!--'
    tail = '--></xdr:wsDr>'
    return [head, *repeated("x", total - len(head) - len(tail)), tail]


def many_removals(path, count=9_000):
    """`count` drawings of one invisible shape each, which no relationship names, so the
    shapes reduction removes each whole: three edits per drawing, each of which drops an
    Override from a content types part of 7 MB (one Override a line, indented) and walks
    every relationships part, the sheet's holding one external hyperlink per drawing."""
    names = [f"xl/drawings/drawing{i}.xml" for i in range(1, count + 1)]
    body = f'{DECL}<xdr:wsDr xmlns:xdr="{XDR_NS}" xmlns:a="{A_NS}">{SHAPE}</xdr:wsDr>'
    links = "".join(f'<Relationship Id="rId{i}" Type="{HYPERLINK_REL}" Target="https://example.com/item/{i}" '
                    'TargetMode="External"/>' for i in range(1, count + 1))
    sheet_rels = f'{DECL}<Relationships xmlns="{PKG_RELS_NS}">{links}</Relationships>'
    indent = "\n" + " " * 680
    workbook(path, [PLAIN_SHEET],
             extra=[("xl/worksheets/_rels/sheet1.xml.rels", [sheet_rels]), *((n, [body]) for n in names)],
             overrides=[(n, DRAWING_CT) for n in names], indent=indent)


def hyperlinks(path, count, target, sheet_links=True):
    """A sheet with `count` external hyperlinks, `target(i)` the address of the i-th, each
    with its relationship; without `sheet_links` the sheet names none of them."""
    rels = (f'<Relationship Id="rId{i}" Type="{HYPERLINK_REL}" Target="{target(i)}" TargetMode="External"/>'
            for i in range(1, count + 1))
    links = (f'<hyperlink ref="A{i}" r:id="rId{i}"/>' for i in range(1, count + 1))
    head = (f'{DECL}<worksheet xmlns="{MAIN_NS}" xmlns:r="{DOC_RELS_NS}"><dimension ref="A1:B2"/><sheetData>'
            '<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row></sheetData>')
    sheet = [head, "<hyperlinks>", *links, "</hyperlinks>", "</worksheet>"] if sheet_links else [head, "</worksheet>"]
    sheet_rels = [f'{DECL}<Relationships xmlns="{PKG_RELS_NS}">', *rels, "</Relationships>"]
    workbook(path, sheet, extra=[("xl/worksheets/_rels/sheet1.xml.rels", sheet_rels)])


def column_letters(column):
    letters = ""
    while column:
        column, rest = divmod(column - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


def many_styles_sheet(rows=65_000, columns=100):
    """Rows of empty cells, each naming a style no other cell names: every column of the
    worksheet scan sees as many distinct styles as it has cells."""
    letters = [column_letters(c) for c in range(1, columns + 1)]
    yield SHEET_HEAD.replace('<dimension ref="A1:B2"/>', f'<dimension ref="A1:{letters[-1]}{rows}"/>')
    style = 1
    batch = []
    for r in range(1, rows + 1):
        cells = "".join(f'<c r="{letters[c]}{r}" s="{style + c}"/>' for c in range(columns))
        style += columns
        batch.append(f'<row r="{r}">{cells}</row>')
        if len(batch) == 1000:
            yield "".join(batch).encode()
            batch = []
    yield "".join(batch) + "</sheetData></worksheet>"


def wide_sheets(path, count=200):
    """`count` sheets, each holding one row with an empty cell in every column."""
    row = "".join(f'<c r="{column_letters(c)}1" s="1"/>' for c in range(1, 16_385))
    sheet = SHEET_HEAD.replace('<dimension ref="A1:B2"/>', '<dimension ref="A1:XFD1"/>') + \
        f'<row r="1">{row}</row></sheetData></worksheet>'
    names = [f"xl/worksheets/sheet{i}.xml" for i in range(1, count + 1)]
    sheets = "".join(f'<sheet name="S{i}" sheetId="{i}" r:id="rId{i}"/>' for i in range(1, count + 1))
    rels = "".join(f'<Relationship Id="rId{i}" Type="{WORKSHEET_REL}" Target="worksheets/sheet{i}.xml"/>'
                   for i in range(1, count + 1))
    with zipfile.ZipFile(path, "w") as zf:
        member(zf, "[Content_Types].xml", [content_types([(n, WORKSHEET_CT) for n in names[1:]])])
        member(zf, "_rels/.rels", [ROOT_RELS])
        member(zf, "xl/workbook.xml", [WORKBOOK_HEAD, f"><sheets>{sheets}</sheets></workbook>"])
        member(zf, "xl/_rels/workbook.xml.rels", [f'{DECL}<Relationships xmlns="{PKG_RELS_NS}">{rels}</Relationships>'])
        for n in names:
            member(zf, n, [sheet])


def make(out, name):
    path = out / f"{name}.xlsx"
    if name == "root-attributes":
        workbook(path, [PLAIN_SHEET],
                 workbook_part=[WORKBOOK_HEAD, *numbered_attributes(5_500_000, 1), ">", WORKBOOK_BODY])
    elif name == "cell-attributes":
        head = SHEET_HEAD + '<row r="1"><c r="A1"'
        workbook(path, [head, *numbered_attributes(8_000_000, 7), "><v>1</v></c></row>", SHEET_TAIL])
    elif name == "workbook-padding":
        workbook(path, [PLAIN_SHEET],
                 workbook_part=[WORKBOOK_HEAD, ">", *repeated(" ", 60_000_000), WORKBOOK_BODY])
    elif name == "drawings":
        names = [f"xl/drawings/drawing{i}.xml" for i in range(1, 5)]
        workbook(path, [PLAIN_SHEET], extra=[(n, drawing(64 * MIB)) for n in names],
                 overrides=[(n, DRAWING_CT) for n in names])
    elif name == "inline-string-1g":
        workbook(path, inline_string_sheet(1024 * MIB - 4096))
    elif name == "inline-string-300m":
        workbook(path, inline_string_sheet(300_000_000))
    elif name == "inline-pieces-1g":
        workbook(path, inline_string_sheet(1024 * MIB - 4096, PIECE))
    elif name == "inline-pieces-300m":
        workbook(path, inline_string_sheet(300_000_000, PIECE))
    elif name == "many-removals":
        many_removals(path)
    elif name == "many-styles":
        workbook(path, many_styles_sheet())
    elif name == "wide-sheets":
        wide_sheets(path)
    elif name == "hyperlink-maximum":
        hyperlinks(path, 65_530, lambda i: f"https://www.example.com/reports/2024/{i:05}")
    elif name == "relationships-full":
        hyperlinks(path, 199_998, lambda i: f"https://ex.com/{i:06}", sheet_links=False)
    else:
        sys.exit(f"unknown workbook {name}")
    return path


ALL = ["root-attributes", "cell-attributes", "workbook-padding", "drawings", "inline-string-1g",
       "inline-string-300m", "inline-pieces-1g", "inline-pieces-300m", "many-removals", "many-styles",
       "wide-sheets", "hyperlink-maximum", "relationships-full"]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name in sys.argv[2:] or ALL:
        print(make(out, name))


if __name__ == "__main__":
    main()
