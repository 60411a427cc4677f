// The image import: each format and sample depth from small fixtures made
// here with Qt's writers and libtiff, the grey rule, exact deep values,
// orientation, and files that must be refused with a clear reason.
#include "image_import.h"

#include "test_support.h"
#include "vbfns1.h"
#include "worker_pool.h"

#include <QImage>
#include <QImageWriter>
#include <QBuffer>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets an environment variable while it lives.
class EnvSetting {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may stop being valid once the environment changes. The name is kept as a bare pointer, so it
    // must outlive this object; a string literal does.
    EnvSetting(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        setenv(name, value, 1);
    }
    // Puts the environment back as it was found, so a setting made for one block of a test does
    // not leak into what runs after it.
    ~EnvSetting() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    // Tells a variable that was set to an empty text from one that was not set at all: the first
    // is restored as empty, the second is removed again.
    bool had_ = false;
};

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete when this returns. Zero bytes inside the string are written too, since the string's
// length decides and not a terminator.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened yields an empty string and no error, which the refusal test relies
// on for its missing file.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The format is given explicitly, so the writer does not pick it from the extension. A negative
// quality leaves the writer's own default in force.
bool saveQt(const QImage& img, const std::string& path, const char* format, int quality = -1) {
    QImageWriter w(QString::fromStdString(path), format);
    if (quality >= 0)
        w.setQuality(quality);
    return w.write(img);
}

// The 3 x 2 picture every fixture carries, row by row from the top, with a
// distinct value in each corner so that a flip or transpose shows.
// Values are given as the real plane must read them.
struct Expected {
    int w = 3, h = 2;
    // Row by row, so pixel (x, y) is at y * w + x. With w = 3 the bottom left pixel (0, 1) is
    // element 3.
    std::vector<float> rows;  // h rows of w values
};

// Checks size, real plane and complex plane of one import result. A failed ASSERT leaves this
// helper but not the test that called it, so a caller that goes on to use r.image has to test r
// itself.
void expectPlanes(const quvo::FileOutcome& r, const Expected& e, const std::string& what) {
    ASSERT_TRUE(r) << what << ": " << r.error;
    const VBfns& vb = *r.image;
    ASSERT_EQ(vb.getvbx(), e.w) << what;
    ASSERT_EQ(vb.getvby(), e.h) << what;
    for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < e.w; ++x) {
            const float want = e.rows[static_cast<std::size_t>(y) * e.w + x];
            // The comparison is exact, without tolerance, as a rounded or rescaled sample is just
            // what these tests look for. A NaN would fail here even when it was kept, because it
            // equals nothing.
            EXPECT_EQ(vb.getreal(x, y), want) << what << " at " << x << "," << y;
            EXPECT_EQ(vb.getcomplex(x, y).re, want) << what << " at " << x << "," << y;
            EXPECT_EQ(vb.getcomplex(x, y).im, 0.0f) << what;
        }
}

// ---- TIFF fixtures through libtiff ----------------------------------------

struct TiffLayout {
    // The cases below fill this struct by position, and {16} sets the bit depth and leaves the
    // rest at these defaults. Moving or inserting a field silently changes what those lists mean.
    std::uint16_t bits = 16;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t samples = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
    std::uint16_t compression = COMPRESSION_NONE;
    int pages = 1;
    // Used for strip files; a tiled layout ignores it. At the default of 2, a 3 x 2 fixture is a
    // single strip and a 150-row one has 75.
    std::uint32_t rowsPerStrip = 2;
};

// Writes a w x h TIFF whose sample (x, y, c) is value(x, y, c), as doubles
// converted to the sample type.
void writeTiff(const std::string& path, int w, int h, const TiffLayout& s,
               const std::function<double(int, int, int)>& value) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    // The tags are set anew on each pass, because finishing a directory makes libtiff start the
    // next page with an empty one.
    for (int page = 0; page < s.pages; ++page) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.format);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
        TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
        // Four samples, or two with a grey photometric, are one more than the colour model
        // accounts for. TIFF wants such a surplus sample declared, and here it is called
        // unassociated alpha, meaning that the colours are not multiplied by it.
        if (s.samples == 4 || (s.samples == 2 && s.photometric == PHOTOMETRIC_MINISBLACK)) {
            const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        const int bytes = s.bits / 8;
        // Stores one sample in the byte order of the machine, which is what libtiff expects in its
        // buffers. memcpy is used because p need not be aligned for the sample type.
        auto put = [&](unsigned char* p, double v) {
            if (s.format == SAMPLEFORMAT_IEEEFP && s.bits == 32) {
                const float f = static_cast<float>(v);
                std::memcpy(p, &f, 4);
            } else if (s.format == SAMPLEFORMAT_IEEEFP && s.bits == 64) {
                std::memcpy(p, &v, 8);
            } else if (s.bits == 8) {
                p[0] = static_cast<unsigned char>(static_cast<long long>(v));
            } else if (s.bits == 16) {
                // The step through long long makes negative samples well defined, since converting
                // a negative double straight to an unsigned type is not. For signed files -1
                // becomes 0xffff and -32768 becomes 0x8000, the two's complement patterns wanted.
                const auto u = static_cast<std::uint16_t>(static_cast<long long>(v));
                std::memcpy(p, &u, 2);
            } else {
                const auto u = static_cast<std::uint32_t>(static_cast<long long>(v));
                std::memcpy(p, &u, 4);
            }
        };
        // Page 2 onwards holds other values, so a reader of the wrong page shows.
        auto at = [&](int x, int y, int c) { return page == 0 ? value(x, y, c) : 7.0; };
        // With separate planes there are as many passes as samples and one value a pixel; side by
        // side there is one pass with the samples together. Either p or c stays at 0, so p + c
        // below is the sample number in both layouts: for separate RGB p runs 0 to 2, for
        // contiguous RGB c does.
        const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
        const int per = s.planar == PLANARCONFIG_SEPARATE ? 1 : s.samples;
        if (s.tiled) {
            // TIFF asks for tile sides that are multiples of 16. A 3 x 2 picture therefore sits in
            // the corner of one tile, and a 150 x 150 one needs 10 x 10 tiles with 6 columns used
            // in the last of a row.
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
            std::vector<unsigned char> tile(16 * 16 * per * bytes);
            for (int p = 0; p < planes; ++p)
                for (int ty = 0; ty < h; ty += 16)
                    for (int tx = 0; tx < w; tx += 16) {
                        // The buffer is reused from tile to tile, and edge tiles are filled in
                        // part. Without this the padding would carry samples of the tile before.
                        std::fill(tile.begin(), tile.end(), 0);
                        for (int y = ty; y < std::min(h, ty + 16); ++y)
                            for (int x = tx; x < std::min(w, tx + 16); ++x)
                                for (int c = 0; c < per; ++c)
                                    put(&tile[(((y - ty) * 16 + (x - tx)) * per + c) * bytes], at(x, y, p + c));
                        // The tile is addressed by the pixel position of its corner and by plane,
                        // not by a running number.
                        TIFFWriteTile(t, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(p));
                    }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
            std::vector<unsigned char> row(w * per * bytes);
            for (int p = 0; p < planes; ++p)
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x)
                        for (int c = 0; c < per; ++c)
                            put(&row[(x * per + c) * bytes], at(x, y, p + c));
                    // Rows go out from the top and plane after plane, as compressed strips have to
                    // be written in sequence.
                    TIFFWriteScanline(t, row.data(), y, static_cast<std::uint16_t>(p));
                }
        }
        // Writes this page's directory behind its pixel data. The refusal and damage tests depend
        // on that order: cutting the file in half loses the directory, while overwriting the
        // middle hits pixels.
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// Corner marks of the 3 x 2 fixtures: top left, top right, bottom left.
double mark(int x, int y, double tl, double tr, double bl, double rest) {
    // Written for a width of 3, where x = 2 is the right edge. The pixels (1, 0), (1, 1) and (2,
    // 1) take the rest value.
    if (x == 0 && y == 0) return tl;
    if (x == 2 && y == 0) return tr;
    if (x == 0 && y == 1) return bl;
    return rest;
}

