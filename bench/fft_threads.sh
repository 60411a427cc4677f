#!/bin/bash
# The 2-D forward transform on several threads against FFTW's on as many:
# FCarray::fwdfft (the array's elements in, a new array out) and the bare
# engine (fourt, in place on split planes) beside FFTW's in-place
# single-precision complex transform of the same size (planned once with
# FFTW_MEASURE, outside the timing). One fft_bench run pinned to the given
# cores, every contender with one thread per core, the repetitions of all of
# them interleaved at random; the table gives each one's median and fastest
# repetition and the ratios to FFTW's, with the load average before and after.
#
#   bench/fft_threads.sh [BUILD] [REPETITIONS] [CORES] [SIZES]
#   bench/fft_threads.sh build 15 0-7 '2048x2048|4096x4096|8192x8192|3000x2000'
set -euo pipefail
build=${1:-build}
reps=${2:-15}
cores=${3:-0-7}
sizes=${4:-2048x2048|4096x4096|8192x8192|3000x2000}
threads=$(taskset -c "$cores" nproc)
csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
echo "cores $cores, $threads threads, $reps repetitions; before: $(uptime)"
QUVO_THREADS=$threads taskset -c "$cores" "$build/bench/fft_bench" \
    --benchmark_filter="^(fftw|fourt|fwdfft)/($sizes)\$" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$csv" --benchmark_out_format=csv >/dev/null
echo "after: $(uptime)"
/usr/bin/python3 - "$csv" <<'PY'
import csv, statistics, sys
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
times, sizes = {}, []
with open(sys.argv[1]) as f:
    # one row per repetition; the aggregates (fftw/4096x4096_median, ...) are left out
    rows = [r for r in csv.reader(f) if r and r[0].count("/") == 1 and "_" not in r[0]]
for r in rows:
    kind, size = r[0].split("/")
    if size not in sizes:
        sizes.append(size)
    times.setdefault((kind, size), []).append(float(r[2]) * scale[r[4]])
print(f"{'size':<10} {'FFTW med':>9} {'fast':>8} {'fourt med':>9} {'ratio':>6} "
      f"{'fwdfft med':>10} {'fast':>8} {'ratio med':>9} {'fast':>6}")
sizes.sort(key=lambda s: int(s.split("x")[0]) * int(s.split("x")[1]))
for s in sizes:
    f, e, w = (times.get((k, s), [float("nan")]) for k in ("fftw", "fourt", "fwdfft"))
    fm, em, wm = statistics.median(f), statistics.median(e), statistics.median(w)
    print(f"{s:<10} {fm:9.2f} {min(f):8.2f} {em:9.2f} {em / fm:6.2f} "
          f"{wm:10.2f} {min(w):8.2f} {wm / fm:9.2f} {min(w) / min(f):6.2f}")
PY
