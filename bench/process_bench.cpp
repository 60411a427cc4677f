// Cost per pixel of the derived-image operations on square images of 256,
// 1024, 4096 and 8192 pixels a side, and the bare 2-D transform they build on.
//
//   build/bench/process_bench --benchmark_counters_tabular=true
//   QUVO_THREADS=1 build/bench/process_bench --benchmark_filter='/(1024|4096|8192)$'
//
// The "per_px" column is the time per pixel; for the coherence filters
// "per_px_win" divides it further by the window's element count.

#include "fcarray.h"
#include "fourt.h"
#include "bench_image.h"
#include "split_scratch.h"
#include "vbfns1.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

void perPixel(benchmark::State& state, int n, int window = 0) {
    const double pixels = static_cast<double>(n) * n;
    state.counters["per_px"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (window > 0)
        state.counters["per_px_win"] = benchmark::Counter(
            pixels * window, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <VBfns (VBfns::*Op)() const, int Window = 0>
void BM_operation(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const VBfns& src = sourceImage(n);
    for (auto _ : state) {
        VBfns r = (src.*Op)();
        benchmark::DoNotOptimize(r.realplane().data());
    }
    perPixel(state, n, Window);
}

// ifft is measured on a spectrum, as the IFT command runs it.
void BM_ifft(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const VBfns spectrum = sourceImage(n).fft();
    for (auto _ : state) {
        VBfns r = spectrum.ifft();
        benchmark::DoNotOptimize(r.realplane().data());
    }
    perPixel(state, n);
}

// The yardsticks for fft(): the array transform, and fourt alone on
// separate real and imaginary planes.
void BM_fwdfft_array(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const FCarray& plane = sourceImage(n).complexplane();
    for (auto _ : state) {
        FCarray r = plane.fwdfft();
        benchmark::DoNotOptimize(r.data());
    }
    perPixel(state, n);
}

void BM_fourt_bare(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::size_t count = static_cast<std::size_t>(n) * n;
    const Farray& real = sourceImage(n).realplane();
    // The split planes that FCarray's transforms lend fourt, huge pages and all.
    const workers::SplitScratch planes(count);
    float* re = planes.re();
    float* im = planes.im();
    std::copy(real.data(), real.data() + count, re);
    std::fill(im, im + count, 0.0f);
    std::vector<float> work_re(static_cast<std::size_t>(n)), work_im(static_cast<std::size_t>(n));
    const int dims[2] = {n, n};
    const int ndims = 2, dir = 1, form = 1;
    for (auto _ : state) {
        fourt(re, im, dims, &ndims, &dir, &form, work_re.data(), work_im.data());
        benchmark::DoNotOptimize(re);
        benchmark::ClobberMemory();
    }
    perPixel(state, n);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(256)->Arg(1024)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_fourt_bare)->Apply(sizes);
BENCHMARK(BM_fwdfft_array)->Apply(sizes);
BENCHMARK(BM_operation<&VBfns::fft>)->Name("BM_fft")->Apply(sizes);
BENCHMARK(BM_ifft)->Apply(sizes);
BENCHMARK(BM_operation<&VBfns::rice1, 9>)->Name("BM_rice1")->Apply(sizes);
BENCHMARK(BM_operation<&VBfns::rice2, 9>)->Name("BM_rice2")->Apply(sizes);
BENCHMARK(BM_operation<&VBfns::rice3, 25>)->Name("BM_rice3")->Apply(sizes);
BENCHMARK(BM_operation<&VBfns::rice4, 49>)->Name("BM_rice4")->Apply(sizes);
BENCHMARK(BM_operation<&VBfns::rice5, 25>)->Name("BM_rice5")->Apply(sizes);
BENCHMARK(BM_operation<&VBfns::rice6, 81>)->Name("BM_rice6")->Apply(sizes);
BENCHMARK(BM_operation<&VBfns::smooth3x3>)->Name("BM_smooth3x3")->Apply(sizes);

BENCHMARK_MAIN();
