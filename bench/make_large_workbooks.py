#!/usr/bin/python3
"""Makes large workbooks for the benchmarks with a second producer (openpyxl, write-only).

Usage: make_large_workbooks.py OUTDIR KIND [COUNT]

KIND:
  big      one workbook whose worksheet decompresses to about 400 MB
  medium   COUNT equal workbooks (default 8) of about 40 MB of worksheet XML each
"""
import sys
from pathlib import Path

from openpyxl import Workbook


def write(path, rows):
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("Data")
    ws.append(["id", "amount", "label", "flag", "ratio", "code", "note", "formula"])
    for r in range(rows):
        ws.append([r, r * 1.25, f"label {r % 1013}", r % 3 == 0, r / 7.0, f"C{r % 97:04d}",
                   "note" if r % 5 else None, f"=A{r + 2}+B{r + 2}"])
    wb.save(path)


def main():
    out = Path(sys.argv[1])
    kind = sys.argv[2]
    out.mkdir(parents=True, exist_ok=True)
    if kind == "big":
        write(out / "big.xlsx", 1_100_000)
    elif kind == "medium":
        count = int(sys.argv[3]) if len(sys.argv) > 3 else 8
        for i in range(count):
            write(out / f"medium{i}.xlsx", 110_000)
    else:
        sys.exit(f"unknown kind {kind}")


if __name__ == "__main__":
    main()