// A Netpbm file of width x height (P2, P5 grey; P3, P6 colour) with the
// samples given row by row from the top; binary samples above 255 take two
// bytes, most significant first.
std::string netpbm(char kind, int w, int h, unsigned maxval, const std::vector<unsigned>& samples) {
    // The header carries a comment line, so each file built here also checks that a reader skips
    // comments. Neither the number of samples nor their size is compared with the header.
    const bool text = kind == '2' || kind == '3';
    std::string s = std::string("P") + kind + "\n# made by the test\n" + std::to_string(w) + " " +
                    std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
    for (unsigned v : samples) {
        if (text) {
            s += std::to_string(v) + " ";
        } else {
            // The maxval decides the width, not the sample: with a maxval of 1000 the sample 7 is
            // written as the two bytes 0 and 7.
            if (maxval > 255)
                s.push_back(static_cast<char>(v >> 8));
            s.push_back(static_cast<char>(v & 0xff));
        }
    }
    return s;
}

}  // namespace

// Each layout is read from disk and again from memory, and both must give the same exact planes.
// The values sit at the edges of what the types hold, so a wrong sign, width or byte order cannot
// pass.
TEST(ImageImport, TiffSampleDepthsAndLayouts) {
    TempDir dir;
    struct Case {
        const char* what;
        TiffLayout layout;
        double tl, tr, bl, rest;
    };
    // 16777216 is 2^24, up to which a float holds each whole number exactly, so it can be compared
    // without tolerance. 0.1f is a float to begin with, and its way through double and back
    // changes nothing. The signed case would show 32768 in place of -32768 if its sign were
    // ignored.
    const Case cases[] = {
        {"16-bit grey strips", {16}, 0, 65535, 1000, 5},
        {"16-bit grey tiles", {16, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, true}, 1, 65535, 4096, 3},
        {"16-bit deflate", {16, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, false, COMPRESSION_ADOBE_DEFLATE}, 9, 65534, 77, 0},
        {"32-bit unsigned", {32}, 0, 16777216, 70000, 1},
        {"32-bit float", {32, SAMPLEFORMAT_IEEEFP}, -1.5, 3.25e7, 0.1f, 0},
        {"64-bit float", {64, SAMPLEFORMAT_IEEEFP}, -2.5, 1e6, 0.25, 0},
        {"16-bit signed", {16, SAMPLEFORMAT_INT}, -32768, 32767, -1, 0},
        {"grey with alpha", {16, SAMPLEFORMAT_UINT, 2}, 10, 20, 30, 40},
        {"first of two pages", {16, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, false, COMPRESSION_NONE, 2}, 100, 200, 300, 400},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("f.tif");
        // Samples beyond the first are 999, so an alpha sample mixed into the grey would show at
        // once.
        writeTiff(path, 3, 2, c.layout, [&](int x, int y, int s) { return s == 0 ? mark(x, y, c.tl, c.tr, c.bl, c.rest) : 999.0; });
        Expected e;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                e.rows.push_back(static_cast<float>(mark(x, y, c.tl, c.tr, c.bl, c.rest)));
        expectPlanes(quvo::importImage(path), e, c.what);
        const std::string bytes = readBytes(path);
        expectPlanes(quvo::importImageData(bytes.data(), bytes.size(), "tif", "mem"), e, std::string(c.what) + " in memory");
    }
}

