// The analysis operations against the transforms they are built on, in one
// run: gauss:S and bandpass:S1,S2 against one fwdfft plus one invfft, the
// radial profile against one fwdfft, on square images; the spectrum edits
// too: notch:U,V,R and mask:FILE (the masked inverse) against one fwdfft plus
// one invfft, --peaks against one fwdfft.
//
//   build/bench/analysis_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The "min" rows are the fastest repetition: the machine is shared.

#include "analysis.h"
#include "display_maps.h"
#include "spectrum_edit.h"
#include "bench_image.h"
#include "block_cache.h"
#include "fcarray.h"
#include "split_scratch.h"
#include "vbfns1.h"
#include "transform_peers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {


void BM_gauss(benchmark::State& state) {
    const VBfns& src = sourceImage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        VBfns r = quvo::gaussSmooth(src, 2.5);
        benchmark::DoNotOptimize(r.realplane().data());
    }
}

void BM_bandpass(benchmark::State& state) {
    const VBfns& src = sourceImage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        VBfns r = quvo::bandPass(src, 1.5, 6.0);
        benchmark::DoNotOptimize(r.realplane().data());
    }
}

void BM_radial(benchmark::State& state) {
    const VBfns& src = sourceImage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        quvo::RadialProfile p = quvo::radialProfile(src);
        benchmark::DoNotOptimize(p.power.data());
    }
}

void BM_notch(benchmark::State& state) {
    const VBfns& src = sourceImage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        VBfns r = quvo::notchFilter(src, 40.5, -17.25, 6);
        benchmark::DoNotOptimize(r.realplane().data());
    }
}

// mask:FILE with the mask already read: every weight is applied.
void BM_mask(benchmark::State& state) {
    const VBfns& src = sourceImage(static_cast<int>(state.range(0)));
    const quvo::SpectrumMask mask =
        quvo::buildMask(src.getvbx(), src.getvby(),
                        {quvo::circleShape(0, 0, src.getvbx() / 4.0, quvo::MaskAction::pass),
                         quvo::circleShape(30, 12, 5, quvo::MaskAction::stop)},
                        3.0);
    for (auto _ : state) {
        VBfns r = quvo::maskedInverse(src, mask);
        benchmark::DoNotOptimize(r.realplane().data());
    }
}

// The same two with nothing kept from the iteration before: every plane is
// faulted in anew, as on the first command of a session or in quvo-tool.
void forgetKeptBlocks(benchmark::State& state) {
    state.PauseTiming();
    workers::releaseSplitScratch();
    workers::releaseKeptBlock();
    state.ResumeTiming();
}

void BM_fwdfft_invfft_fresh(benchmark::State& state) {
    const FCarray& a = sourceImage(static_cast<int>(state.range(0))).complexplane();
    for (auto _ : state) {
        forgetKeptBlocks(state);
        FCarray f = a.fwdfft();
        FCarray b = f.invfft();
        benchmark::DoNotOptimize(b.data());
        state.PauseTiming();
        f = FCarray();
        b = FCarray();
        state.ResumeTiming();
    }
}

void BM_notch_fresh(benchmark::State& state) {
    const VBfns& src = sourceImage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        forgetKeptBlocks(state);
        VBfns r = quvo::notchFilter(src, 40.5, -17.25, 6);
        benchmark::DoNotOptimize(r.realplane().data());
        state.PauseTiming();
        r = VBfns();
        state.ResumeTiming();
    }
}

void BM_peaks(benchmark::State& state) {
    const VBfns& src = sourceImage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<quvo::SpectrumPeak> peaks = quvo::findPeaks(src, 10);
        benchmark::DoNotOptimize(peaks.data());
    }
}

// What the Display Range dialog works out as it opens, on a spectrum's real
// plane: the full and the Auto range, the histogram's span and its 128 bins.
void BM_display_range(benchmark::State& state) {
    static std::map<int, VBfns> spectra;
    const int n = static_cast<int>(state.range(0));
    auto it = spectra.find(n);
    if (it == spectra.end())
        it = spectra.emplace(n, sourceImage(n).fft()).first;
    const Farray& values = it->second.realplane();
    for (auto _ : state) {
        const auto full = quvo::fullRange(values);
        const auto automatic = quvo::autoRange(values);
        const quvo::DisplayRange span = quvo::histogramSpan(*automatic, *full, std::nullopt);
        const quvo::ValueHistogram h = quvo::valueHistogram(values, 128, span);
        benchmark::DoNotOptimize(full);
        benchmark::DoNotOptimize(h.counts.data());
    }
}

// Its peer: the percentiles as the dialog found them before, on one thread,
// by ranking a copy of every finite value as doubles, twice (the Auto range
// and the span's).
double sortedPercentile(std::vector<double>& v, double q) {
    const double at = q / 100.0 * static_cast<double>(v.size() - 1);
    const auto i = static_cast<std::size_t>(std::floor(at));
    const double gamma = at - std::floor(at);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
    const double a = v[i];
    const double b = i + 1 < v.size() ? *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(i + 1), v.end()) : a;
    return gamma >= 0.5 ? b - (b - a) * (1.0 - gamma) : a + (b - a) * gamma;
}

void BM_display_range_by_copy(benchmark::State& state) {
    const VBfns spectrum = sourceImage(static_cast<int>(state.range(0))).fft();
    const Farray& values = spectrum.realplane();
    const std::size_t count = static_cast<std::size_t>(values.xdim()) * values.ydim();
    for (auto _ : state)
        for (int twice = 0; twice < 2; ++twice) {
            std::vector<double> v;
            v.reserve(count);
            for (std::size_t k = 0; k < count; ++k)
                if (std::isfinite(values.data()[k]))
                    v.push_back(values.data()[k]);
            const double lo = sortedPercentile(v, 0.1), hi = sortedPercentile(v, 99.9);
            benchmark::DoNotOptimize(lo + hi);
        }
}

}  // namespace

BENCHMARK(fwdfftPeer<sourceImage>)->Name("BM_fwdfft")->Apply(squareSizes);
BENCHMARK(fwdfftInvfftPeer<sourceImage>)->Name("BM_fwdfft_invfft")->Apply(squareSizes);
BENCHMARK(BM_gauss)->Apply(squareSizes);
BENCHMARK(BM_bandpass)->Apply(squareSizes);
BENCHMARK(BM_radial)->Apply(squareSizes);
BENCHMARK(BM_notch)->Apply(squareSizes);
BENCHMARK(BM_mask)->Apply(squareSizes);
BENCHMARK(BM_peaks)->Apply(squareSizes);
BENCHMARK(BM_fwdfft_invfft_fresh)->Apply(squareSizes);
BENCHMARK(BM_notch_fresh)->Apply(squareSizes);

BENCHMARK(BM_display_range)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastestRepetition);
BENCHMARK(BM_display_range_by_copy)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastestRepetition);

BENCHMARK_MAIN();
