// Import of a 4096 x 4096 16-bit TIFF and an 8-bit PNG into a container,
// against reading the same file with the library alone (libtiff into one
// sample buffer, Qt's reader into a QImage), and the bare container. The
// import is timed as repeated imports run (the library keeps the last large
// block freed for the next of its size) and fresh, nothing kept.
//
//   build/bench/import_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
//
// The files are made once in the temporary folder: smooth structure plus
// noise, so that they compress as photographs do.

#include "block_cache.h"
#include "image_import.h"
#include "vbfns1.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 4096;

double picture(int x, int y) {
    const double u = 12.0 * x / kSide;
    const double w = 9.0 * y / kSide;
    return 0.5 + 0.23 * std::sin(u) * std::cos(w) + 0.15 * std::sin(u * 0.7 + w * 1.3);
}

std::string benchFile(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

const std::string& tiffFile(std::uint16_t compression) {
    static std::string paths[2];
    std::string& path = paths[compression == COMPRESSION_NONE ? 0 : 1];
    if (path.empty()) {
        path = benchFile(compression == COMPRESSION_NONE ? "quvo-bench-16.tif" : "quvo-bench-16-deflate.tif");
        std::mt19937 gen(42);
        std::normal_distribution<double> noise(0.0, 400.0);
        TIFF* t = TIFFOpen(path.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<std::uint16_t> row(kSide);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x)
                row[x] = static_cast<std::uint16_t>(std::clamp(picture(x, y) * 65535 + noise(gen), 0.0, 65535.0));
            TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0);
        }
        TIFFClose(t);
    }
    return path;
}

const std::string& pngFile() {
    static std::string path;
    if (path.empty()) {
        path = benchFile("quvo-bench-8.png");
        std::mt19937 gen(42);
        std::normal_distribution<double> noise(0.0, 6.0);
        QImage img(kSide, kSide, QImage::Format_Grayscale8);
        for (int y = 0; y < kSide; ++y) {
            uchar* row = img.scanLine(y);
            for (int x = 0; x < kSide; ++x)
                row[x] = static_cast<uchar>(std::clamp(picture(x, y) * 255 + noise(gen), 0.0, 255.0));
        }
        img.save(QString::fromStdString(path), "png");
    }
    return path;
}

void perPixel(benchmark::State& state) {
    state.counters["per_px"] = benchmark::Counter(static_cast<double>(kSide) * kSide,
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_import(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        quvo::FileOutcome r = quvo::importImage(path);
        if (!r)
            state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.image.get());
    }
    perPixel(state);
}

// The same with no block kept from the iteration before: what the first
// import of a session pays, its planes faulted in fresh.
void BM_import_fresh(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        state.PauseTiming();
        workers::releaseKeptBlock();
        state.ResumeTiming();
        quvo::FileOutcome r = quvo::importImage(path);
        if (!r)
            state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.image.get());
        state.PauseTiming();
        r.image.reset();
        state.ResumeTiming();
    }
    perPixel(state);
}

// libtiff alone: every strip decoded into one buffer of the samples.
void BM_libtiff(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        TIFF* t = TIFFOpen(path.c_str(), "r");
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(kSide) * kSide);
        auto* out = reinterpret_cast<unsigned char*>(samples.data());
        const tmsize_t strip = TIFFStripSize(t);
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s)
            out += TIFFReadEncodedStrip(t, s, out, strip);
        TIFFClose(t);
        benchmark::DoNotOptimize(samples.data());
    }
    perPixel(state);
}

// The container alone: its three planes of 4096 x 4096 made (and zeroed) and
// freed, the floor under any import into it.
void BM_container(benchmark::State& state) {
    for (auto _ : state) {
        VBfns image(kSide, kSide);
        benchmark::DoNotOptimize(image.realplane().data());
    }
    perPixel(state);
}

// Qt's reader alone, into a QImage.
void BM_qt(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        QImageReader reader(QString::fromStdString(path));
        QImage img = reader.read();
        benchmark::DoNotOptimize(img.constBits());
    }
    perPixel(state);
}

template <class F>
void add(const char* name, F run) {
    benchmark::RegisterBenchmark(name, run)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

void register_all() {
    add("tiff16/quvo_import", [](benchmark::State& s) { BM_import(s, tiffFile(COMPRESSION_NONE)); });
    add("tiff16/quvo_import_fresh", [](benchmark::State& s) { BM_import_fresh(s, tiffFile(COMPRESSION_NONE)); });
    add("tiff16/libtiff_alone", [](benchmark::State& s) { BM_libtiff(s, tiffFile(COMPRESSION_NONE)); });
    add("tiff16_deflate/quvo_import", [](benchmark::State& s) { BM_import(s, tiffFile(COMPRESSION_ADOBE_DEFLATE)); });
    add("tiff16_deflate/libtiff_alone", [](benchmark::State& s) { BM_libtiff(s, tiffFile(COMPRESSION_ADOBE_DEFLATE)); });
    add("png8/quvo_import", [](benchmark::State& s) { BM_import(s, pngFile()); });
    add("png8/quvo_import_fresh", [](benchmark::State& s) { BM_import_fresh(s, pngFile()); });
    add("png8/qt_alone", [](benchmark::State& s) { BM_qt(s, pngFile()); });
    add("container_alone", BM_container);
}

}  // namespace

int main(int argc, char** argv) {
    // With repetitions the minimum is reported beside the mean: the machine is shared.
    benchmark::Initialize(&argc, argv);
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
