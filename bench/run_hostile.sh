#!/bin/sh
# Time and peak memory of the engine on the crafted workbooks of make_hostile_workbooks.py,
# one workbook at a time, one thread: each line gives the workbook, the reductions, the
# elapsed and the CPU seconds (user and system; less disturbed by other work on a shared
# machine), the peak resident memory of the process in MiB and the outcome (with the
# error of a refused workbook).
#
# Usage: bench/run_hostile.sh [BUILD_DIR] [WORK_DIR]
# The workbooks are made once in WORK_DIR/hostile (about 1.5 min).
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
WORK=${2:-/tmp/corvane-bench}
PY=/usr/bin/python3
BENCH=$BUILD/bench/corvane-bench
BOOKS=$WORK/hostile

mkdir -p "$BOOKS"
for name in root-attributes cell-attributes workbook-padding drawings inline-string-1g inline-string-300m \
  inline-pieces-1g inline-pieces-300m many-removals many-styles wide-sheets; do
  [ -f "$BOOKS/$name.xlsx" ] || "$PY" "$ROOT/bench/make_hostile_workbooks.py" "$BOOKS" "$name" > /dev/null
done

run() {
  book=$1
  reductions=$2
  rm -rf "$WORK/out"
  "$BENCH" --out "$WORK/out" --reductions "$reductions" --jobs 1 "$BOOKS/$book.xlsx" > "$WORK/hostile.json"
  rm -rf "$WORK/out"
  "$PY" - "$WORK/hostile.json" "$book" "$reductions" <<'PY'
import json, sys
lines = open(sys.argv[1]).read().splitlines()
book, summary = json.loads(lines[0]), json.loads(lines[-1])
outcome = book["outcome"] + (": " + book["error"] if book.get("error") else "")
print(f"{sys.argv[2]:20} {sys.argv[3]:14} {summary['seconds']:7.2f} s {summary['cpu_seconds']:7.2f} s cpu "
      f"{summary['peak_rss_kib'] / 1024:8.1f} MiB  {outcome}")
PY
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
run root-attributes all
run cell-attributes all
run workbook-padding all
run drawings all
run inline-string-1g all
run inline-string-300m empty-strings
run inline-string-300m all
run inline-pieces-1g all
run inline-pieces-300m empty-strings
run many-removals all
run many-styles used-range
run many-styles all
run wide-sheets used-range
run wide-sheets all
