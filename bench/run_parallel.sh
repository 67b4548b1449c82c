#!/bin/sh
# Measures the deflate of one workbook on many cores and the per-member cost of a batch:
#   (p1) the big workbook (one worksheet of 421 MB) with --workers 1 and --workers nproc:
#        wall time (target: nproc workers within 0.30 of one), peak resident memory with
#        nproc workers (target under 32 MiB), and the compressed size of its members against
#        bare single-stream level-9 deflate of the same members (deflate-baseline; target
#        within 0.2 %);
#   (p2) nproc medium workbooks, --jobs nproc --workers nproc, against the same with the
#        corvane-bench of an earlier build (BASE_BENCH, when set): target no slower;
#   (p3) 1,000 small workbooks (make_small_workbooks.py), one thread, against the bare
#        deflate of the same members (target within 1.15), and --jobs nproc against the bare
#        deflate in nproc processes at once.
# Each engine run is made twice and the faster counts: the machine may be shared.
#
# Usage: bench/run_parallel.sh [BUILD_DIR] [WORK_DIR]
# Uses the workbooks of run_benchmarks.sh in WORK_DIR/workbooks (made when missing) and
# makes the small ones in WORK_DIR/small. Output goes to OUT_DIR (default WORK_DIR/out),
# which may be put on a memory file system to leave the disk's flushing out.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
WORK=${2:-/tmp/corvane-bench}
OUT=${OUT_DIR:-$WORK/out}
PY=/usr/bin/python3
BENCH=$BUILD/bench/corvane-bench
BASELINE=$BUILD/bench/deflate-baseline
CORES=$(nproc)
BOOKS=$WORK/workbooks
SMALL=$WORK/small

mkdir -p "$BOOKS"
[ -f "$BOOKS/big.xlsx" ] || "$PY" "$ROOT/bench/make_large_workbooks.py" "$BOOKS" big
[ -f "$BOOKS/medium$((CORES - 1)).xlsx" ] || "$PY" "$ROOT/bench/make_large_workbooks.py" "$BOOKS" medium "$CORES"
[ -f "$SMALL/small0999.xlsx" ] || "$PY" "$ROOT/bench/make_small_workbooks.py" "$SMALL" 1000
MEDIUM=$(n=0; while [ "$n" -lt "$CORES" ]; do printf '%s ' "$BOOKS/medium$n.xlsx"; n=$((n + 1)); done)

field() { "$PY" -c 'import json,sys; print(json.loads(open(sys.argv[1]).read().splitlines()[-1])[sys.argv[2]])' "$1" "$2"; }
load() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }

# Runs a corvane-bench twice into a fresh output folder and keeps the faster run's lines in
# the named file; the last copy's members' compressed size goes to FILE.members.
best_of_two() {
  result=$1; bench=$2; shift 2
  for round in 1 2; do
    rm -rf "$OUT"
    "$bench" --out "$OUT" "$@" > "$result.$round"
    if [ "$round" = 1 ] || "$PY" -c 'import json,sys; a,b=(json.loads(open(f).read().splitlines()[-1])["seconds"] for f in sys.argv[1:]); sys.exit(0 if b < a else 1)' "$result.1" "$result.2"; then
      cp "$result.$round" "$result"
    fi
    "$PY" -c 'import zipfile,sys,pathlib; print(sum(i.compress_size for p in pathlib.Path(sys.argv[1]).glob("*.xlsx") for i in zipfile.ZipFile(p).infolist()))' "$OUT" > "$result.members"
  done
  rm -rf "$OUT"
  tail -n 1 "$result"
}

echo "== (p1) big workbook, --workers 1 and --workers $CORES"; load
"$BASELINE" "$BOOKS/big.xlsx" > "$WORK/p-baseline.json"
cat "$WORK/p-baseline.json"
best_of_two "$WORK/p-big-1.json" "$BENCH" --reductions none --jobs 1 --workers 1 "$BOOKS/big.xlsx"
best_of_two "$WORK/p-big-n.json" "$BENCH" --reductions none --jobs 1 --workers "$CORES" "$BOOKS/big.xlsx"
load

