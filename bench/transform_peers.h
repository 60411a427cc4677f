// The transforms that the analysis operations are measured against, of the
// complex plane of image(n), and the sizes and statistics those runs share.
#pragma once

#include "fcarray.h"
#include "vbfns1.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// One fwdfft.
template <const VBfns& (*image)(int)>
void fwdfftPeer(benchmark::State& state) {
    const FCarray& a = image(static_cast<int>(state.range(0))).complexplane();
    for (auto _ : state) {
        FCarray f = a.fwdfft();
        benchmark::DoNotOptimize(f.data());
    }
}

// One fwdfft and one invfft.
template <const VBfns& (*image)(int)>
void fwdfftInvfftPeer(benchmark::State& state) {
    const FCarray& a = image(static_cast<int>(state.range(0))).complexplane();
    for (auto _ : state) {
        FCarray f = a.fwdfft();
        FCarray b = f.invfft();
        benchmark::DoNotOptimize(b.data());
    }
}

inline double fastestRepetition(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// 1024² and 4096² in milliseconds, with the fastest repetition as "min".
inline void squareSizes(benchmark::internal::Benchmark* b) {
    b->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastestRepetition);
}
