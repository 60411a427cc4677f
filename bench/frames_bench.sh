#!/bin/sh
# Series side by side in one run, interleaved round after round (A B A B)
# on the same pinned cores, the load average printed with every round:
#  - a 100-frame 1024^2 16-bit TIFF written by tifffile, read whole by
#    tifffile.imread and by quvo's stack import (importStack, every frame's
#    values in memory, as the workbench opens a stack);
#  - the mean power spectrum of its frames by quvo-tool --mean-power, by
#    numpy with scipy.fft on 8 workers reading the same file, the same sum
#    in a process already started (addFramePowers, what --mean-power runs
#    once quvo-tool is loaded), and the yardstick of 100 forward transforms
#    of 1024^2 (fwdfft);
#  - the next frame of a 2048^2 stack in the workbench, key to painted
#    frame, and the spectrum window that follows it (stack_step_bench).
#
#   bench/frames_bench.sh [BUILD]              (default build/)
#   ROUNDS=5 CORES=0-7 bench/frames_bench.sh   (defaults 5 rounds, cores 0-7)
set -e
build=${1:-build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
/usr/bin/python3 - "$dir" <<'PY'
import sys, numpy as np, tifffile
rng = np.random.default_rng(1)
tifffile.imwrite(sys.argv[1] + "/stack100.tif", rng.integers(0, 65535, (100, 1024, 1024), dtype=np.uint16))
tifffile.imwrite(sys.argv[1] + "/stack2048.tif", rng.integers(0, 65535, (24, 2048, 2048), dtype=np.uint16))
PY
exec /usr/bin/python3 - "$build" "$dir" "${ROUNDS:-5}" "${CORES:-0-7}" <<'PY'
import json, os, statistics, subprocess, sys, tempfile, time
import numpy as np, scipy.fft, tifffile

build, folder, rounds, cores = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
a, _, b = cores.partition("-")
os.sched_setaffinity(0, range(int(a), int(b or a) + 1))  # every job below runs on these cores
stack = folder + "/stack100.tif"
env = dict(os.environ, QUVO_THREADS="8", QUVO_BENCH_STACK=stack, QT_QPA_PLATFORM="offscreen")

def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])

def bench(name):
    # The fastest of two runs of one Google Benchmark, in ms.
    out = subprocess.run([build + "/bench/frames_bench", "--benchmark_filter=" + name, "--benchmark_repetitions=2",
                          "--benchmark_format=json"], env=env, capture_output=True, text=True, check=True).stdout
    runs = [r for r in json.loads(out)["benchmarks"] if r.get("run_type") == "iteration"]
    return min(r["real_time"] for r in runs)

def tifffile_read():
    best = 1e9
    for _ in range(2):
        t = time.perf_counter()
        tifffile.imread(stack)
        best = min(best, time.perf_counter() - t)
    return best * 1000

def numpy_power():
    t = time.perf_counter()
    a = tifffile.imread(stack).astype(np.float32)
    f = scipy.fft.fft2(a, axes=(1, 2), workers=8)
    mean = np.fft.fftshift((f.real ** 2 + f.imag ** 2).mean(axis=0)).astype(np.float32)
    tifffile.imwrite(folder + "/numpy.tif", mean)
    return (time.perf_counter() - t) * 1000

def quvo_power():
    t = time.perf_counter()
    subprocess.run([build + "/tools/quvo-tool", stack, "--threads", "8", "--mean-power", folder + "/quvo.tif"],
                   env=env, check=True)
    return (time.perf_counter() - t) * 1000

jobs = [("tifffile.imread", tifffile_read), ("quvo importStack", lambda: bench("BM_ImportStack")),
        ("numpy + scipy.fft mean power", numpy_power), ("quvo-tool --mean-power", quvo_power),
        ("quvo mean power in the process", lambda: bench("BM_MeanPower")),
        ("100 fwdfft 1024^2", lambda: bench("BM_HundredTransforms"))]
times = {name: [] for name, _ in jobs}
print(f"cores {cores}, 8 threads, {rounds} rounds")
for r in range(rounds):
    before = load()
    for name, job in jobs:
        times[name].append(job())
    print(f"round {r + 1}: load {before} -> {load()}: " + ", ".join(f"{n} {t[-1]:.0f}" for n, t in times.items()))

def row(name):
    t = times[name]
    return min(t), statistics.median(t)

print("\n| job | fastest | median |\n|---|---|---|")
for name, _ in jobs:
    best, median = row(name)
    print(f"| {name} | {best:.1f} ms | {median:.1f} ms |")
for quvo, peer in [("quvo importStack", "tifffile.imread"), ("quvo-tool --mean-power", "numpy + scipy.fft mean power"),
                   ("quvo-tool --mean-power", "100 fwdfft 1024^2"),
                   ("quvo mean power in the process", "100 fwdfft 1024^2")]:
    print(f"{quvo} / {peer}: fastest {row(quvo)[0] / row(peer)[0]:.2f}, median {row(quvo)[1] / row(peer)[1]:.2f}")
print(f"\nthe next frame at 2048^2 (load {load()}):")
sys.stdout.flush()
subprocess.run([build + "/bench/stack_step_bench", folder + "/stack2048.tif", "20"], env=env, check=True,
               stderr=subprocess.DEVNULL)
PY
