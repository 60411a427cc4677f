#!/bin/bash
# Runs two or more builds of one benchmark program in turn, round after
# round, and prints each benchmark's fastest repetition (ms) per build:
# on a shared machine, builds measured one after the other would each see
# a different moment.
#
#   bench/interleaved.sh THREADS ROUNDS FILTER BINARY...
#   bench/interleaved.sh 1 2 '.*' old/build/bench/line_bench build/bench/line_bench
set -euo pipefail
if [ $# -lt 4 ]; then
    sed -n '2,8p' "$0" >&2
    exit 2
fi
threads=$1 rounds=$2 filter=$3
shift 3
out=$(mktemp)
trap 'rm -f "$out" "$out.csv"' EXIT
for _ in $(seq "$rounds"); do
    for bin in "$@"; do
        QUVO_THREADS=$threads "$bin" --benchmark_filter="$filter" --benchmark_repetitions=3 \
            --benchmark_out="$out.csv" --benchmark_out_format=csv >/dev/null 2>&1
        grep '^"' "$out.csv" | grep -v '_mean"\|_median"\|_stddev"\|_cv"' | sed "s|^|$bin,|" >>"$out"
    done
done
python3 - "$out" "$@" <<'PY'
import csv, sys
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
bins = sys.argv[2:]
best, names = {}, []
with open(sys.argv[1]) as f:
    for row in csv.reader(f):
        b, name, real, unit = row[0], row[1], float(row[3]), row[5]
        if name not in names:
            names.append(name)
        t = real * scale[unit]
        best[name, b] = min(best.get((name, b), t), t)
width = max(len(n) for n in names)
print(f"{'benchmark':<{width}}" + "".join(f"  {i + 1:>10}" for i in range(len(bins))))
for n in names:
    print(f"{n:<{width}}" + "".join(f"  {best.get((n, b), float('nan')):10.2f}" for b in bins))
for i, b in enumerate(bins):
    print(f"{i + 1}: {b}")
PY
