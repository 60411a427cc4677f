#!/usr/bin/env bash
# The Slurm collector's merge: TASKS task tables of ROWS rows each (the rows
# of --stats, one a file), merged by tools/quvo-slurm-collect into one table,
# beside plain cat of the same parts (the floor of any merge). Fastest of
# ROUNDS runs each.
#
#   bench/collector_merge.sh [TASKS] [ROWS] [ROUNDS]     (default 1000 1000 3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tasks=${1:-1000}
rows=${2:-1000}
rounds=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
job=$work/out/quvo-job-bench
mkdir -p "$job/chunks" "$job/done" "$job/failed" "$job/tables"
echo "$tasks" >"$job/tasks"
echo "$work/out" >"$job/outdir"
echo "stats.csv" >"$job/tables.txt"
awk -v tasks="$tasks" -v rows="$rows" -v job="$job" 'BEGIN {
    for (t = 0; t < tasks; t++) {
        dir = job "/tables/" t; system("mkdir -p " dir)
        table = dir "/stats.csv"; chunk = job "/chunks/" t ".txt"; done = job "/done/" t ".txt"
        print "input,count,mean,sd,min,max,sum,non_finite" > table
        for (r = 0; r < rows; r++) {
            name = sprintf("/data/photos/run%04d/img%07d.png", t, t * rows + r)
            printf "%s,262144,127.512345,36.7812345,0,255,33427051,0\n", name > table
            print name > chunk; print name > done
        }
        close(table); close(chunk); close(done)
    }
}'
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
best() { sort -n | head -n 1; }
collect=() plain=()
for ((r = 0; r < rounds; r++)); do
    collect+=("$(seconds "$here/../tools/quvo-slurm-collect" "$job")")
    plain+=("$(seconds sh -c "cat '$job'/tables/*/stats.csv > '$work/cat.csv'")")
done
lines=$(wc -l <"$work/out/stats.csv")
[ "$lines" -eq $((tasks * rows + 1)) ] || { echo "merged table has $lines lines" >&2; exit 1; }
echo "tables=$tasks rows=$rows merged_lines=$lines"
echo "collector_s=$(printf '%s\n' "${collect[@]}" | best) cat_s=$(printf '%s\n' "${plain[@]}" | best)"
