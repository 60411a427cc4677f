// The lattice's operations against the transforms they are built on, in one
// run on a 4096 x 4096 hexagonal lattice with noise: --lattice against one
// fwdfft, the strain maps (with and without finding the lattice) against one
// fwdfft, acf against one fwdfft plus one invfft.
//
//   QUVO_THREADS=1 build/bench/lattice_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The "min" rows are the fastest repetition: the machine is shared.

#include "lattice.h"
#include "fcarray.h"
#include "vbfns1.h"
#include "transform_peers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A hexagonal lattice of period 9 pixels turned by 20 degrees, at SNR 3.
const VBfns& latticeImage(int n) {
    static std::map<int, std::unique_ptr<VBfns>> cache;
    auto& slot = cache[n];
    if (!slot) {
        const double t = 20 * kPi / 180, p = 9.0;
        const double ax = p * std::cos(t), ay = -p * std::sin(t);
        const double bx = p * std::cos(t + kPi / 3), by = -p * std::sin(t + kPi / 3);
        const double det = ax * by - ay * bx;
        const double g[3][2] = {{by / det, -bx / det}, {-ay / det, ax / det}, {(by - ay) / det, (ax - bx) / det}};
        std::mt19937 gen(7);
        std::normal_distribution<float> noise(0.0f, 0.4f);
        std::vector<float> v(static_cast<std::size_t>(n) * n);
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) {
                double s = 0;
                for (const auto& w : g)
                    s += std::cos(2 * kPi * (w[0] * x + w[1] * y));
                v[static_cast<std::size_t>(x) * n + y] = static_cast<float>(100 + 20 * s) + 20 * noise(gen);
            }
        slot = std::make_unique<VBfns>(Farray(n, n, v.data(), "lattice"));
    }
    return *slot;
}

void BM_lattice(benchmark::State& state) {
    const VBfns& src = latticeImage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        quvo::Lattice l = quvo::findLattice(src);
        benchmark::DoNotOptimize(l.a.data());
    }
}

// The maps of a lattice already found, as Analyze > Strain Maps computes
// them once the lattice is known.
void BM_strain_maps(benchmark::State& state) {
    const VBfns& src = latticeImage(static_cast<int>(state.range(0)));
    const quvo::Lattice l = quvo::findLattice(src);
    for (auto _ : state) {
        quvo::StrainMaps m = quvo::strainMaps(src, l, {});
        benchmark::DoNotOptimize(m.exx.data());
    }
}

// quvo-tool --strain: the lattice found, then the maps.
void BM_lattice_and_strain(benchmark::State& state) {
    const VBfns& src = latticeImage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        quvo::StrainMaps m = quvo::strainMaps(src, quvo::findLattice(src), {});
        benchmark::DoNotOptimize(m.exx.data());
    }
}

void BM_acf(benchmark::State& state) {
    const VBfns& src = latticeImage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        VBfns r = quvo::autocorrelation(src);
        benchmark::DoNotOptimize(r.realplane().data());
    }
}

}  // namespace

BENCHMARK(fwdfftPeer<latticeImage>)->Name("BM_fwdfft")->Apply(squareSizes);
BENCHMARK(fwdfftInvfftPeer<latticeImage>)->Name("BM_fwdfft_invfft")->Apply(squareSizes);
BENCHMARK(BM_lattice)->Apply(squareSizes);
BENCHMARK(BM_strain_maps)->Apply(squareSizes);
BENCHMARK(BM_lattice_and_strain)->Apply(squareSizes);
BENCHMARK(BM_acf)->Apply(squareSizes);

BENCHMARK_MAIN();