// Larger images are read by several workers at once (TIFF strips or rows of
// tiles each on a handle of its own, a decoded picture by stretches of
// columns): every plane must come out as on one thread, and a damaged strip
// deep in the file must give the same refusal.
TEST(ImageImport, LargerImagesReadAlikeOnAnyThreadCount) {
    // The thread count is shared by the whole process, so it is noted here and put back at the
    // end.
    const int before = workers::threadCount();
    TempDir dir;
    // Constants known at compile time, which lets h stand in the braces of a TiffLayout below
    // without counting as a narrowing conversion.
    const int w = 150, h = 150;
    // Grows to the right and downwards, so the smallest sample is at the top left and the largest
    // at the bottom right. The largest is 40 * 149 + 3 * 149 + 2 = 6409, which fits 16 bits and is
    // exact as a float.
    auto value = [](int x, int y, int c) { return 40.0 * x + 3.0 * y + c; };
    struct Case {
        const char* what;
        TiffLayout layout;
    };
    const std::uint16_t deflate = COMPRESSION_ADOBE_DEFLATE;
    // Chosen for how the work can be split: many short strips, one strip a plane, a single
    // compressed strip with the colours side by side, and compressed tiles.
    const Case cases[] = {
        {"16-bit grey, 2 rows a strip", {16}},
        {"16-bit RGB apart, one strip", {16, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, false, COMPRESSION_NONE, 1, h}},
        {"16-bit RGB side by side, one strip", {16, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, false, deflate, 1, h}},
        {"32-bit float tiles, Deflate", {32, SAMPLEFORMAT_IEEEFP, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, true, deflate}},
    };
    struct File {
        std::string what, path;
        std::function<float(int, int)> want;
    };
    std::vector<File> files;
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string("f") + std::to_string(files.size()) + ".tif");
        writeTiff(path, w, h, c.layout, value);
        // The three samples of a pixel are v, v + 1 and v + 2, which add up to 3v + 3, so the
        // expected grey is v + 1. The lambda copies what it uses, because it is called after this
        // loop has ended.
        const bool colour = c.layout.samples == 3;
        files.push_back({c.what, path, [=](int x, int y) {
                             return static_cast<float>(colour ? (3 * value(x, y, 0) + 3) / 3 : value(x, y, 0));
                         }});
    }
    {
        QImage img(w, h, QImage::Format_Grayscale8);
        // Wraps at 256 to stay within a byte. The bottom right pixel is (149 + 298) % 256 = 191,
        // so this picture does not end on 255 and a stretched byte plane would be noticed.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.scanLine(y)[x] = static_cast<uchar>((x + 2 * y) % 256);
        files.push_back({"8-bit PNG", dir.file("g.png"), [](int x, int y) { return static_cast<float>((x + 2 * y) % 256); }});
        ASSERT_TRUE(saveQt(img, files.back().path, "png"));
    }
    for (const File& f : files) {
        const std::string bytes = readBytes(f.path);
        std::vector<unsigned char> oneThread;
        // One thread has to come first, because the first byte plane seen becomes the reference
        // for the later ones.
        for (int threads : {1, 5}) {
            workers::setThreadCount(threads);
            const std::string what = f.what + " on " + std::to_string(threads) + " threads";
            for (bool inMemory : {false, true}) {
                const quvo::FileOutcome r = inMemory ? quvo::importImageData(bytes.data(), bytes.size(), "", "mem")
                                                      : quvo::importImage(f.path);
                ASSERT_TRUE(r) << what << ": " << r.error;
                const VBfns& vb = *r.image;
                ASSERT_EQ(vb.getvbx(), w);
                ASSERT_EQ(vb.getvby(), h);
                std::vector<unsigned char> seen;
                // Column by column, so that the first byte collected belongs to the top left pixel
                // and the last to the bottom right one, as the checks after the loop assume.
                for (int x = 0; x < w; ++x)
                    for (int y = 0; y < h; ++y) {
                        ASSERT_EQ(vb.getreal(x, y), f.want(x, y)) << what << " at " << x << "," << y;
                        ASSERT_EQ(vb.getcomplex(x, y).re, f.want(x, y)) << what << " at " << x << "," << y;
                        ASSERT_EQ(vb.getcomplex(x, y).im, 0.0f) << what;
                        seen.push_back(vb.getbyte(x, y));
                    }
                if (oneThread.empty())
                    oneThread = seen;
                EXPECT_EQ(seen, oneThread) << what << " (byte plane)";
            }
        }
        // Deep samples from their smallest (top left) to their largest (bottom
        // right) onto 0..255; 8-bit ones as they are.
        EXPECT_EQ(oneThread.front(), 0) << f.what;
        EXPECT_EQ(oneThread.back(), f.what == "8-bit PNG" ? f.want(w - 1, h - 1) : 255) << f.what;
    }

    // Deflate strips of two rows with garbage across many strips of the middle.
    const std::string path = dir.file("damaged.tif");
    writeTiff(path, w, h, {16, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, false, deflate}, value);
    std::string bytes = readBytes(path);
    // The range from a third to half of the file lies in the strip data, clear of the header at
    // the start and the directory at the end. The file still opens, and the fault comes up while
    // pixels are decoded.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 3),
              bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), '\xff');
    writeBytes(path, bytes);
    std::string refusal;
    for (int threads : {1, 5}) {
        workers::setThreadCount(threads);
        const quvo::FileOutcome r = quvo::importImage(path);
        ASSERT_FALSE(r) << threads << " threads";
        EXPECT_NE(r.error.find(path + ": corrupt TIFF file: "), std::string::npos) << r.error;
        // Several strips are damaged, and with five threads any of them may fail first in time.
        // Demanding the text of the single-threaded run means that the report cannot depend on
        // which worker was quickest.
        if (refusal.empty())
            refusal = r.error;
        EXPECT_EQ(r.error, refusal) << threads << " threads";
    }
    workers::setThreadCount(before);
}

TEST(ImageImport, TiffColourFollowsTheGreyRule) {
    TempDir dir;
    // (r, g, b) at each pixel; grey is (b + g + r) / 3 truncated.
    auto colour = [](int x, int y, int c) -> double {
        // The sum 196604 does not fit 16 bits, and 196604 / 3 = 65534.67 tells truncation from
        // rounding, which would give 65535.
        if (x == 0 && y == 0) return c == 2 ? 65534 : 65535;  // 65535, 65535, 65534 -> 65534
        if (x == 2 && y == 0) return c == 0 ? 3 : 0;          // 3, 0, 0 -> 1
        // With four samples the last one is 303 here and 65535 in the top left corner. Counting it
        // in would change the grey, so the same expected values serve for three samples and for
        // four.
        if (x == 0 && y == 1) return 300 + c;                 // 300, 301, 302 -> 301
        return c == 1 ? 2 : 0;                                // 0, 2, 0 -> 0
    };
    const Expected e{3, 2, {65534, 0, 1, 301, 0, 0}};
    // Runs the eight combinations of sample order, alpha and tiling over one file name, each file
    // replacing the one before.
    for (std::uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE})
        for (std::uint16_t samples : {3, 4})
            for (bool tiled : {false, true}) {
                TiffLayout s{16, SAMPLEFORMAT_UINT, samples, PHOTOMETRIC_RGB, planar, tiled};
                writeTiff(dir.file("c.tif"), 3, 2, s, colour);
                expectPlanes(quvo::importImage(dir.file("c.tif")), e,
                             "rgb planar=" + std::to_string(planar) + " samples=" + std::to_string(samples) +
                                 " tiled=" + std::to_string(tiled));
            }
}