echo "== (p2) $CORES medium workbooks, --jobs $CORES"; load
# shellcheck disable=SC2086
best_of_two "$WORK/p-medium.json" "$BENCH" --reductions none --jobs "$CORES" --workers "$CORES" $MEDIUM
if [ -n "${BASE_BENCH:-}" ]; then
  # shellcheck disable=SC2086
  best_of_two "$WORK/p-medium-base.json" "$BASE_BENCH" --reductions none --jobs "$CORES" $MEDIUM
fi
load

echo "== (p3) 1,000 small workbooks"; load
"$BASELINE" "$SMALL"/*.xlsx > "$WORK/p-small-baseline.json"
best_of_two "$WORK/p-small-1.json" "$BENCH" --reductions none --jobs 1 --workers 1 "$SMALL"/*.xlsx
best_of_two "$WORK/p-small-n.json" "$BENCH" --reductions none --jobs "$CORES" --workers "$CORES" "$SMALL"/*.xlsx
# The bare deflate in CORES processes at once, each over its share of the files.
start=$(date +%s.%N)
i=0
while [ "$i" -lt "$CORES" ]; do
  # shellcheck disable=SC2046
  "$BASELINE" $(ls "$SMALL"/*.xlsx | awk -v n="$CORES" -v i="$i" 'NR % n == i') > /dev/null &
  i=$((i + 1))
done
wait
small_bare_n=$(echo "$(date +%s.%N) $start" | awk '{print $1 - $2}')
load

"$PY" - "$WORK" "$CORES" "$small_bare_n" <<'PY'
import json, sys, os
work, cores, small_bare_n = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
last = lambda name: json.loads(open(os.path.join(work, name)).read().splitlines()[-1])
members = lambda name: int(open(os.path.join(work, name + ".members")).read())
base = last("p-baseline.json")
one, many = last("p-big-1.json"), last("p-big-n.json")
print("== results")
print(f"(p1) big workbook: --workers 1 {one['seconds']:.2f} s, --workers {cores} {many['seconds']:.2f} s "
      f"= {many['seconds'] / one['seconds']:.3f} of one (target <= 0.30); peak RSS {many['peak_rss_kib'] / 1024:.1f} MiB "
      f"with {cores} workers, {one['peak_rss_kib'] / 1024:.1f} MiB with one (target < 32 MiB)")
size = members("p-big-n.json")
print(f"     members compressed {size:,} bytes against bare single-stream deflate-9 {base['deflated_bytes']:,}: "
      f"{(size / base['deflated_bytes'] - 1) * 100:+.3f} % (target within 0.2 %)")
medium = last("p-medium.json")
line = f"(p2) {cores} medium workbooks, --jobs {cores}: {medium['seconds']:.2f} s"
if os.path.exists(os.path.join(work, "p-medium-base.json")):
    b = last("p-medium-base.json")
    line += f" against {b['seconds']:.2f} s before = {medium['seconds'] / b['seconds']:.3f} (target <= 1)"
print(line)
bare = [json.loads(l) for l in open(os.path.join(work, "p-small-baseline.json"))]
bare_deflate = sum(j["deflate_seconds"] for j in bare)
s1, sn = last("p-small-1.json"), last("p-small-n.json")
print(f"(p3) 1,000 small workbooks, one thread: {s1['seconds']:.2f} s (CPU {s1['cpu_seconds']:.2f} s) against bare deflate "
      f"{bare_deflate:.2f} s = {s1['seconds'] / bare_deflate:.2f} (CPU {s1['cpu_seconds'] / bare_deflate:.2f}; target <= 1.15)")
print(f"     --jobs {cores}: {sn['seconds']:.2f} s (CPU {sn['cpu_seconds']:.2f} s) against the bare inflate and deflate in "
      f"{cores} processes {small_bare_n:.2f} s = {sn['seconds'] / small_bare_n:.2f}")
PY
