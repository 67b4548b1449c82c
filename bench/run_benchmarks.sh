#!/bin/sh
# Measures the engine on large workbooks made by openpyxl:
#   (a) the pipeline's time on the big workbook, no reduction selected, over the time of
#       bare level-9 deflate of the same members (same zlib, same run, one thread); target
#       at most 1.25;
#   (b) peak resident memory on the big workbook; target under 64 MiB;
#   (c) throughput on nproc equal medium workbooks with --jobs nproc against --jobs 1 --workers 1;
#       target near-linear;
#   (d) the same with all ten reductions selected, and where their extra time goes: the
#       worksheet scan, rewrite and streamed check of the big workbook timed alone
#       (sheet-passes). The big workbook holds nothing a reduction removes, so no sheet is
#       planned and all ten cost the scan alone: target at most 1.10 of no reduction;
#   (e) peak resident memory with a reduction that needs the worksheet scan (used-range)
#       on a workbook whose sheet names 4 million distinct shared strings; target under
#       64 MiB, as with no reduction;
#   (cf) conditional formatting shaped to cost the planner most (make_cf_workbooks.py):
#        time, CPU time and peak memory with used-range alone and with all ten.
# Every run here is one thread per workbook (--workers 1, or as many workers as jobs);
# run_parallel.sh measures one workbook on many.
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
PASSES=$BUILD/bench/sheet-passes
CORES=$(nproc)
BOOKS=$WORK/workbooks

mkdir -p "$BOOKS"
[ -f "$BOOKS/big.xlsx" ] || "$PY" "$ROOT/bench/make_large_workbooks.py" "$BOOKS" big
[ -f "$BOOKS/strings.xlsx" ] || "$PY" "$ROOT/bench/make_large_workbooks.py" "$BOOKS" strings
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
run_bench "$WORK/big.json" --reductions none --jobs 1 --workers 1 "$BOOKS/big.xlsx"
cat "$WORK/baseline.json" "$WORK/big.json"
deflate=$(field "$WORK/baseline.json" deflate_seconds)
pipeline=$(field "$WORK/big.json" seconds)
rss=$(field "$WORK/big.json" peak_rss_kib)

# The medium workbooks with --jobs 1 --workers 1 and then --jobs nproc, reductions as named; the
# results go to medium1-NAME.json and mediumN-NAME.json.
run_medium_pair() {
  # shellcheck disable=SC2086
  run_bench "$WORK/medium1-$1.json" --reductions "$1" --jobs 1 --workers 1 $MEDIUM
  # shellcheck disable=SC2086
  run_bench "$WORK/mediumN-$1.json" --reductions "$1" --jobs "$CORES" --workers "$CORES" $MEDIUM
  tail -n 1 "$WORK/medium1-$1.json"
  tail -n 1 "$WORK/mediumN-$1.json"
}

echo "== (c): $CORES medium workbooks, --jobs 1 --workers 1 and --jobs $CORES"
run_medium_pair none
t1=$(field "$WORK/medium1-none.json" seconds)
tn=$(field "$WORK/mediumN-none.json" seconds)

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

# The big workbook with no reduction and with all ten, alternating, two rounds; the faster
# run of each counts, since the machine is shared. Then the worksheet passes that the
# reductions add, timed alone without deflate (sheet-passes).
echo "== (d): big workbook, one thread, no reduction and all ten, two rounds"
for round in 1 2; do
  for r in none all; do
    run_bench "$WORK/big-$r-$round.json" --reductions "$r" --jobs 1 --workers 1 "$BOOKS/big.xlsx"
    echo "$r: $(head -n 1 "$WORK/big-$r-$round.json")"
  done
done
best() {
  "$PY" -c 'import sys; print(min(map(float, sys.argv[1:])))' \
    "$(field "$WORK/big-$1-1.json" seconds)" "$(field "$WORK/big-$1-2.json" seconds)"
}
none_best=$(best none)
all=$(best all)
all_rss=$("$PY" -c 'import sys; print(max(map(float, sys.argv[1:])))' \
  "$(field "$WORK/big-all-1.json" peak_rss_kib)" "$(field "$WORK/big-all-2.json" peak_rss_kib)")
echo "== (d): the worksheet passes of the big workbook alone"
"$PASSES" "$BOOKS/big.xlsx" > "$WORK/passes.json"
cat "$WORK/passes.json"

