#!/bin/sh
# Runs one of the Google Benchmark programs, whose benchmarks set quvo and
# its peer side by side, pinned to CORES with THREADS workers, their
# repetitions interleaved at random (quvo, peer, peer, quvo, ...), with the
# commit and the load average before and after.
#
#   bench/pinned.sh CORES THREADS REPETITIONS PROGRAM [ARGS...]
#   bench/pinned.sh 0-7 8 5 build/bench/export_bench
set -eu
if [ $# -lt 4 ]; then
    sed -n '2,8p' "$0" >&2
    exit 2
fi
cores=$1 threads=$2 reps=$3 program=$4
shift 4
echo "commit $(git rev-parse --short HEAD 2>/dev/null || echo '?'), cores $cores, $threads threads, load average $(cut -d' ' -f1-3 /proc/loadavg)"
QUVO_THREADS=$threads taskset -c "$cores" "$program" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@"
echo "load average after $(cut -d' ' -f1-3 /proc/loadavg)"