TEST(ImageImport, DeepValuesMapOntoTheBytePlaneByTheirRange) {
    TempDir dir;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    writeTiff(dir.file("f.tif"), 3, 2, {32, SAMPLEFORMAT_IEEEFP}, [&](int x, int y, int) -> double {
        // Indexed as v[y][x], so the NaN is at (2, 0), the infinities are at (0, 1) and (2, 1),
        // and the plain values -10, 10 and 0 fill the rest.
        const float v[2][3] = {{-10, 10, nan}, {inf, 0, -inf}};
        return v[y][x];
    });
    const quvo::FileOutcome r = quvo::importImage(dir.file("f.tif"));
    ASSERT_TRUE(r) << r.error;
    const VBfns& vb = *r.image;
    EXPECT_EQ(vb.getbyte(0, 0), 0);
    EXPECT_EQ(vb.getbyte(1, 0), 255);
    // The range comes from the finite values, -10 to 10. Zero is thus (0 + 10) / 20 * 255 = 127.5,
    // kept as 127. An infinity let into the range would spoil this for the whole picture.
    EXPECT_EQ(vb.getbyte(1, 1), 127);  // halfway, truncated
    EXPECT_EQ(vb.getbyte(2, 0), 0);    // NaN and the infinities
    EXPECT_EQ(vb.getbyte(0, 1), 0);
    EXPECT_EQ(vb.getbyte(2, 1), 0);
    // The byte plane shows these pixels as 0, but the real plane must keep them unchanged. NaN
    // needs isnan, as it does not compare equal to itself.
    EXPECT_TRUE(std::isnan(vb.getreal(2, 0)));
    EXPECT_EQ(vb.getreal(0, 1), inf);

    // 16-bit data from their smallest value up, whatever it is; 8-bit data as they are.
    writeTiff(dir.file("g.tif"), 3, 2, {16}, [](int x, int y, int) { return 1000.0 + x + 3 * y; });
    const quvo::FileOutcome g = quvo::importImage(dir.file("g.tif"));
    ASSERT_TRUE(g) << g.error;
    EXPECT_EQ(g.image->getbyte(0, 0), 0);
    // The samples run from 1000 to 1005, so 1001 is a fifth of the way: 255 / 5 = 51.
    EXPECT_EQ(g.image->getbyte(1, 0), 51);
    EXPECT_EQ(g.image->getbyte(2, 1), 255);

    QImage grey(3, 2, QImage::Format_Grayscale8);
    grey.fill(0);
    // The largest sample is 40. Were 8-bit data stretched like deep data, this pixel would read
    // 255.
    grey.setPixel(1, 1, qRgb(40, 40, 40));
    ASSERT_TRUE(saveQt(grey, dir.file("g.png"), "png"));
    const quvo::FileOutcome b = quvo::importImage(dir.file("g.png"));
    ASSERT_TRUE(b) << b.error;
    EXPECT_EQ(b.image->getbyte(1, 1), 40);
    EXPECT_EQ(b.image->getbyte(0, 0), 0);
}

// One set of pictures is built so that grey, colour and palette forms share the same expected
// values. A difference between two cases then points to the format and not to the data.
TEST(ImageImport, QtFormatsKeepValuesAndOrientation) {
    TempDir dir;
    const Expected grey{3, 2, {10, 20, 30, 40, 50, 60}};
    QImage g8(3, 2, QImage::Format_Grayscale8);
    QImage g16(3, 2, QImage::Format_Grayscale16);
    QImage rgb(3, 2, QImage::Format_RGB32);
    QImage rgba(3, 2, QImage::Format_ARGB32);
    QImage rgb16(3, 2, QImage::Format_RGBA64);
    QImage pal(3, 2, QImage::Format_Indexed8);
    // The colour table needs its six entries before pixels refer to them, since setPixel on an
    // indexed image takes an index into that table and not a colour.
    pal.setColorCount(6);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const int v = 10 * (1 + x + 3 * y);
            g8.setPixel(x, y, qRgb(v, v, v));
            // Written straight into the row, because qRgb carries just 8 bits a channel and would
            // lose the low part. The largest value is 60 * 1000 + 7 = 60007, still within 16 bits.
            reinterpret_cast<quint16*>(g16.scanLine(y))[x] = static_cast<quint16>(v * 1000 + 7);
            // b + g + r = 3v + 2, so the grey is v; alpha plays no part.
            rgb.setPixel(x, y, qRgb(v + 2, v - 1, v + 1));
            // The alpha is 0, 37 and 74 across the row. The first column is fully transparent and
            // must still give its colour, which a reader that multiplies by alpha or blends with a
            // background would lose.
            rgba.setPixel(x, y, qRgba(v + 1, v + 1, v, 37 * x));
            // The channels end in 8, 7 and 6, whose mean is exactly 7, so the grey equals that of
            // the 16-bit grey picture.
            reinterpret_cast<QRgba64*>(rgb16.scanLine(y))[x] =
                QRgba64::fromRgba64(static_cast<quint16>(v * 1000 + 8), static_cast<quint16>(v * 1000 + 7),
                                    static_cast<quint16>(v * 1000 + 6), 65535);
            // The channels add up to 3v + 1, so truncation gives v again.
            pal.setColor(x + 3 * y, qRgb(v, v + 2, v - 1));
            pal.setPixel(x, y, static_cast<uint>(x + 3 * y));
        }
    Expected deep{3, 2, {}};
    for (float v : grey.rows)
        deep.rows.push_back(v * 1000 + 7);
    struct Case {
        const char* what;
        // References, so the cases share the pictures and rows declared above, which must outlive
        // the table.
        const QImage& img;
        const char* format;
        const char* ext;
        const Expected& expected;
    };
    const Case cases[] = {
        {"png grey 8", g8, "png", "png", grey},       {"png grey 16", g16, "png", "png", deep},
        {"png rgb", rgb, "png", "png", grey},         {"png rgba", rgba, "png", "png", grey},
        {"png rgb 16", rgb16, "png", "png", deep},    {"png palette", pal, "png", "png", grey},
        {"pgm", g8, "pgm", "pgm", grey},              {"ppm", rgb, "ppm", "ppm", grey},
        {"bmp palette", pal, "bmp", "bmp", grey},     {"bmp 32-bit", rgba, "bmp", "bmp", grey},
        {"tiff 8-bit grey", g8, "tiff", "tif", grey}, {"tiff 8-bit rgb", rgb, "tiff", "tiff", grey},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string("f.") + c.ext);
        ASSERT_TRUE(saveQt(c.img, path, c.format)) << c.what;
        expectPlanes(quvo::importImage(path), c.expected, c.what);
    }
    // WebP comes from an optional Qt plugin, so its case runs where a writer is installed and is
    // passed over elsewhere.
    if (QImageWriter::supportedImageFormats().contains("webp")) {
        ASSERT_TRUE(saveQt(rgb, dir.file("f.webp"), "webp", 100));  // 100: lossless
        expectPlanes(quvo::importImage(dir.file("f.webp")), grey, "webp lossless");
    }
}