echo "== (d): $CORES medium workbooks with all ten reductions, --jobs 1 --workers 1 and --jobs $CORES"
run_medium_pair all
a1=$(field "$WORK/medium1-all.json" seconds)
an=$(field "$WORK/mediumN-all.json" seconds)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== (e): the shared-strings workbook, used-range and no reduction"
run_bench "$WORK/strings-used-range.json" --reductions used-range --jobs 1 --workers 1 "$BOOKS/strings.xlsx"
run_bench "$WORK/strings-none.json" --reductions none --jobs 1 --workers 1 "$BOOKS/strings.xlsx"
tail -n 1 "$WORK/strings-used-range.json"
tail -n 1 "$WORK/strings-none.json"
strings_rss=$(field "$WORK/strings-used-range.json" peak_rss_kib)
strings_none_rss=$(field "$WORK/strings-none.json" peak_rss_kib)

"$PY" - "$deflate" "$pipeline" "$rss" "$t1" "$tn" "$CORES" "$y1" "$yn" "$none_best" "$all" "$all_rss" "$a1" "$an" \
  "$WORK/passes.json" "$strings_rss" "$strings_none_rss" <<'PY'
import json, sys
(deflate, pipeline, rss, t1, tn, cores, y1, yn, none_best, all_, all_rss, a1, an) = map(float, sys.argv[1:14])
passes = json.load(open(sys.argv[14]))
print("== results")
print(f"(a) pipeline {pipeline:.2f} s / bare deflate-9 {deflate:.2f} s = {pipeline / deflate:.3f}  (target <= 1.25)")
print(f"(b) peak RSS {rss:.0f} KiB = {rss / 1024:.1f} MiB  (target < 64 MiB)")
print(f"(c) {int(cores)} workbooks: --jobs 1 --workers 1 {t1:.2f} s, --jobs {int(cores)} {tn:.2f} s, "
      f"speed-up {t1 / tn:.2f} of {int(cores)} (efficiency {t1 / tn / cores:.0%})")
print(f"    yardstick: bare deflate {y1:.2f} s one after another, {yn:.2f} s all at once, "
      f"speed-up {y1 / yn:.2f}; the engine reaches {(t1 / tn) / (y1 / yn):.0%} of it")
print(f"(d) all reductions, big workbook: {all_:.2f} s = {all_ / deflate:.3f} of bare deflate-9, "
      f"{all_ / none_best:.3f} of no reduction ({none_best:.2f} s; target <= 1.10), {all_ - none_best:+.2f} s; "
      f"peak RSS {all_rss / 1024:.1f} MiB")
scan, rewrite, check = passes["scan_seconds"], passes["rewrite_seconds"], passes["check_seconds"]
inflate, compare = passes["inflate_seconds"], passes["compare_seconds"]
print(f"    worksheet passes alone ({passes['worksheet_bytes'] / 1e6:.0f} MB): scan {scan:.2f} s; rewrite {rewrite:.2f} s "
      f"for a copy's inflate of {inflate:.2f} s; check {check:.2f} s for a byte comparison of {compare:.2f} s: "
      f"{scan + rewrite - inflate + check - compare:+.2f} s in all")
print(f"    {int(cores)} medium workbooks: --jobs 1 --workers 1 {a1:.2f} s, --jobs {int(cores)} {an:.2f} s, "
      f"speed-up {a1 / an:.2f} of {int(cores)} (efficiency {a1 / an / cores:.0%})")
strings_rss, strings_none_rss = map(float, sys.argv[15:17])
print(f"(e) 4 million shared strings: peak RSS {strings_rss / 1024:.1f} MiB with used-range, "
      f"{strings_none_rss / 1024:.1f} MiB with none  (target < 64 MiB)")
PY

# (cf): the conditional-format shapes, one workbook at a time, used-range alone and all ten.
[ -f "$BOOKS/cf-groups.xlsx" ] || "$PY" "$ROOT/bench/make_cf_workbooks.py" "$BOOKS"
echo "== (cf): conditional formatting shaped to cost the planner most"
for f in cf-groups cf-bare-rules; do
  for r in used-range all; do
    run_bench "$WORK/$f-$r.json" --reductions "$r" --jobs 1 --workers 1 "$BOOKS/$f.xlsx"
    "$PY" - "$WORK/$f-$r.json" "$f" "$r" <<'PY'
import json, sys
line = json.loads(open(sys.argv[1]).read().splitlines()[-1])
print(f"(cf) {sys.argv[2]}, {sys.argv[3]}: {line['seconds']:.2f} s, CPU {line['cpu_seconds']:.2f} s, "
      f"peak RSS {line['peak_rss_kib'] / 1024:.1f} MiB")
PY
  done
done
