#!/usr/bin/python3
"""Makes large workbooks for the benchmarks with a second producer (openpyxl, write-only).

Usage: make_large_workbooks.py OUTDIR KIND [COUNT]

KIND:
  big      one workbook whose worksheet decompresses to about 400 MB
  medium   COUNT equal workbooks (default 8) of about 40 MB of worksheet XML each
  strings  one workbook whose sheet names 4 million distinct shared strings
"""
import sys
import zipfile
from pathlib import Path

from openpyxl import Workbook

from sheet_package import DECL, MAIN, write_skeleton


def write(path, rows):
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("Data")
    ws.append(["id", "amount", "label", "flag", "ratio", "code", "note", "formula"])
    for r in range(rows):
        ws.append([r, r * 1.25, f"label {r % 1013}", r % 3 == 0, r / 7.0, f"C{r % 97:04d}",
                   "note" if r % 5 else None, f"=A{r + 2}+B{r + 2}"])
    wb.save(path)


def write_strings(path, rows):
    """Four cells a row, each naming a shared string of its own. openpyxl's write-only mode
    writes inline strings, so the parts are written here, as a spreadsheet application
    writes them."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        write_skeleton(z, "Strings")
        with z.open("xl/sharedStrings.xml", "w") as f:
            f.write(f'{DECL}<sst xmlns="{MAIN}" count="{rows * 4}" uniqueCount="{rows * 4}">'.encode())
            for start in range(0, rows * 4, 40000):
                f.write("".join(f"<si><t>s{n}</t></si>" for n in range(start, min(start + 40000, rows * 4))).encode())
            f.write(b"</sst>")
        with z.open("xl/worksheets/sheet1.xml", "w") as f:
            f.write(f'{DECL}<worksheet xmlns="{MAIN}"><dimension ref="A1:D{rows}"/><sheetData>'.encode())
            for start in range(1, rows + 1, 10000):
                f.write("".join(
                    f'<row r="{r}"><c r="A{r}" t="s"><v>{4 * r - 4}</v></c><c r="B{r}" t="s"><v>{4 * r - 3}</v></c>'
                    f'<c r="C{r}" t="s"><v>{4 * r - 2}</v></c><c r="D{r}" t="s"><v>{4 * r - 1}</v></c></row>'
                    for r in range(start, min(start + 10000, rows + 1))).encode())
            f.write(b"</sheetData></worksheet>")


def main():
    out = Path(sys.argv[1])
    kind = sys.argv[2]
    out.mkdir(parents=True, exist_ok=True)
    if kind == "big":
        write(out / "big.xlsx", 1_100_000)
    elif kind == "strings":
        write_strings(out / "strings.xlsx", 1_000_000)
    elif kind == "medium":
        count = int(sys.argv[3]) if len(sys.argv) > 3 else 8
        for i in range(count):
            write(out / f"medium{i}.xlsx", 110_000)
    else:
        sys.exit(f"unknown kind {kind}")


if __name__ == "__main__":
    main()
