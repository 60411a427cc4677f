#!/bin/sh
# Series side by side in one run: a 100-frame 1024^2 16-bit TIFF written by
# tifffile, read whole by tifffile.imread and by quvo's stack import; the
# mean power spectrum of its frames by quvo-tool --mean-power, by numpy with
# scipy.fft on 8 workers reading the same file, and the yardstick of 100
# forward transforms.
#
#   bench/frames_bench.sh [BUILD]
set -e
build=${1:-build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
stack=$dir/stack100.tif
/usr/bin/python3 - "$stack" <<'PY'
import sys, numpy as np, tifffile
rng = np.random.default_rng(1)
tifffile.imwrite(sys.argv[1], rng.integers(0, 65535, (100, 1024, 1024), dtype=np.uint16))
PY
echo "== tifffile.imread (fastest of 3)"
/usr/bin/python3 - "$stack" <<'PY'
import sys, time, tifffile
best = 1e9
for _ in range(3):
    t = time.perf_counter(); a = tifffile.imread(sys.argv[1]); best = min(best, time.perf_counter() - t)
print(f"tifffile.imread {best * 1000:.0f} ms")
PY
echo "== numpy + scipy.fft, 8 workers, reading the file (fastest of 3)"
/usr/bin/python3 - "$stack" "$dir/numpy.tif" <<'PY'
import sys, time, numpy as np, scipy.fft, tifffile
best = 1e9
for _ in range(3):
    t = time.perf_counter()
    a = tifffile.imread(sys.argv[1]).astype(np.float32)
    f = scipy.fft.fft2(a, axes=(1, 2), workers=8)
    mean = np.fft.fftshift((f.real ** 2 + f.imag ** 2).mean(axis=0)).astype(np.float32)
    tifffile.imwrite(sys.argv[2], mean)
    best = min(best, time.perf_counter() - t)
print(f"numpy mean power {best * 1000:.0f} ms")
PY
echo "== quvo-tool --mean-power, 8 threads (fastest of 3)"
best=
for i in 1 2 3; do
    t0=$(date +%s%N)
    "$build/tools/quvo-tool" "$stack" --threads 8 --mean-power "$dir/quvo.tif"
    t=$(( ($(date +%s%N) - t0) / 1000000 ))
    [ -z "$best" ] || [ "$t" -lt "$best" ] && best=$t
done
echo "quvo-tool --mean-power $best ms"
echo "== quvo's stack import, the next frame, 100 transforms (1 thread and 8)"
QUVO_BENCH_STACK=$stack QUVO_THREADS=8 "$build/bench/frames_bench"
QUVO_THREADS=1 "$build/bench/frames_bench" --benchmark_filter=HundredTransforms
QUVO_THREADS=8 "$build/bench/frames_bench" --benchmark_filter=HundredTransforms
