// The image export: round trips through the import, the float TIFF's layout,
// the view's colours, and failed writes that leave the old file.
#include "image_export.h"
#include "image_import.h"

#include "cdc.h"
#include "test_support.h"
#include "vbfns1.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <iterator>
#include <string>

namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 5 x 3 image whose bytes differ everywhere, values (x, y) -> 40 x + 7 y + 1.
VBfns marked() {
    Image bytes(5, 3);
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 3; ++y)
            bytes.setel(x, y, static_cast<unsigned char>(40 * x + 7 * y + 1));
    return VBfns(bytes);
}

}  // namespace

TEST(ImageExport, BytePlaneRoundTrips) {
    TempDir dir;
    VBfns image = marked();
    for (const char* name : {"a.png", "a.tif", "a.TIFF", "a.bmp"}) {
        quvo::ExportKind kind;
        ASSERT_TRUE(quvo::exportKindFor(name, kind)) << name;
        const std::string path = dir.file(name);
        {
            BoxRecorder boxes;  // the BMP writer reports its success in a box
            ASSERT_TRUE(quvo::exportImage(image, kind, path)) << name;
        }
        const quvo::FileOutcome back = quvo::importImage(path);
        ASSERT_TRUE(back) << back.error;
        ASSERT_EQ(back.image->getvbx(), 5);
        ASSERT_EQ(back.image->getvby(), 3);
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 3; ++y)
                EXPECT_EQ(back.image->getbyte(x, y), image.getbyte(x, y)) << name << " " << x << "," << y;
    }
    quvo::ExportKind kind;
    EXPECT_FALSE(quvo::exportKindFor("a.jpg", kind));
    EXPECT_FALSE(quvo::exportKindFor("png", kind));
}

TEST(ImageExport, RealPlaneAsFloatTiffKeepsEveryValue) {
    TempDir dir;
    // Values no byte plane could carry: fractions, negatives, large numbers.
    Farray real(4, 3);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y)
            real.setel(x, y, (x - 1.5f) * 1e5f + y * 0.125f);
    VBfns image(real);
    const std::string path = dir.file("r.tif");
    ASSERT_TRUE(quvo::exportImage(image, quvo::ExportKind::realTiff, path));
    const quvo::FileOutcome back = quvo::importImage(path);
    ASSERT_TRUE(back) << back.error;
    ASSERT_EQ(back.image->getvbx(), 4);
    ASSERT_EQ(back.image->getvby(), 3);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(back.image->getreal(x, y), real.getel(x, y)) << x << "," << y;
}

TEST(ImageExport, ViewIsWhatTheViewDraws) {
    TempDir dir;
    // Bytes 0..127 are grey at twice their value in a colour view; 128.. are codes.
    Image bytes(3, 2);
    const unsigned char v[3][2] = {{10, 130}, {200, 127}, {255, 0}};
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            bytes.setel(x, y, v[x][y]);
    VBfns image(bytes);
    for (bool colour : {false, true}) {
        CMemDC dc;
        ASSERT_EQ(colour ? image.renderrgb2(&dc) : image.render(&dc), 0);
        const std::string path = dir.file(colour ? "c.png" : "g.png");
        ASSERT_TRUE(quvo::exportView(image, colour, path));
        const QImage png(QString::fromStdString(path));
        ASSERT_EQ(png.size(), QSize(3, 2));
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 2; ++y)
                EXPECT_EQ(png.pixel(x, y) & 0xffffffu, dc.last.at(x, y)) << colour << " " << x << "," << y;
    }
    const QImage c(QString::fromStdString(dir.file("c.png")));
    EXPECT_EQ(c.pixel(0, 0), qRgb(20, 20, 20));  // grey 10 shown at 20
    EXPECT_EQ(c.pixel(0, 1), qRgb(20, 0, 0));    // code 130: the red ramp
}

