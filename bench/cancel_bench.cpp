// What the workbench's command machinery costs a command: the same operation
// run plainly (as quvo-tool runs it) and under a cancellable scope (as the
// workbench's command runner runs it, its work handed out in smaller pieces
// and a stop flag polled at each), side by side, interleaved in one run.
//
//   build/bench/cancel_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The ratio of the "Cancellable" median to the "Plain" median is the price.

#include "bench_image.h"
#include "vbfns1.h"
#include "worker_pool.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

template <VBfns (VBfns::*Op)() const, bool Cancellable>
void BM_command(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const VBfns& src = sourceImage(n);
    std::atomic<bool> stop{false};
    for (auto _ : state) {
        if (Cancellable) {
            const workers::CancelScope scope(&stop);
            VBfns r = (src.*Op)();
            benchmark::DoNotOptimize(r.getvbx());
        } else {
            VBfns r = (src.*Op)();
            benchmark::DoNotOptimize(r.getvbx());
        }
    }
}

}  // namespace

BENCHMARK(BM_command<&VBfns::rice4, false>)->Name("Color1/Plain")->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_command<&VBfns::rice4, true>)->Name("Color1/Cancellable")->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_command<&VBfns::fft, false>)->Name("FFT/Plain")->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_command<&VBfns::fft, true>)->Name("FFT/Cancellable")->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_command<&VBfns::smooth3x3, false>)->Name("Smooth/Plain")->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_command<&VBfns::smooth3x3, true>)->Name("Smooth/Cancellable")->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
