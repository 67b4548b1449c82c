#!/bin/sh
# Measures the engine on large workbooks made by openpyxl:
#   (a) the pipeline's time on the big workbook over the time of bare level-9 deflate of
#       the same members (same zlib, same run, one thread); target at most 1.25;
#   (b) peak resident memory on the big workbook; target under 64 MiB;
#   (c) throughput on nproc equal medium workbooks with --jobs nproc against --jobs 1;
#       target near-linear.
#
# Usage: bench/run_benchmarks.sh [BUILD_DIR] [WORK_DIR]
# The workbooks are made once in WORK_DIR/workbooks (the big one takes about 1.5 min).
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
WORK=${2:-/tmp/corvane-bench}
PY=/usr/bin/python3
BENCH=$BUILD/bench/corvane-bench
BASELINE=$BUILD/bench/deflate-baseline
CORES=$(nproc)
BOOKS=$WORK/workbooks

mkdir -p "$BOOKS"
[ -f "$BOOKS/big.xlsx" ] || "$PY" "$ROOT/bench/make_large_workbooks.py" "$BOOKS" big
n=0
while [ "$n" -lt "$CORES" ]; do
  if [ ! -f "$BOOKS/medium$n.xlsx" ]; then
    "$PY" "$ROOT/bench/make_large_workbooks.py" "$BOOKS" medium "$CORES"
    break
  fi
  n=$((n + 1))
done
MEDIUM=$(n=0; while [ "$n" -lt "$CORES" ]; do printf '%s ' "$BOOKS/medium$n.xlsx"; n=$((n + 1)); done)

# A field of the last JSON line of a file.
field() { "$PY" -c 'import json,sys; print(json.loads(open(sys.argv[1]).read().splitlines()[-1])[sys.argv[2]])' "$1" "$2"; }

# Runs corvane-bench into a fresh output folder; its output goes to the named file.
run_bench() {
  out=$1; shift
  rm -rf "$WORK/out"
  "$BENCH" --out "$WORK/out" "$@" > "$out"
  rm -rf "$WORK/out"
}

echo "== (a) and (b): big workbook, one thread"
"$BASELINE" "$BOOKS/big.xlsx" > "$WORK/baseline.json"
run_bench "$WORK/big.json" --jobs 1 "$BOOKS/big.xlsx"
cat "$WORK/baseline.json" "$WORK/big.json"
deflate=$(field "$WORK/baseline.json" deflate_seconds)
pipeline=$(field "$WORK/big.json" seconds)
rss=$(field "$WORK/big.json" peak_rss_kib)

echo "== (c): $CORES medium workbooks, --jobs 1 and --jobs $CORES"
# shellcheck disable=SC2086
run_bench "$WORK/medium1.json" --jobs 1 $MEDIUM
# shellcheck disable=SC2086
run_bench "$WORK/mediumN.json" --jobs "$CORES" $MEDIUM
tail -n 1 "$WORK/medium1.json"
tail -n 1 "$WORK/mediumN.json"
t1=$(field "$WORK/medium1.json" seconds)
tn=$(field "$WORK/mediumN.json" seconds)

# The machine's own yardstick for (c): the same workbooks through the bare
# inflate-and-deflate tool, one after another and then all at once in separate processes.
# On a machine shared with other work this shows what parallelism is there to be had.
echo "== (c) yardstick: deflate-baseline one after another, then $CORES processes at once"
start=$(date +%s.%N)
# shellcheck disable=SC2086
"$BASELINE" $MEDIUM > /dev/null
y1=$(echo "$(date +%s.%N) $start" | awk '{print $1 - $2}')
start=$(date +%s.%N)
for f in $MEDIUM; do "$BASELINE" "$f" > /dev/null & done
wait
yn=$(echo "$(date +%s.%N) $start" | awk '{print $1 - $2}')
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

"$PY" - "$deflate" "$pipeline" "$rss" "$t1" "$tn" "$CORES" "$y1" "$yn" <<'PY'
import sys
deflate, pipeline, rss, t1, tn, cores, y1, yn = map(float, sys.argv[1:])
print("== results")
print(f"(a) pipeline {pipeline:.2f} s / bare deflate-9 {deflate:.2f} s = {pipeline / deflate:.3f}  (target <= 1.25)")
print(f"(b) peak RSS {rss:.0f} KiB = {rss / 1024:.1f} MiB  (target < 64 MiB)")
print(f"(c) {int(cores)} workbooks: --jobs 1 {t1:.2f} s, --jobs {int(cores)} {tn:.2f} s, "
      f"speed-up {t1 / tn:.2f} of {int(cores)} (efficiency {t1 / tn / cores:.0%})")
print(f"    yardstick: bare deflate {y1:.2f} s one after another, {yn:.2f} s all at once, "
      f"speed-up {y1 / yn:.2f}; the engine reaches {(t1 / tn) / (y1 / yn):.0%} of it")
PY
