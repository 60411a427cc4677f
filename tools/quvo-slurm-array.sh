#!/usr/bin/env bash
# A Slurm job array that spreads a folder of images over a cluster's nodes:
# task i runs quvo-tool once, on the i-th file (sorted by name) of IN_DIR,
# and writes OUT_DIR/<name>.bmp (or .img, see QUVO_OUT_EXT).
#
#   n=$(find IN_DIR -maxdepth 1 -type f \( -name '*.bmp' -o -name '*.img' \) | wc -l)
#   sbatch --array=0-$((n - 1))%200 tools/quvo-slurm-array.sh IN_DIR OUT_DIR fft
#
# Everything after OUT_DIR is passed to quvo-tool as its operations, e.g.
# "cohere1 smooth3x3". QUVO_TOOL names the program (default: quvo-tool on
# PATH); each task uses the cores Slurm gives it (--cpus-per-task).
#SBATCH --job-name=quvo
#SBATCH --cpus-per-task=1
#SBATCH --output=quvo-%A_%a.out
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: sbatch --array=0-N tools/quvo-slurm-array.sh IN_DIR OUT_DIR [OPERATION ...]" >&2
    exit 2
fi
in_dir=$1
out_dir=$2
shift 2
tool=${QUVO_TOOL:-quvo-tool}
ext=${QUVO_OUT_EXT:-bmp}
case $ext in bmp | img) ;; *) echo "quvo-slurm-array: QUVO_OUT_EXT must be bmp or img" >&2; exit 2 ;; esac
task=${SLURM_ARRAY_TASK_ID:?run this script as a Slurm job array (sbatch --array=...)}

mapfile -d '' files < <(find "$in_dir" -maxdepth 1 -type f \( -name '*.bmp' -o -name '*.img' \) -print0 | sort -z)
if [ "$task" -ge "${#files[@]}" ]; then
    echo "quvo-slurm-array: task $task has no file (${#files[@]} in $in_dir)"
    exit 0
fi
input=${files[$task]}
name=$(basename "$input")
mkdir -p "$out_dir"
export QUVO_THREADS=${SLURM_CPUS_PER_TASK:-1}
exec "$tool" "$input" "$@" -o "$out_dir/${name%.*}.$ext"