TEST(ImageImport, NetpbmGifAndJpeg) {
    TempDir dir;
    const Expected grey{3, 2, {0, 7, 255, 128, 1, 2}};
    writeBytes(dir.file("t.pgm"), "P2\n# comment\n3 2\n255\n0 7 255\n128 1 2\n");
    expectPlanes(quvo::importImage(dir.file("t.pgm")), grey, "text pgm");
    // The pixel bytes begin with a zero, at which a plain literal would end. The explicit length
    // of 6 keeps them.
    writeBytes(dir.file("b.pgm"), std::string("P5 3 2 255\n") + std::string("\x00\x07\xff\x80\x01\x02", 6));
    expectPlanes(quvo::importImage(dir.file("b.pgm")), grey, "binary pgm");
    // Bilevel: 1 is black, 0 white, expanded to 0..255.
    writeBytes(dir.file("b.pbm"), "P1\n3 2\n1 0 1\n0 0 1\n");
    expectPlanes(quvo::importImage(dir.file("b.pbm")), {3, 2, {0, 255, 0, 255, 255, 0}}, "pbm");

    expectPlanes(quvo::importImage(fixture("grey-3x2.gif")), {3, 2, {10, 20, 30, 40, 50, 60}}, "gif");
    // 2 and 4-bit samples expanded to 0..255 as PNG defines it: times 85 and 17.
    expectPlanes(quvo::importImage(fixture("grey2-4x2.png")), {4, 2, {0, 85, 170, 255, 255, 170, 85, 0}}, "2-bit png");
    // The last sample is 1 here, giving 17, a step that 2-bit data cannot express. The others are
    // 5 * 17 = 85, 10 * 17 = 170 and 15 * 17 = 255.
    expectPlanes(quvo::importImage(fixture("grey4-4x2.png")), {4, 2, {0, 85, 170, 255, 255, 170, 85, 17}}, "4-bit png");

    // JPEG is lossy, so the picture is one flat grey and the check allows a deviation of 2. The
    // unequal sides show a swap of width and height.
    QImage flat(16, 8, QImage::Format_Grayscale8);
    flat.fill(qRgb(90, 90, 90));
    ASSERT_TRUE(saveQt(flat, dir.file("f.jpg"), "jpeg", 95));
    const quvo::FileOutcome j = quvo::importImage(dir.file("f.jpg"));
    ASSERT_TRUE(j) << j.error;
    EXPECT_EQ(j.image->getvbx(), 16);
    EXPECT_EQ(j.image->getvby(), 8);
    EXPECT_NEAR(j.image->getreal(15, 7), 90.0f, 2.0f);
}

