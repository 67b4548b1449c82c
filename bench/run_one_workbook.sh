#!/bin/sh
# Measures one large workbook at the speed of the machine, side by side in one run:
#   (o1) the 150 MB empty-strings sheet (make_sheet_workbooks.py empty-strings), every core:
#        all reductions over none (target at most 1.5), and none with every core over none
#        with one worker (target at most 0.20); the same pairs with one worker for scale;
#   (o2) the 60 MB sheet with nothing to remove (make_sheet_workbooks.py plain), every core:
#        all over none (target at most 1.10);
#   (o3) the big workbook of run_benchmarks.sh, no reduction: every core over one worker
#        (target at most 0.20), and its peak resident memory with every core (under 32 MiB);
#   (o4) the XML reader alone over the 150 MB sheet, in MB/s, beside a bare inflate of the
#        same member (sheet-passes);
#   (o5) the copies of (o1) to (o3) with 1, 2 and every worker are byte for byte the same.
# Every engine run is made three times and the fastest counts: the machine may be shared.
# The figures of the batches (8 medium workbooks, 1,000 small ones) are run_parallel.sh's.
#
# Usage: bench/run_one_workbook.sh [BUILD_DIR] [WORK_DIR]
# The workbooks are made once in WORK_DIR/workbooks. Output goes to OUT_DIR (default
# WORK_DIR/out).
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
WORK=${2:-/tmp/corvane-bench}
OUT=${OUT_DIR:-$WORK/out}
PY=/usr/bin/python3
BENCH=$BUILD/bench/corvane-bench
PASSES=$BUILD/bench/sheet-passes
CORES=$(nproc)
BOOKS=$WORK/workbooks

mkdir -p "$BOOKS"
[ -f "$BOOKS/empty-strings.xlsx" ] || "$PY" "$ROOT/bench/make_sheet_workbooks.py" "$BOOKS" empty-strings
[ -f "$BOOKS/plain.xlsx" ] || "$PY" "$ROOT/bench/make_sheet_workbooks.py" "$BOOKS" plain
[ -f "$BOOKS/big.xlsx" ] || "$PY" "$ROOT/bench/make_large_workbooks.py" "$BOOKS" big

load() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }

# The fastest of three runs of corvane-bench: its summary line goes to the named file, the
# SHA-256 of the copy it wrote to FILE.sha.
best_of_three() {
  result=$1; shift
  best=""
  for round in 1 2 3; do
    rm -rf "$OUT"
    "$BENCH" --out "$OUT" --min-saving 0 "$@" | tail -n 1 > "$result.$round"
    sha256sum "$OUT"/*.xlsx | cut -d' ' -f1 > "$result.sha"
    if [ -z "$best" ] || "$PY" -c 'import json,sys; a,b=(json.load(open(f))["seconds"] for f in sys.argv[1:]); sys.exit(0 if b < a else 1)' "$best" "$result.$round"; then
      best=$result.$round
    fi
  done
  rm -rf "$OUT"
  cp "$best" "$result"
  cat "$result"
}

# best_of_three of FILE with no reduction and with all of them, each with 1, 2 and every
# worker, into WORK/NAME-{none,all}-{workers}.json.
each_selection_and_workers() {
  name=$1 file=$2
  for r in none all; do
    for w in 1 2 "$CORES"; do
      best_of_three "$WORK/$name-$r-$w.json" --reductions "$r" --workers "$w" "$file"
    done
  done
}

seconds() { "$PY" -c 'import json,sys; print(json.load(open(sys.argv[1]))["seconds"])' "$1"; }
ratio() { "$PY" -c 'import json,sys; a,b=(json.load(open(f))["seconds"] for f in sys.argv[1:]); print(f"{a:.2f} s / {b:.2f} s = {a / b:.2f}")' "$1" "$2"; }
same_copies() {
  first=$(cat "$1.sha"); shift
  for f in "$@"; do [ "$(cat "$f.sha")" = "$first" ] || { echo "DIFFERENT: $f"; return; }; done
  echo "the same ($first)"
}

echo "== (o1) the 150 MB empty-strings sheet"; load
each_selection_and_workers o1 "$BOOKS/empty-strings.xlsx"
echo "all over none, every core: $(ratio "$WORK/o1-all-$CORES.json" "$WORK/o1-none-$CORES.json")"
echo "none, every core over one worker: $(ratio "$WORK/o1-none-$CORES.json" "$WORK/o1-none-1.json")"
echo "all over none, one worker: $(ratio "$WORK/o1-all-1.json" "$WORK/o1-none-1.json")"
echo "copies, none, 1 / 2 / $CORES workers: $(same_copies "$WORK/o1-none-1.json" "$WORK/o1-none-2.json" "$WORK/o1-none-$CORES.json")"
echo "copies, all, 1 / 2 / $CORES workers: $(same_copies "$WORK/o1-all-1.json" "$WORK/o1-all-2.json" "$WORK/o1-all-$CORES.json")"
load

echo "== (o2) the 60 MB sheet with nothing to remove"; load
each_selection_and_workers o2 "$BOOKS/plain.xlsx"
echo "all over none, every core: $(ratio "$WORK/o2-all-$CORES.json" "$WORK/o2-none-$CORES.json")"
echo "all over none, one worker: $(ratio "$WORK/o2-all-1.json" "$WORK/o2-none-1.json")"
echo "copies, all, 1 / 2 / $CORES workers: $(same_copies "$WORK/o2-all-1.json" "$WORK/o2-all-2.json" "$WORK/o2-all-$CORES.json")"
load

echo "== (o3) the big workbook, no reduction"; load
for w in 1 2 "$CORES"; do
  best_of_three "$WORK/o3-$w.json" --reductions none --workers "$w" "$BOOKS/big.xlsx"
done
echo "every core over one worker: $(ratio "$WORK/o3-$CORES.json" "$WORK/o3-1.json")"
echo "peak resident memory, every core: $("$PY" -c 'import json,sys; print(json.load(open(sys.argv[1]))["peak_rss_kib"])' "$WORK/o3-$CORES.json") KiB"
echo "copies, 1 / 2 / $CORES workers: $(same_copies "$WORK/o3-1.json" "$WORK/o3-2.json" "$WORK/o3-$CORES.json")"
load

echo "== (o4) the XML reader alone over the 150 MB sheet"; load
"$PASSES" "$BOOKS/empty-strings.xlsx"
load
