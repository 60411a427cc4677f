// The PNG encoder on the workers: files that libpng decodes to the pixels
// Qt's writer gave, with the same filter on every row, the same bytes for
// every worker count and whatever the heap held before.
#include "png_writer.h"

#include "heap_patterns.h"
#include "worker_pool.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Smooth structure, steps and noise, so that every filter wins somewhere.
QImage testPicture(int w, int h, QImage::Format format, unsigned seed) {
    // The picture depends only on the arguments: the generator starts from the seed, and the loops
    // write every pixel, which matters because a new QImage holds whatever its memory held.
    QImage img(w, h, format);
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> noise(0, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blocks of 37 by 23 pixels step through four kinds of content along x and y. At x=40,
            // y=25 the band is (1 + 1) % 4 = 2, the flat 200; band 0 is noise, 1 a ramp that wraps
            // at 256, and 3 a product pattern.
            const int band = (x / 37 + y / 23) % 4;
            const int v = band == 0 ? noise(gen) : band == 1 ? (x * 3 + y) & 255 : band == 2 ? 200 : (x * y) & 255;
            if (format == QImage::Format_Grayscale8)
                img.scanLine(y)[x] = static_cast<uchar>(v);
            else
                reinterpret_cast<QRgb*>(img.scanLine(y))[x] =
                    qRgba(v, (v * 7 + y) & 255, (x + 2 * y) & 255, format == QImage::Format_ARGB32 ? (x * 5) & 255 : 255);
        }
    return img;
}

int channelsOf(const QImage& img) {
    // Grey has to be asked first: it has no alpha channel either and would otherwise count as 3.
    return img.format() == QImage::Format_Grayscale8 ? 1 : img.hasAlphaChannel() ? 4 : 3;
}

std::vector<unsigned char> encoded(const QImage& img) {
    const int ch = channelsOf(img);
    // Fills rows y0 up to but not including y1, packed without padding. It only reads the image,
    // and constScanLine never detaches, so calls for different rows can run at the same time. The
    // loop header advances the output, so the grey branch's continue moves on too.
    const quvo::PngRowSource rows = [&](int y0, int y1, unsigned char* out) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < img.width(); ++x, out += ch) {
                if (ch == 1) {
                    out[0] = img.constScanLine(y)[x];
                    continue;
                }
                const QRgb p = reinterpret_cast<const QRgb*>(img.constScanLine(y))[x];
                out[0] = static_cast<unsigned char>(qRed(p));
                out[1] = static_cast<unsigned char>(qGreen(p));
                out[2] = static_cast<unsigned char>(qBlue(p));
                if (ch == 4)
                    out[3] = static_cast<unsigned char>(qAlpha(p));
            }
    };
    quvo::EncodedFile file;
    const std::string error = quvo::encodePng({img.width(), img.height(), ch}, rows, file);
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // and the caller goes on.
    EXPECT_EQ(error, "");
    return {file.data.get(), file.data.get() + file.size};
}

std::vector<unsigned char> byQt(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    EXPECT_TRUE(writer.write(img));
    return {bytes.begin(), bytes.end()};
}

// The pixels as libpng gives them, in the file's own layout (grey, RGB, RGBA).
std::vector<unsigned char> decoded(const std::vector<unsigned char>& file, png_uint_32& format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return {};
    // The format is left as the file gives it, so libpng converts nothing and PNG_IMAGE_SIZE fits
    // the file's own channels. When the header cannot be read, the caller's value stays untouched.
    format = image.format;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    return pixels;
}

// The filter byte of every row, from the inflated IDAT stream.
std::vector<unsigned char> rowFilters(const std::vector<unsigned char>& file, std::size_t rowBytes, int height) {
    std::vector<unsigned char> stream;
    // Chunks start after the 8-byte signature. Each takes 4 bytes of length, 4 of type, n of data
    // and 4 of checksum: IHDR at 8 with 13 bytes of data puts the next chunk at 33.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t n = std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
                                std::uint32_t{file[at + 2]} << 8 | file[at + 3];
        // The IDAT chunks carry one zlib stream cut at arbitrary places, so they are joined before
        // inflating.
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            stream.insert(stream.end(), file.begin() + at + 8, file.begin() + at + 8 + n);
        at += 12 + n;
    }
    // Each row is led by its filter byte, so row y starts at y * (rowBytes + 1). Any other
    // inflated size gives an empty result.
    std::vector<unsigned char> raw((rowBytes + 1) * height);
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, stream.data(), stream.size()) != Z_OK || size != raw.size())
        return {};
    std::vector<unsigned char> filters;
    for (int y = 0; y < height; ++y)
        filters.push_back(raw[y * (rowBytes + 1)]);
    return filters;
}

}  // namespace

TEST(PngWriter, DecodesAsQtsWriterWithTheSameFilterEveryRow) {
    struct Case {
        int w, h;
        QImage::Format format;
    };
    // Single rows and columns narrow libpng's filters; the large ones are
    // deflated in several slices joined into one stream.
    const Case cases[] = {{1, 1, QImage::Format_Grayscale8},    {1, 300, QImage::Format_Grayscale8},
                          {300, 1, QImage::Format_Grayscale8},  {257, 129, QImage::Format_Grayscale8},
                          {1100, 1000, QImage::Format_Grayscale8}, {700, 300, QImage::Format_RGB32},
                          {333, 250, QImage::Format_ARGB32}};
    for (const Case& c : cases) {
        const QImage img = testPicture(c.w, c.h, c.format, static_cast<unsigned>(c.w * 31 + c.h));
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", " + std::to_string(channelsOf(img)) +
                     " channels");
        const std::vector<unsigned char> ours = encoded(img), theirs = byQt(img);
        png_uint_32 ourFormat = 0, theirFormat = 0;
        const std::vector<unsigned char> a = decoded(ours, ourFormat), b = decoded(theirs, theirFormat);
        // Failed decoding gives an empty vector; without this check two failures would compare as
        // equal.
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(ourFormat, theirFormat);
        EXPECT_TRUE(a == b);
        const std::size_t rowBytes = static_cast<std::size_t>(c.w) * channelsOf(img);
        const std::vector<unsigned char> filters = rowFilters(ours, rowBytes, c.h);
        ASSERT_EQ(filters.size(), static_cast<std::size_t>(c.h));
        EXPECT_TRUE(filters == rowFilters(theirs, rowBytes, c.h));
    }
}

TEST(PngWriter, SameBytesForEveryWorkerCountAndHeap) {
    const QImage img = testPicture(1100, 1000, QImage::Format_Grayscale8, 7);
    const int before = workers::threadCount();
    workers::setThreadCount(1);
    heap_patterns::fill(0x00, std::size_t{1} << 22);
    const std::vector<unsigned char> one = encoded(img);
    for (int threads : {2, 7}) {
        workers::setThreadCount(threads);
        // The fill byte is 0xa7 for 2 workers and 0xac for 7, against 0x00 for the reference, so
        // leftover heap bytes reaching the file would show as a difference.
        heap_patterns::fill(static_cast<unsigned char>(0xa5 + threads), std::size_t{1} << 22);
        EXPECT_TRUE(encoded(img) == one) << threads << " workers";
    }
    // Both settings hold for the whole process, so they are put back for the tests that follow.
    mallopt(M_PERTURB, 0);
    workers::setThreadCount(before);
}
