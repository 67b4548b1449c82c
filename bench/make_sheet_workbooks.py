#!/usr/bin/python3
"""Makes one-sheet workbooks for the benchmarks of one large workbook, with the standard
library, parts written as a spreadsheet application writes them.

Usage: make_sheet_workbooks.py OUTDIR KIND

KIND:
  empty-strings  one sheet of about 150 MB of XML: 10 columns, about 375,000 rows, half
                 the cells numbers and short strings, half empty strings (shared-string
                 references to an empty string, one in ten an inline or t="str" empty
                 string, which the empty-strings reduction drops)
  plain          one sheet of about 60 MB of XML holding nothing any reduction removes
"""
import sys
import zipfile
from pathlib import Path

from sheet_package import DECL, MAIN, write_skeleton

COLUMNS = "ABCDEFGHIJ"


def package(path, rows, row_xml, strings):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        write_skeleton(z, "Data")
        z.writestr("xl/sharedStrings.xml", DECL + f'<sst xmlns="{MAIN}" count="{len(strings)}" '
                   f'uniqueCount="{len(strings)}">' + "".join(f"<si><t>{s}</t></si>" if s else "<si><t/></si>"
                                                           for s in strings) + "</sst>")
        with z.open("xl/worksheets/sheet1.xml", "w") as f:
            f.write(f'{DECL}<worksheet xmlns="{MAIN}"><dimension ref="A1:J{rows}"/>'
                    '<sheetViews><sheetView workbookViewId="0"/></sheetViews>'
                    '<sheetFormatPr defaultRowHeight="15"/><sheetData>'.encode())
            for start in range(1, rows + 1, 5000):
                f.write("".join(row_xml(r) for r in range(start, min(start + 5000, rows + 1))).encode())
            f.write(b'</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" '
                    b'header="0.3" footer="0.3"/></worksheet>')


# Shared strings: index 0 is the empty string, then 100 short labels.
LABELS = [""] + [f"item {n:03d}" for n in range(100)]


def empty_strings_row(r):
    cells = []
    for i, col in enumerate(COLUMNS):
        ref = f"{col}{r}"
        if i % 2 == 0:
            # Data: a number or a short shared string.
            if i % 4 == 0:
                cells.append(f'<c r="{ref}" s="1"><v>{r * 17 + i}.25</v></c>')
            else:
                cells.append(f'<c r="{ref}" t="s"><v>{1 + (r + i) % 100}</v></c>')
        else:
            # An empty string: mostly a reference to the shared empty string, one in ten an
            # inline string or a formula's empty string result.
            k = (r * 5 + i) % 10
            if k == 0:
                cells.append(f'<c r="{ref}" t="inlineStr"><is><t></t></is></c>')
            elif k == 5:
                cells.append(f'<c r="{ref}" t="str"><v></v></c>')
            else:
                cells.append(f'<c r="{ref}" t="s"><v>0</v></c>')
    return f'<row r="{r}" spans="1:10">' + "".join(cells) + "</row>"


def plain_row(r):
    cells = []
    for i, col in enumerate(COLUMNS):
        ref = f"{col}{r}"
        if i % 3 == 0:
            cells.append(f'<c r="{ref}" t="s"><v>{1 + (r + i) % 100}</v></c>')
        else:
            cells.append(f'<c r="{ref}"><v>{r * 31 + i}</v></c>')
    return f'<row r="{r}" spans="1:10">' + "".join(cells) + "</row>"


def main():
    out = Path(sys.argv[1])
    kind = sys.argv[2]
    out.mkdir(parents=True, exist_ok=True)
    if kind == "empty-strings":
        package(out / "empty-strings.xlsx", 375_000, empty_strings_row, LABELS)
    elif kind == "plain":
        package(out / "plain.xlsx", 166_000, plain_row, LABELS[1:])
    else:
        sys.exit(f"unknown kind {kind}")


if __name__ == "__main__":
    main()