TEST(ImageExport, FailedWriteLeavesTheOldFile) {
    TempDir dir;
    VBfns image = marked();
    // Larger than the file-size limit in either form.
    Farray big(300, 300);
    VBfns large(big);
    for (quvo::ExportKind kind : {quvo::ExportKind::bytesPng, quvo::ExportKind::realTiff}) {
        const std::string path = dir.file("keep.out");
        std::ofstream(path) << "old contents";
        {
            FileSizeLimit limit(64);
            const std::string error = quvo::exportImage(large, kind, path).error;
            EXPECT_NE(error, "");
        }
        EXPECT_EQ(readBytes(path), "old contents");
    }
    const std::string error = quvo::exportImage(image, quvo::ExportKind::bytesPng, dir.file("no/such/dir/x.png")).error;
    EXPECT_NE(error.find("no/such/dir/x.png"), std::string::npos) << error;
}

namespace {

// Values that round and clip differently at each depth: ties, negatives,
// values past 255 and past 65535, and not-a-number.
const float kAwkward[] = {-3.0f, -0.4f, 0.5f, 1.5f, 2.5f, 254.6f, 255.4f, 300.2f, 65535.4f, 70000.0f, 1e30f,
                          std::numeric_limits<float>::quiet_NaN(), 7.25f, 128.0f, 40000.5f};

VBfns awkward() {
    Farray real(5, 3);
    for (int k = 0; k < 15; ++k)
        real.setel(k / 3, k % 3, kAwkward[k]);
    Image bytes(5, 3);
    return VBfns(real, bytes, "awkward");
}

// What a sample of depth should hold for v, and whether v was clipped.
float expectedSample(float v, quvo::SampleDepth depth, bool& clipped) {
    if (depth == quvo::SampleDepth::float32) {
        clipped = false;
        return v;
    }
    const double top = depth == quvo::SampleDepth::bits8 ? 255 : 65535;
    const double r = std::nearbyint(static_cast<double>(v));
    clipped = !(r >= 0 && r <= top);
    return static_cast<float>(std::isnan(r) || r < 0 ? 0 : std::min(r, top));
}

}  // namespace

TEST(ImageExport, ValuesAreWrittenRoundedAndClippedAtTheirDepth) {
    TempDir dir;
    const VBfns image = awkward();
    using D = quvo::SampleDepth;
    const struct {
        const char* name;
        D depth;
    } cases[] = {{"v8.png", D::bits8},   {"v16.png", D::bits16}, {"v8.tif", D::bits8},   {"v16.tiff", D::bits16},
                 {"vf.tif", D::float32}, {"v8.fits", D::bits8},  {"v16.fits", D::bits16}, {"vf.fits", D::float32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const quvo::FileOutcome done = quvo::exportValues(image, c.depth, dir.file(c.name));
        ASSERT_EQ(done.error, "");
        const quvo::FileOutcome back = quvo::importImage(dir.file(c.name));
        ASSERT_TRUE(back) << back.error;
        // The file says its own depth, so that exporting it again keeps it.
        EXPECT_EQ(back.image->getsampledepth(), c.depth);
        std::uint64_t clipped = 0;
        for (int k = 0; k < 15; ++k) {
            bool out = false;
            const float want = expectedSample(kAwkward[k], c.depth, out);
            clipped += out;
            const float got = back.image->getreal(k / 3, k % 3);
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << k;
            else
                EXPECT_EQ(got, want) << k;
        }
        EXPECT_EQ(done.clipped, clipped);
    }
}

TEST(ImageExport, ValuesRefuseWhatTheFileCannotHold) {
    TempDir dir;
    const VBfns image = awkward();
    const std::string png = dir.file("f.png");
    EXPECT_NE(quvo::exportValues(image, quvo::SampleDepth::float32, png).error.find("a PNG holds 8 or 16-bit"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(png));
    EXPECT_NE(quvo::exportValues(image, quvo::SampleDepth::bits8, dir.file("v.bmp")).error.find("the name must"),
              std::string::npos);
    // A spectrum's magnitudes are floats whatever its source held; other
    // images keep their source's depth.
    VBfns spectrum = makeTestPattern().fft();
    EXPECT_EQ(quvo::valueDepth(spectrum, quvo::SampleDepth::bits8), quvo::SampleDepth::float32);
    EXPECT_EQ(quvo::valueDepth(image, quvo::SampleDepth::bits16), quvo::SampleDepth::bits16);
    EXPECT_EQ(makeTestPattern().getsampledepth(), quvo::SampleDepth::bits8);
}