TEST(ImageImport, DeepNetpbmKeepsItsSamples) {
    TempDir dir;
    // Corners marked: top left, top right and bottom left differ from the rest.
    const std::vector<unsigned> grey16 = {65535, 7, 256, 1000, 0, 12345};
    // Samples below a maxval of 1000 must come back as they are, not spread over 0..65535.
    const std::vector<unsigned> grey1000 = {1000, 7, 256, 999, 0, 300};
    // (r, g, b) a pixel; grey is (b + g + r) / 3 truncated.
    const std::vector<unsigned> rgb16 = {65535, 65535, 65534, 0, 2, 0,  3, 0, 0,
                                         300, 301, 302,    65535, 0, 0, 1, 1, 1};
    const Expected rgb16Grey{3, 2, {65534, 0, 1, 301, 21845, 1}};
    struct Case {
        const char* what;
        char kind;
        unsigned maxval;
        // A braced list in the table below creates a temporary vector for this reference. Because
        // the table is initialised in place with braces, that temporary lives as long as the table
        // does.
        const std::vector<unsigned>& samples;
        Expected expected;
    };
    // A maxval of 256 is the smallest that takes two bytes a sample, so it guards the border
    // between the two binary forms. In the last case 1000 + 1000 + 999 = 2999 gives 999, and 1 + 1
    // + 0 gives 0.
    const Case cases[] = {
        {"binary pgm 65535", '5', 65535, grey16, {3, 2, {65535, 7, 256, 1000, 0, 12345}}},
        {"text pgm 65535", '2', 65535, grey16, {3, 2, {65535, 7, 256, 1000, 0, 12345}}},
        {"binary pgm 1000", '5', 1000, grey1000, {3, 2, {1000, 7, 256, 999, 0, 300}}},
        {"text pgm 1000", '2', 1000, grey1000, {3, 2, {1000, 7, 256, 999, 0, 300}}},
        {"binary pgm 256", '5', 256, {256, 0, 1, 2, 3, 255}, {3, 2, {256, 0, 1, 2, 3, 255}}},
        {"binary ppm 65535", '6', 65535, rgb16, rgb16Grey},
        {"text ppm 65535", '3', 65535, rgb16, rgb16Grey},
        {"text ppm 1000", '3', 1000, {1000, 1000, 999, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {3, 2, {999, 0, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const std::string bytes = netpbm(c.kind, 3, 2, c.maxval, c.samples);
        const std::string path = dir.file(c.kind == '2' || c.kind == '5' ? "f.pgm" : "f.ppm");
        writeBytes(path, bytes);
        const quvo::FileOutcome r = quvo::importImage(path);
        expectPlanes(r, c.expected, c.what);
        expectPlanes(quvo::importImageData(bytes.data(), bytes.size(), "", "mem"), c.expected,
                     std::string(c.what) + " in memory");
        // A refused import has already been reported by expectPlanes, which returned to here.
        // Going on would use an image that is not there.
        if (!r)
            continue;
        // The byte plane spans the values from the smallest to the largest.
        const auto [lo, hi] = std::minmax_element(c.expected.rows.begin(), c.expected.rows.end());
        // Pixels are compared by value with the extremes, since an extreme can occur more than
        // once: the last case has five zeros, and each of them must map to 0.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const float v = c.expected.rows[static_cast<std::size_t>(y) * 3 + x];
                if (v == *lo) {
                    EXPECT_EQ(r.image->getbyte(x, y), 0) << c.what;
                }
                if (v == *hi) {
                    EXPECT_EQ(r.image->getbyte(x, y), 255) << c.what;
                }
            }
        EXPECT_EQ(r.image->getname(), path);
    }
}

// Deep PGM rows come one at a time: enough rows for several bands, and
// enough columns for several stretches shared out over the workers.
TEST(ImageImport, DeepNetpbmRowsReadAlikeOnAnyThreadCount) {
    const int before = workers::threadCount();
    TempDir dir;
    const int w = 150, h = 600;
    // Grows along both axes to at most 60 * 149 + 90 * 599 + 5 = 62855, so it stays below the
    // maxval of 65535 and no two corners are alike.
    auto value = [](int x, int y) { return static_cast<unsigned>(60 * x + 90 * y + 5); };
    std::vector<unsigned> samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            samples.push_back(value(x, y));
    const std::string path = dir.file("rows.pgm");
    writeBytes(path, netpbm('5', w, h, 65535, samples));
    std::vector<unsigned char> oneThread;
    for (int threads : {1, 5}) {
        // Set before the import, whose work is what gets shared out. The run with one thread comes
        // first and supplies the byte plane that the run with five is held to.
        workers::setThreadCount(threads);
        const quvo::FileOutcome r = quvo::importImage(path);
        ASSERT_TRUE(r) << threads << " threads: " << r.error;
        ASSERT_EQ(r.image->getvbx(), w);
        ASSERT_EQ(r.image->getvby(), h);
        std::vector<unsigned char> seen;
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                ASSERT_EQ(r.image->getreal(x, y), static_cast<float>(value(x, y)))
                    << threads << " threads at " << x << "," << y;
                seen.push_back(r.image->getbyte(x, y));
            }
        if (oneThread.empty())
            oneThread = seen;
        EXPECT_EQ(seen, oneThread) << threads << " threads (byte plane)";
    }
    // From the smallest value (top left) to the largest (bottom right).
    EXPECT_EQ(oneThread.front(), 0);
    EXPECT_EQ(oneThread.back(), 255);
    workers::setThreadCount(before);
}

TEST(ImageImport, EveryBmpOfTheSuiteThatQtReadsAndThe24BitOnesAsTheBmpReaderDoes) {
    // The 24-bit file read both ways gives the same planes.
    const std::string rgb24 = fixture("bmpsuite/g/rgb24.bmp");
    // Read by the class's own BMP reader, whose result serves as the reference for the import.
    VBfns old;
    {
        BoxRecorder boxes;
        ASSERT_EQ(old.openbmpfile(rgb24.c_str()), 0);
    }
    const quvo::FileOutcome r = quvo::importImage(rgb24);
    ASSERT_TRUE(r) << r.error;
    ASSERT_EQ(r.image->getvbx(), old.getvbx());
    ASSERT_EQ(r.image->getvby(), old.getvby());
    for (int x = 0; x < old.getvbx(); ++x)
        for (int y = 0; y < old.getvby(); ++y)
            ASSERT_EQ(r.image->getbyte(x, y), old.getbyte(x, y)) << x << "," << y;
    // 1, 4 and 8-bit palettes, RLE, 16 and 32 bits: the same picture, 127 x 64.
    for (const char* name : {"pal1.bmp", "pal4.bmp", "pal4rle.bmp", "pal8.bmp", "pal8rle.bmp", "pal8topdown.bmp",
                             "pal8os2.bmp", "pal8v5.bmp", "rgb16.bmp", "rgb16-565.bmp", "rgb32.bmp", "rgb32bf.bmp"}) {
        const quvo::FileOutcome b = quvo::importImage(fixture(std::string("bmpsuite/g/") + name));
        ASSERT_TRUE(b) << name << ": " << b.error;
        EXPECT_EQ(b.image->getvbx(), 127) << name;
        EXPECT_EQ(b.image->getvby(), 64) << name;
    }
    // The top-down file shows the same rows as the bottom-up one.
    const quvo::FileOutcome up = quvo::importImage(fixture("bmpsuite/g/pal8.bmp"));
    const quvo::FileOutcome down = quvo::importImage(fixture("bmpsuite/g/pal8topdown.bmp"));
    ASSERT_TRUE(up && down);
    // Rows 0 and 63 are the first and last of the 64. If the row order of either file were
    // mistaken, these two would be exchanged.
    for (int y : {0, 63})
        EXPECT_EQ(up.image->getbyte(5, y), down.image->getbyte(5, y));
}

namespace {

// The CRC-32 that PNG chunks carry, worked out bit by bit from the low end, starting from all ones
// and inverted at the end. Speed does not matter for the few bytes it is given.
std::uint32_t crc32(const unsigned char* p, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0 - (c & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied or left out without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Most significant byte first, as PNG stores its integers: 13 becomes 00 00 00 0d.
void putBig32(std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<char>(v >> shift));
}

// A PNG signature and an IHDR chunk claiming width x height, then nothing.
std::string lyingPng(std::uint32_t width, std::uint32_t height) {
    // The chunk type goes into the same string as the data because the checksum covers both, while
    // the length in front is left out of it.
    std::string chunk = "IHDR";
    putBig32(chunk, width);
    putBig32(chunk, height);
    chunk += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // The length counts the data alone: 4 bytes of width, 4 of height and the 5 that follow,
    // without the type.
    putBig32(png, 13);
    png += chunk;
    // The checksum is correct on purpose. With a wrong one the file could be refused as damaged
    // before its claimed size was looked at.
    putBig32(png, crc32(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size()));
    png += std::string(64, '\0');
    return png;
}

// Least significant byte first, so 42 in two bytes is 2a 00. At most 4 bytes may be asked for, as
// shifting a 32-bit value by 32 is undefined.
void putLittle(std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
}

// A little-endian 16-bit grey TIFF of one strip whose header states width,
// height and the strip's byte count, followed by only two bytes of pixels.
std::string handTiff(std::uint32_t width, std::uint32_t height, std::uint32_t stripBytes) {
    std::string t = "II";
    putLittle(t, 42, 2);
    // The header takes 8 bytes and the pixels 2, which puts the directory at 10 and the strip, in
    // the entry for tag 273, at 8.
    putLittle(t, 10, 4);  // the directory follows the two pixel bytes
    t += std::string(2, '\x01');
    // Each row is tag, type and value, where type 3 is a 16-bit number and 4 a 32-bit one. TIFF
    // wants the tags in ascending order, so a new entry has to go in its place. Rows per strip
    // equal the height, which makes the whole picture one strip.
    const std::uint32_t entries[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 16}, {259, 3, 1}, {262, 3, 1},
                                        {273, 4, 8},     {277, 3, 1},      {278, 4, height}, {279, 4, stripBytes}};
    putLittle(t, std::size(entries), 2);
    for (const auto& e : entries) {
        putLittle(t, e[0], 2);
        putLittle(t, e[1], 2);
        putLittle(t, 1, 4);
        // The value field is 4 bytes wide. A 16-bit value fills its first two and the line after
        // pads the others, keeping the entry at 12 bytes.
        putLittle(t, e[2], e[1] == 3 ? 2 : 4);
        if (e[1] == 3)
            putLittle(t, 0, 2);
    }
    // A next-directory offset of 0 marks this page as the last.
    putLittle(t, 0, 4);
    return t;
}

}  // namespace

TEST(ImageImport, BadFilesAreRefusedWithTheFileAndTheReason) {
    TempDir dir;
    QImage small(3, 2, QImage::Format_Grayscale8);
    small.fill(5);
    ASSERT_TRUE(saveQt(small, dir.file("ok.png"), "png"));
    const std::string png = readBytes(dir.file("ok.png"));
    writeBytes(dir.file("cut.png"), png.substr(0, png.size() / 2));
    std::string flipped = png;
    // Behind this byte come 3 more data bytes, the 4-byte checksum of its chunk and the 12 bytes
    // of the closing IEND chunk. The change thus falls inside chunk data, while the file keeps its
    // length and a good header.
    flipped[flipped.size() - 20] ^= 0x55;
    writeBytes(dir.file("corrupt.png"), flipped);
    // The product is 2^60, whose low 32 bits are zero. A check done in 32 bits would see 0 pixels
    // and let the file through.
    writeBytes(dir.file("huge.png"), lyingPng(1u << 30, 1u << 30));
    writeBytes(dir.file("empty.png"), "");
    writeBytes(dir.file("noise.png"), "this is not an image at all");
    writeBytes(dir.file("cut.pgm"), "P5 3 2 255\n\x01\x02");
    // 16-bit Netpbm: cut short, lying headers, maxval out of range, samples above it.
    const std::string deep = netpbm('5', 3, 2, 65535, {1, 2, 3, 4, 5, 6});
    // Six samples of two bytes make 12, and taking 3 away leaves the 9 that the expected message
    // names.
    writeBytes(dir.file("cut16.pgm"), deep.substr(0, deep.size() - 3));
    // The sixth sample is missing, but the blanks bring the text to 15 bytes, more than two a
    // sample. The lack is expected to show while the samples are read, hence a different reason
    // from that of the binary file.
    writeBytes(dir.file("cut16text.pgm"), "P2 3 2 65535\n1 2 3 4 5     \n");
    // 100000000 pixels are below the limit of 268435456, so what has to stop this file is its
    // length. The next one has 2^32 pixels, is over the limit and would wrap to 0 in 32 bits.
    writeBytes(dir.file("lying16.pgm"), "P5 10000 10000 65535\n\x01\x02");
    writeBytes(dir.file("huge16.ppm"), "P6 65536 65536 65535\n\x01\x02");
    writeBytes(dir.file("zero.pgm"), "P2 3 2 0\n0 0 0 0 0 0\n");
    writeBytes(dir.file("over.pgm"), "P2 3 2 70000\n1 2 3 4 5 6\n");
    writeBytes(dir.file("above.pgm"), "P2 3 2 1000\n1 2 3 4 5 1001\n");
    // The samples are zeros, as both TIFFs must be turned down for their declared sample type and
    // not for their content.
    writeTiff(dir.file("half.tif"), 3, 2, {16, SAMPLEFORMAT_IEEEFP}, [](int, int, int) { return 0.0; });
    writeTiff(dir.file("complex.tif"), 3, 2, {32, SAMPLEFORMAT_COMPLEXINT}, [](int, int, int) { return 0.0; });
    writeTiff(dir.file("ok.tif"), 64, 64, {16}, [](int x, int y, int) { return x + y; });
    const std::string tif = readBytes(dir.file("ok.tif"));
    writeBytes(dir.file("cut.tif"), tif.substr(0, tif.size() / 2));
    // Headers that claim 2^30 x 2^30 pixels, or more pixel bytes than follow.
    writeBytes(dir.file("huge.tif"), handTiff(1u << 30, 1u << 30, 2));
    // States 8192 bytes of pixels where two are present before the directory, at a size well
    // within the limit.
    writeBytes(dir.file("short.tif"), handTiff(64, 64, 64 * 64 * 2));
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"missing.png", "cannot open"},
        {"cut.png", "truncated PNG file"},
        {"corrupt.png", "cannot read"},
        {"huge.png", "1073741824 x 1073741824 = 1152921504606846976 pixels exceeds the limit of 268435456"},
        {"empty.png", "empty"},
        {"noise.png", "unknown or unsupported format"},
        {"cut.pgm", "truncated PGM/PPM file"},
        {"cut16.pgm", "truncated PGM/PPM file: its header states 3 x 2 pixels, which take at least 12 bytes, but only 9 follow"},
        {"cut16text.pgm", "corrupt or truncated PGM/PPM file"},
        {"lying16.pgm", "truncated PGM/PPM file: its header states 10000 x 10000 pixels"},
        {"huge16.ppm", "65536 x 65536 = 4294967296 pixels exceeds the limit of 268435456"},
        {"zero.pgm", "maxval of input image is zero"},
        {"over.pgm", "maxval of input image (70000) is too large"},
        {"above.pgm", "sample value 1001 exceeds the image maxval of 1000"},
        {"half.tif", "unsupported TIFF sample format: 16-bit floating-point"},
        {"complex.tif", "unsupported TIFF sample format"},
        {"cut.tif", "not a readable TIFF file"},
        {"short.tif", "truncated TIFF file"},
        {"huge.tif", "exceeds the limit of 268435456 pixels"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.file);
        const quvo::FileOutcome r = quvo::importImage(path);
        EXPECT_FALSE(r) << c.file;
        // Searching backwards from position 0 can match at the start alone, so this demands that
        // the message begins with the path.
        EXPECT_EQ(r.error.rfind(path + ": ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.file << ": " << r.error;
        // The same bytes must be refused from memory too. The missing file reads as an empty
        // string, so that pass hands over zero bytes.
        const std::string bytes = readBytes(path);
        EXPECT_FALSE(quvo::importImageData(bytes.data(), bytes.size(), c.file, "mem")) << c.file;
    }
}

TEST(ImageImport, PixelLimitComesFromTheSettingAndBoundsBombs) {
    TempDir dir;
    // Four million zero pixels compress to a few kilobytes.
    QImage big(2000, 2000, QImage::Format_Grayscale8);
    big.fill(0);
    ASSERT_TRUE(saveQt(big, dir.file("bomb.png"), "png"));
    writeTiff(dir.file("bomb.tif"), 2000, 2000, {16, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, false, COMPRESSION_ADOBE_DEFLATE},
              [](int, int, int) { return 0.0; });
    {
        // The limit applies within this block alone. The import after it must succeed again on the
        // same PNG, so the setting has to be looked up anew and not remembered from an earlier
        // call.
        EnvSetting limit("QUVO_MAX_PIXELS", "1000000");
        for (const char* f : {"bomb.png", "bomb.tif"}) {
            const quvo::FileOutcome r = quvo::importImage(dir.file(f));
            EXPECT_FALSE(r) << f;
            EXPECT_NE(r.error.find("2000 x 2000 = 4000000 pixels exceeds the limit of 1000000 pixels"),
                      std::string::npos) << r.error;
        }
    }
    EXPECT_TRUE(quvo::importImage(dir.file("bomb.png")));
}

TEST(ImageImport, LargeDeepImagesPassQtsOwnAllocationLimit) {
    // 8192 x 8192 at 16 bits is 128 MB, Qt's default limit for one image.
    TempDir dir;
    QImage img(8192, 8192, QImage::Format_Grayscale16);
    img.fill(0);
    // One bright pixel in the last corner. It comes out right if the picture was read to its end,
    // and with zeros elsewhere it spans the full range, so its byte is 255.
    reinterpret_cast<quint16*>(img.scanLine(8191))[8191] = 65535;
    ASSERT_TRUE(saveQt(img, dir.file("big.png"), "png"));
    // Frees the 128 MB of the source picture before the import needs as much again.
    img = QImage();
    const quvo::FileOutcome r = quvo::importImage(dir.file("big.png"));
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.image->getreal(8191, 8191), 65535.0f);
    EXPECT_EQ(r.image->getbyte(8191, 8191), 255);
}

TEST(ImageImport, TypesByExtension) {
    for (const char* p : {"a.png", "a.PNG", "dir/a.tif", "a.tiff", "a.jpg", "a.JPEG", "a.pgm", "a.ppm", "a.pbm",
                          "a.gif", "a.webp"})
        EXPECT_TRUE(quvo::isImportOnlyType(p)) << p;
    // The extension is taken from the file name proper: "a.png/x" has its dot in a folder name,
    // and "png" has none. A .bmp is not import-only, yet the next check shows that it can be
    // imported.
    for (const char* p : {"a.bmp", "a.img", "a.qvw", "png", "a.png/x", "a"})
        EXPECT_FALSE(quvo::isImportOnlyType(p)) << p;
    EXPECT_TRUE(quvo::isImportType("a.bmp"));
    EXPECT_FALSE(quvo::isImportType("a.img"));
}

// A FIFO once kept the import waiting for a writer for ever.
TEST(ImageImport, FilesThatAreNotRegularAreRefusedWithoutReading) {
    TempDir dir;
    // Opening a FIFO for reading waits until something opens it for writing, so the kind of file
    // has to be found out before the open.
    ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    // The name is a link to a device that delivers zeros without end. What counts is the target,
    // since the link on its own would not tell that this is no regular file.
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero.tif").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder.png").c_str(), 0700), 0);
    // The signal's default action ends the whole test program, not just this test.
    alarm(20);  // an import that blocks fails the test instead of hanging it
    for (const char* name : {"pipe.png", "zero.tif", "folder.png"}) {
        const quvo::FileOutcome r = quvo::importImage(dir.file(name));
        EXPECT_FALSE(r) << name;
        EXPECT_EQ(r.error, dir.file(name) + ": not a regular file");
    }
    // Cancels the timer, which would otherwise strike in the middle of a later test.
    alarm(0);
}

