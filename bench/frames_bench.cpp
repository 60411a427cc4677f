// Series: reading a whole multi-page TIFF into a stack, the mean power
// spectrum of its frames as --mean-power sums it, making the container of
// the next frame of a stack (what the workbench shows when the frame
// changes), and the yardstick of --mean-power, one forward transform a
// frame. The files come from bench/frames_bench.sh.
//
//   QUVO_BENCH_STACK=/tmp/stack100.tif build/bench/frames_bench
#include "fcarray.h"
#include "image_frames.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

std::string stackPath() {
    const char* p = std::getenv("QUVO_BENCH_STACK");
    return p ? p : "";
}

void BM_ImportStack(benchmark::State& state) {
    const std::string path = stackPath();
    if (path.empty()) {
        state.SkipWithError("QUVO_BENCH_STACK names no file");
        return;
    }
    for (auto _ : state) {
        quvo::StackResult r = quvo::importStack(path);
        if (!r) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        benchmark::DoNotOptimize(r.stack->values(0));
    }
}
BENCHMARK(BM_ImportStack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The mean power spectrum of every frame of the file as --mean-power sums
// it, in the process: the file opened, each frame read on a thread while
// the one before is transformed, |F|^2 added as the transform hands it over.
void BM_MeanPower(benchmark::State& state) {
    const std::string path = stackPath();
    for (auto _ : state) {
        quvo::FramesOpened opened = quvo::openFrames(path);
        if (!opened) {
            state.SkipWithError(opened.error.c_str());
            return;
        }
        quvo::PowerSum power;
        int failed = -1;
        const std::string why = quvo::addFramePowers(*opened.reader, 0, opened.reader->frames(), power, failed);
        if (failed >= 0) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(power.mean().data());
    }
}
BENCHMARK(BM_MeanPower)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The next frame's container, as the stack window makes it.
void BM_NextFrame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    quvo::ImageStack stack(n, n, 1, "bench");
    FCarray plane(n, n);
    (void)plane;
    // A stack of one frame of zeros is enough: the cost is the planes.
    std::vector<float> values(static_cast<std::size_t>(n) * n, 1.0f);
    for (auto _ : state) {
        auto image = quvo::containerOfValues(values.data(), n, n, quvo::ByteMapping::linear, "bench");
        benchmark::DoNotOptimize(image->realplane().data());
    }
}
BENCHMARK(BM_NextFrame)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 forward transforms of 1024^2, the work --mean-power cannot do without.
void BM_HundredTransforms(benchmark::State& state) {
    FCarray plane(1024, 1024);
    FComplex* z = plane.data();
    for (std::size_t i = 0; i < 1024u * 1024u; ++i)
        z[i] = FComplex(static_cast<float>(i % 977), 0.0f);
    for (auto _ : state)
        for (int k = 0; k < 100; ++k)
            benchmark::DoNotOptimize(plane.fwdfft().data());
}
BENCHMARK(BM_HundredTransforms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
