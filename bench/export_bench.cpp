// Encoding a result's byte plane as PNG: our encoder on the workers against
// the writer the export used before it (Qt's, over libpng, one thread), on
// the same rows in one run. The image is the spectrum of the benchmarks'
// test image, as `quvo-tool IN fft -o OUT.png` writes it; the bytes stay in
// memory, so the figures are the encoding alone.
//
//   QUVO_THREADS=8 build/bench/export_bench --benchmark_repetitions=3
//
// Each benchmark also reports the file's size (bytes per pixel).

#include "bench_image.h"
#include "png_writer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

namespace {

const VBfns& spectrum(int n) {
    static std::map<int, VBfns> cache;
    auto it = cache.find(n);
    if (it == cache.end())
        it = cache.emplace(n, sourceImage(n).fft()).first;
    return it->second;
}

QImage greyPicture(const VBfns& image) {
    const int w = image.getvbx(), h = image.getvby();
    QImage img(w, h, QImage::Format_Grayscale8);
    const unsigned char* plane = image.byteplane().data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = plane[static_cast<std::size_t>(x) * h + y];
    return img;
}

void BM_png_workers(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const VBfns& image = spectrum(n);
    const unsigned char* plane = image.byteplane().data();
    const quvo::PngRowSource rows = [=](int y0, int y1, unsigned char* out) {
        for (int x = 0; x < n; ++x)
            for (int y = y0; y < y1; ++y)
                out[static_cast<std::size_t>(y - y0) * n + x] = plane[static_cast<std::size_t>(x) * n + y];
    };
    std::size_t size = 0;
    for (auto _ : state) {
        quvo::EncodedFile file;
        if (!quvo::encodePng({n, n, 1}, rows, file).empty())
            state.SkipWithError("encoding failed");
        size = file.size;
        benchmark::DoNotOptimize(file.data.get());
    }
    state.counters["bytes_per_pixel"] = static_cast<double>(size) / (static_cast<double>(n) * n);
}

// The peer: the rows laid out as a picture (part of that path's work), then
// Qt's PNG writer.
void BM_png_qt(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const VBfns& image = spectrum(n);
    std::size_t size = 0;
    for (auto _ : state) {
        const QImage img = greyPicture(image);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(img))
            state.SkipWithError("encoding failed");
        size = static_cast<std::size_t>(bytes.size());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes_per_pixel"] = static_cast<double>(size) / (static_cast<double>(n) * n);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {2048, 4096, 8192})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_png_workers)->Apply(sizes);
BENCHMARK(BM_png_qt)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
