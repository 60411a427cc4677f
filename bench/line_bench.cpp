// Transforms of single lines (1 x N and N x 1) against square planes of the
// same element count, through FCarray::fwdfft as the commands call it:
//
//   build/bench/line_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// "per_el" is the time per element; a line should cost about what the
// square of the same count costs.

#include "fcarray.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace {

// A reproducible signal with structure at every scale.
FCarray signal(int x, int y) {
    return FCarray::generated(x, y, [](std::size_t k) {
        std::uint32_t h = static_cast<std::uint32_t>(k) * 2654435761u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return FComplex(static_cast<float>(h & 0xffff) / 65536.0f, 0.0f);
    });
}

void BM_fwdfft_shape(benchmark::State& state) {
    const int x = static_cast<int>(state.range(0));
    const int y = static_cast<int>(state.range(1));
    const FCarray a = signal(x, y);
    for (auto _ : state) {
        FCarray r = a.fwdfft();
        benchmark::DoNotOptimize(r.data());
    }
    state.counters["per_el"] = benchmark::Counter(static_cast<double>(x) * y,
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

}  // namespace

// x by y: 1 x N is one row of the picture (x = 1), N x 1 one column.
BENCHMARK(BM_fwdfft_shape)
    ->Args({1024, 1024})->Args({1, 1 << 20})->Args({1 << 20, 1})
    ->Args({4096, 4096})->Args({1, 1 << 24})->Args({1 << 24, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