// The fixtures hold dark samples, so a white level taken from the largest sample would be far off.
// It must follow from the sample type or the maxval.
TEST(ImageImport, WhiteIsTheFullScaleSampleOfTheFile) {
    TempDir dir;
    QImage deep(3, 2, QImage::Format_Grayscale16);
    deep.fill(0);
    ASSERT_TRUE(saveQt(deep, dir.file("g16.png"), "png"));
    QImage bytes(3, 2, QImage::Format_Grayscale8);
    bytes.fill(0);
    ASSERT_TRUE(saveQt(bytes, dir.file("g8.png"), "png"));
    writeTiff(dir.file("g16.tif"), 3, 2, {16}, [](int, int, int) { return 1.0; });
    writeTiff(dir.file("f32.tif"), 3, 2, {32, SAMPLEFORMAT_IEEEFP}, [](int, int, int) { return 0.5; });
    writeBytes(dir.file("g1000.pgm"), netpbm('5', 3, 2, 1000, {1, 2, 3, 4, 5, 6}));
    // A maxval of 15 is expected to report 255, in contrast to 1000, which is reported as it
    // stands.
    writeBytes(dir.file("g15.pgm"), netpbm('5', 3, 2, 15, {1, 2, 3, 4, 5, 6}));
    const struct {
        const char* file;
        double white;
    } cases[] = {{"g8.png", 255}, {"g16.png", 65535}, {"g16.tif", 65535},
                 {"f32.tif", 255}, {"g1000.pgm", 1000}, {"g15.pgm", 255}};
    for (const auto& c : cases) {
        const quvo::FileOutcome r = quvo::importImage(dir.file(c.file));
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.white, c.white) << c.file;
    }
}
