/*
 * Compresses a page's rows into independent zlib strips on the worker pool and appends them to an
 * open libtiff handle in strip order. The page's tags are set first, then the memory need is
 * checked, and only then do batches run: a parallel pass that fetches, differences and deflates
 * rows, followed by a serial pass that writes the results. The two passes share one vector of
 * strip slots, where a worker touches just the slots of its own range. The TIFF handle is used by
 * the calling thread alone.
 */
#include "tiff_writer.h"

#include "memory_admission.h"
#include "worker_pool.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace quvo {

namespace {

constexpr std::size_t kStripBytes = std::size_t{1} << 18;

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Horizontal differencing of one row in place, sample by sample from the
// right, modulo the sample's width (TIFF's predictor 2).
template <class T>
void differenceRow(unsigned char* row, std::size_t samples) {
    // Going from the right keeps the left neighbour undifferenced until it has been used: bytes
    // 10, 13, 12 become 10, 3, 255. The first sample stays as it is, and a row of one sample is
    // left alone.
    for (std::size_t i = samples; i-- > 1;) {
        T a, b;
        std::memcpy(&a, row + i * sizeof(T), sizeof(T));
        std::memcpy(&b, row + (i - 1) * sizeof(T), sizeof(T));
        const T d = static_cast<T>(a - b);
        std::memcpy(row + i * sizeof(T), &d, sizeof(T));
    }
}

// One slot of a batch, reused by the next batch, so ok has to be reset before each strip.
struct Strip {
    std::vector<unsigned char> bytes;
    bool ok = false;
};

}  // namespace

std::uint32_t deflateRowsPerStrip(const TiffStripLayout& layout) {
    // A width below 1 counts as 1, but sampleBytes must not be 0, as it ends up in the divisor
    // below; writeDeflatedStrips checks it before calling.
    const std::size_t row = static_cast<std::size_t>(std::max(1, layout.width)) * static_cast<std::size_t>(layout.sampleBytes);
    // For 1000 samples of 2 bytes a row is 2000 bytes, so 262144 / 2000 gives 131 rows. A row
    // longer than kStripBytes gives 0, raised to 1; a low image is one strip of its full height.
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(kStripBytes / row, 1, static_cast<std::size_t>(std::max(1, layout.height))));
}

std::string writeDeflatedStrips(TIFF* t, const TiffStripLayout& layout, const TiffRowSource& rows, int level) {
    const int w = layout.width, h = layout.height, sb = layout.sampleBytes;
    if (w < 1 || h < 1 || (sb != 1 && sb != 2 && sb != 4))
        return "nothing to encode as TIFF";
    const bool predict = !layout.floating;
    const std::uint32_t rowsPerStrip = deflateRowsPerStrip(layout);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(sb);
    // Rounded up so that the remaining rows get a strip: 300 rows at 131 a strip make 3 strips,
    // the last of 38 rows.
    const std::size_t strips = (static_cast<std::size_t>(h) + rowsPerStrip - 1) / rowsPerStrip;
    // Raw strips bypass libtiff's own encoder, so these tags are what tells a reader how to undo
    // the bytes; they must match the work done in the loop below.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PREDICTOR, predict ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

    // A batch of strips is deflated at once and written in order before the
    // next is started, so that only the file and one batch are held.
    const std::size_t batch = std::max<std::size_t>(1, 4 * static_cast<std::size_t>(workers::threadCount()));
    const std::size_t stripRaw = rowBytes * rowsPerStrip;
    std::unique_ptr<libdeflate_compressor, CompressorFree> probe(libdeflate_alloc_compressor(level));
    if (!probe)
        return "libdeflate cannot start at level " + std::to_string(level);
    // The bound for a full strip also covers the last one, which may be shorter.
    const std::size_t stripBound = libdeflate_zlib_compress_bound(probe.get(), stripRaw);
    // The file grows to at most every strip's bound; beside it one batch of
    // rows and of their deflated strips.
    const std::uint64_t most = std::uint64_t{strips} * stripBound + std::uint64_t{std::min(batch, strips)} * (stripRaw + stripBound);
    const std::string refusal = memoryRefusal("the TIFF", most);
    if (!refusal.empty())
        return refusal;

    std::vector<Strip> done(std::min(batch, strips));
    for (std::size_t first = 0; first < strips; first += batch) {
        const std::size_t count = std::min(batch, strips - first);
        workers::parallelFor(count, 1, [&](std::size_t b, std::size_t e) {
            // A libdeflate compressor may not be used by two threads at once, so each range of
            // strips allocates its own.
            std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(level));
            std::vector<unsigned char> raw(stripRaw);
            for (std::size_t k = b; k < e; ++k) {
                Strip& s = done[k];
                s.ok = false;
                if (!c)
                    continue;
                // k counts within the batch and first + k within the page: with first 32, k 2 and
                // 131 rows a strip, the strip starts at row 34 * 131 = 4454.
                const int y0 = static_cast<int>((first + k) * rowsPerStrip);
                const int y1 = std::min(h, y0 + static_cast<int>(rowsPerStrip));
                const std::size_t n = rowBytes * static_cast<std::size_t>(y1 - y0);
                rows(y0, y1, raw.data());
                if (predict)
                    for (int y = y0; y < y1; ++y) {
                        unsigned char* row = raw.data() + static_cast<std::size_t>(y - y0) * rowBytes;
                        if (sb == 1)
                            differenceRow<std::uint8_t>(row, static_cast<std::size_t>(w));
                        else if (sb == 2)
                            differenceRow<std::uint16_t>(row, static_cast<std::size_t>(w));
                        else
                            differenceRow<std::uint32_t>(row, static_cast<std::size_t>(w));
                    }
                s.bytes.resize(libdeflate_zlib_compress_bound(c.get(), n));
                // libdeflate returns 0 when the output does not fit, which the second resize and
                // ok carry on to the writing pass.
                const std::size_t size = libdeflate_zlib_compress(c.get(), raw.data(), n, s.bytes.data(), s.bytes.size());
                s.bytes.resize(size);
                s.ok = size > 0;
            }
        });
        // Failures surface here, after the workers have finished. Strips written before a failure
        // stay on the handle, so a non-empty result means the page is incomplete.
        for (std::size_t k = 0; k < count; ++k) {
            Strip& s = done[k];
            if (!s.ok)
                return "libdeflate could not deflate a strip";
            if (TIFFWriteRawStrip(t, static_cast<std::uint32_t>(first + k), s.bytes.data(),
                                  static_cast<tmsize_t>(s.bytes.size())) < 0)
                return "libtiff could not write a strip (out of memory?)";
        }
    }
    return {};
}

}  // namespace quvo
