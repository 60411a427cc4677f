// What the workbench's command machinery costs a command, and how soon a
// stop is seen.
//
// The same operation run plainly (as quvo-tool runs it), under a cancellable
// scope (as the workbench's command runner runs it, its work handed out in
// smaller pieces and a stop flag polled at each), and under the cancellable
// scope with its progress told (the runner's per-cent bar), side by side,
// interleaved in one run; process_cpu_ms is the CPU time of every thread:
//
//   taskset -c 0-7 build/bench/cancel_bench --benchmark_repetitions=20
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//   (one line)
//
// The ratio of the "Told" median to the "Cancellable" median is the price of
// the progress; of "Cancellable" to "Plain" the price of Cancel.
//
//   build/bench/cancel_bench --stop-latency [runs]
//
// starts each operation on a thread of its own as the runner does, stops it
// after a random time, and prints the time from the stop to the thread gone
// with everything it had made freed, over the runs (20 unless given).

#include "bench_image.h"
#include "vbfns1.h"
#include "worker_pool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Mode { plain, cancellable, told };

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

template <VBfns (VBfns::*Op)() const, Mode M>
void BM_command(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const VBfns& src = sourceImage(n);
    std::atomic<bool> stop{false};
    workers::Progress progress;
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        if (M == Mode::plain) {
            VBfns r = (src.*Op)();
            benchmark::DoNotOptimize(r.getvbx());
        } else {
            const workers::CancelScope scope(&stop);
            const workers::ProgressScope told(M == Mode::told ? &progress : nullptr);
            VBfns r = (src.*Op)();
            benchmark::DoNotOptimize(r.getvbx());
        }
        cpu += processCpuSeconds() - before;
        progress.reset();
    }
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
}

#define QUVO_COMMAND_BENCH(op, name, ...)                                                                          \
    BENCHMARK(BM_command<&VBfns::op, Mode::plain>)->Name(name "/Plain")->__VA_ARGS__;                             \
    BENCHMARK(BM_command<&VBfns::op, Mode::cancellable>)->Name(name "/Cancellable")->__VA_ARGS__;                 \
    BENCHMARK(BM_command<&VBfns::op, Mode::told>)->Name(name "/Told")->__VA_ARGS__

QUVO_COMMAND_BENCH(rice4, "Color1", Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime());
QUVO_COMMAND_BENCH(fft, "FFT", Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime());
QUVO_COMMAND_BENCH(smooth3x3, "Smooth", Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime());
QUVO_COMMAND_BENCH(rice6, "Cohere2", Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime());

struct Stoppable {
    const char* name;
    VBfns (VBfns::*op)() const;
    int side;
};

// Each run: the operation starts on a thread with a cancellable, progress
// telling scope; after a random part of its usual time the flag is set; the
// time until the thread has thrown, freed what it made and ended is taken.
void stopLatency(int runs) {
    const Stoppable ops[] = {{"Color1", &VBfns::rice4, 8192}, {"Cohere2", &VBfns::rice6, 8192},
                             {"FFT", &VBfns::fft, 8192},      {"3x3 smooth", &VBfns::smooth3x3, 8192}};
    std::mt19937 gen(7);
    std::printf("| operation | runs | stop to gone: median | max | stopped before its end |\n|---|---|---|---|---|\n");
    for (const Stoppable& s : ops) {
        const VBfns& src = sourceImage(s.side);
        // How long it takes undisturbed, to stop it somewhere inside.
        const auto t0 = std::chrono::steady_clock::now();
        { VBfns r = (src.*s.op)(); }
        const double whole = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::uniform_real_distribution<double> when(0.05 * whole, 0.9 * whole);
        std::vector<double> waits;
        int stopped = 0;
        for (int k = 0; k < runs; ++k) {
            std::atomic<bool> stop{false};
            std::atomic<bool> cancelled{false};
            std::thread worker([&] {
                workers::Progress progress;
                const workers::CancelScope scope(&stop);
                const workers::ProgressScope told(&progress);
                try {
                    VBfns r = (src.*s.op)();
                    benchmark::DoNotOptimize(r.getvbx());
                    if (stop)
                        throw workers::Cancelled();
                } catch (const workers::Cancelled&) {
                    cancelled = true;
                }
            });
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(when(gen)));
            const auto asked = std::chrono::steady_clock::now();
            stop = true;
            worker.join();
            waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
            stopped += cancelled ? 1 : 0;
        }
        std::vector<double> sorted = waits;
        std::sort(sorted.begin(), sorted.end());
        std::printf("| %s %d² (%.0f ms whole) | %d | %.1f ms | %.1f ms | %d |\n", s.name, s.side, whole, runs,
                    sorted[sorted.size() / 2], sorted.back(), stopped);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--stop-latency") == 0) {
        stopLatency(argc >= 3 ? std::max(1, std::atoi(argv[2])) : 20);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
