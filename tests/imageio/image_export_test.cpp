// The image export: round trips through the import, the float TIFF's layout,
// the view's colours, and failed writes that leave the old file.
#include "image_export.h"
#include "image_import.h"

#include "cdc.h"
#include "test_support.h"
#include "vbfns1.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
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
            ASSERT_EQ(quvo::exportImage(image, kind, path), "") << name;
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
    ASSERT_EQ(quvo::exportImage(image, quvo::ExportKind::realTiff, path), "");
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
        ASSERT_EQ(quvo::exportView(image, colour, path), "");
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
            const std::string error = quvo::exportImage(large, kind, path);
            EXPECT_NE(error, "");
        }
        EXPECT_EQ(readBytes(path), "old contents");
    }
    const std::string error = quvo::exportImage(image, quvo::ExportKind::bytesPng, dir.file("no/such/dir/x.png"));
    EXPECT_NE(error.find("no/such/dir/x.png"), std::string::npos) << error;
}
