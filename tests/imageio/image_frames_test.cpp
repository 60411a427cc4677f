// The frames of series files: files written by tifffile, PIL, astropy and
// mrcfile, and real DM3/DM4 files read by hyperspy (tests/fixtures/frames,
// whose script records what the peers read), each frame read exactly and
// alike under different heap contents; and the damaged files that must be
// refused with a clear reason.
#include "image_frames.h"

#include "heap_patterns.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace quvo;

namespace {

struct Expected {
    std::string path;
    int frames = 0, width = 0, height = 0;
    double pixelWidth = 1, pixelHeight = 1;
    std::string unit;
    std::vector<std::vector<float>> values;  // per frame, row by row
};

std::vector<Expected> expectedFiles() {
    std::ifstream in(fixture("frames/expected.txt"));
    std::vector<Expected> all;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word, name;
        Expected e;
        words >> word >> name >> e.frames >> e.width >> e.height >> e.pixelWidth >> e.pixelHeight >> e.unit;
        e.path = name.starts_with("/") ? name : fixture("frames/" + name);
        for (int k = 0; k < e.frames && std::getline(in, line); ++k) {
            std::istringstream values(line);
            std::vector<float> frame;
            for (double v; values >> v;)
                frame.push_back(static_cast<float>(v));
            e.values.push_back(std::move(frame));
        }
        all.push_back(std::move(e));
    }
    return all;
}

std::string unitOf(const PixelSize& size) {
    if (!size.known())
        return "pixel";
    return std::string(size.perUnit ? "1/" : "") + unitWord(size.unit);
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(ImageFrames, EveryFrameReadsAsThePeersReadIt) {
    const std::vector<Expected> files = expectedFiles();
    ASSERT_GT(files.size(), 10u);
    for (const Expected& e : files) {
        SCOPED_TRACE(e.path);
        FramesOpened opened = openFrames(e.path);
        ASSERT_TRUE(opened) << opened.error;
        ASSERT_EQ(opened.reader->frames(), e.frames);
        for (int k = 0; k < e.frames; ++k) {
            heap_patterns::fill(0x00);
            FileOutcome once = opened.reader->read(k);
            heap_patterns::fill(0xff);
            FileOutcome again = opened.reader->read(k);
            ASSERT_TRUE(once.image && again.image) << once.error << again.error;
            EXPECT_EQ(heap_patterns::planes(*once.image), heap_patterns::planes(*again.image)) << "frame " << k;
            const VBfns& image = *once.image;
            ASSERT_EQ(image.getvbx(), e.width);
            ASSERT_EQ(image.getvby(), e.height);
            for (int y = 0; y < e.height; ++y)
                for (int x = 0; x < e.width; ++x) {
                    const float want = e.values[k][static_cast<std::size_t>(y * e.width + x)];
                    // Exact but for the magnitudes of complex data, which
                    // numpy and we round each in its own way.
                    EXPECT_NEAR(image.getreal(x, y), want, std::fabs(want) * 2e-7)
                        << "frame " << k << " at " << x << ", " << y;
                }
            const PixelSize& size = image.getpixelsize();
            EXPECT_EQ(unitOf(size), e.unit);
            if (size.known()) {
                EXPECT_NEAR(size.width, e.pixelWidth, e.pixelWidth * 1e-6);
                EXPECT_NEAR(size.height, e.pixelHeight, e.pixelHeight * 1e-6);
            }
        }
        // The import reads the first frame, and a stack all of them.
        FileOutcome first = importImage(e.path);
        ASSERT_TRUE(first) << first.error;
        EXPECT_EQ(first.image->getreal(0, 0), e.values[0][0]);
        StackResult stack = importStack(e.path);
        ASSERT_TRUE(stack) << stack.error;
        ASSERT_EQ(stack.stack->frames(), e.frames);
        const int last = e.frames - 1;
        auto shown = stack.stack->container(last);
        EXPECT_EQ(heap_patterns::planes(*shown), heap_patterns::planes(*opened.reader->read(last).image));
    }
}

TEST(ImageFrames, SeriesInMemoryReadAsFromTheFile) {
    for (const char* name : {"pages16.tif", "frames.gif", "float32.mrc"}) {
        const std::string bytes = readBytes(fixture(std::string("frames/") + name));
        FramesOpened fromFile = openFrames(fixture(std::string("frames/") + name));
        FramesOpened fromMemory = openFramesData(bytes.data(), bytes.size(), name);
        ASSERT_TRUE(fromFile && fromMemory) << fromMemory.error;
        ASSERT_EQ(fromMemory.reader->frames(), fromFile.reader->frames());
        const int last = fromFile.reader->frames() - 1;
        EXPECT_EQ(heap_patterns::planes(*fromMemory.reader->read(last).image),
                  heap_patterns::planes(*fromFile.reader->read(last).image))
            << name;
    }
}

TEST(ImageFrames, DamagedSeriesAreRefusedWithTheReason) {
    TempDir dir;
    const std::string mrc = readBytes(fixture("frames/float32.mrc"));
    const std::string dm3 = readBytes("/usr/lib/python3/dist-packages/hyperspy/tests/io/dm3_2D_data/test_STEM_image.dm3");
    const std::string dm4 = readBytes("/usr/lib/python3/dist-packages/hyperspy/tests/io/dm4_2D_data/test-1.dm4");
    ASSERT_FALSE(dm3.empty() || dm4.empty()) << "python3-hyperspy's test files are missing";
    // A 3-D FITS of NAXIS3 = 0.
    std::string fits;
    for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    3",
                             "NAXIS1  =                    4", "NAXIS2  =                    4", "NAXIS3  =                    0",
                             "END"}) {
        std::string c = card;
        c.resize(80, ' ');
        fits += c;
    }
    fits.resize(2880, ' ');
    // An MRC whose header claims more sections than the file holds, and one
    // of a mode that holds no grey image.
    std::string moreSections = mrc;
    moreSections[8] = 4;
    std::string complexMode = mrc;
    complexMode[12] = 4;
    // A DM tag tree cut short, one whose group claims a million tags, and
    // one of groups nested without end.
    std::string deep = dm3.substr(0, 12);
    for (int k = 0; k < 200; ++k)
        deep += std::string("\0\0\0\0\0\1\x14\0\0", 9);
    std::string manyTags = dm3;
    manyTags[14] = 0x0f;
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"cube.fits", fits, "NAXIS3 = 0"},
        {"cut.mrc", mrc.substr(0, mrc.size() - 10), "truncated MRC file"},
        {"more.mrc", moreSections, "truncated MRC file"},
        {"complex.mrc", complexMode, "unsupported MRC mode 4"},
        {"header.mrc", mrc.substr(0, 1000), "truncated MRC file"},
        {"cut.dm3", dm3.substr(0, dm3.size() / 2), "truncated DM file"},
        {"cut.dm4", dm4.substr(0, 300), "truncated DM file"},
        {"many.dm3", manyTags, "DM file"},
        {"deep.dm3", deep, "nested deeper"},
        {"spectrum.dm3",
         readBytes("/usr/lib/python3/dist-packages/hyperspy/tests/io/dm3_1D_data/test-EELS_spectrum.dm3"),
         "holds no image"},
        {"si.dm4", readBytes("/usr/lib/python3/dist-packages/hyperspy/tests/io/dm4_2D_data/test-MonoCL_spectrum-SI.dm4"),
         "holds no image"},
        {"si3.dm4",
         readBytes("/usr/lib/python3/dist-packages/hyperspy/tests/io/dm4_2D_data/test-MonarcCL_spectrum-SI.dm4"),
         "holds no image"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        writeBytes(path, c.bytes);
        FramesOpened opened = openFrames(path);
        EXPECT_FALSE(opened) << c.name;
        EXPECT_NE(opened.error.find(path), std::string::npos) << opened.error;
        EXPECT_NE(opened.error.find(c.reason), std::string::npos) << c.name << ": " << opened.error;
        FileOutcome imported = importImage(path);
        EXPECT_FALSE(imported) << c.name;
        EXPECT_FALSE(openFramesData(c.bytes.data(), c.bytes.size(), c.name)) << c.name;
    }
}

// A stack's frames are decoded straight into its values, several at once;
// they must be the real planes of the frames read one by one, bit for bit,
// whatever the heap held before.
TEST(ImageFrames, StackValuesAreTheFramesRealPlanes) {
    const auto sameAsFrames = [](FramesOpened& opened, const ImageStack& stack, const std::string& what) {
        ASSERT_EQ(stack.frames(), opened.reader->frames()) << what;
        const std::size_t n = static_cast<std::size_t>(stack.width()) * static_cast<std::size_t>(stack.height());
        for (int k = 0; k < stack.frames(); ++k) {
            FileOutcome frame = opened.reader->read(k);
            ASSERT_TRUE(frame) << frame.error;
            EXPECT_EQ(std::memcmp(stack.values(k), frame.image->realplane().data(), n * sizeof(float)), 0)
                << what << " frame " << k;
        }
        EXPECT_EQ(heap_patterns::planes(*stack.container(0)), heap_patterns::planes(*opened.reader->read(0).image))
            << what;
    };
    for (const Expected& e : expectedFiles()) {
        SCOPED_TRACE(e.path);
        heap_patterns::fill(0x00);
        StackResult once = importStack(e.path);
        heap_patterns::fill(0xff);
        StackResult again = importStack(e.path);
        ASSERT_TRUE(once && again) << once.error << again.error;
        FramesOpened opened = openFrames(e.path);
        ASSERT_TRUE(opened) << opened.error;
        sameAsFrames(opened, *once.stack, "once");
        sameAsFrames(opened, *again.stack, "again");
    }
    for (const char* name : {"pages16.tif", "float32.mrc"}) {
        const std::string bytes = readBytes(fixture(std::string("frames/") + name));
        FramesOpened inMemory = openFramesData(bytes.data(), bytes.size(), name);
        ASSERT_TRUE(inMemory) << inMemory.error;
        StackResult stack = readStack(inMemory, name);
        ASSERT_TRUE(stack) << stack.error;
        FramesOpened again = openFramesData(bytes.data(), bytes.size(), name);
        sameAsFrames(again, *stack.stack, name);
    }
}


namespace {

// A series of pages of 16-bit samples, width x height, written by libtiff
// in strips of rowsPerStrip rows or in tiles of tile x tile, in either byte
// order, with a small page of another size (a thumbnail, no frame) after
// the first.
void writeSeries(const std::string& path, int width, int height, int pages, int rowsPerStrip, int tile,
                 bool bigEndian) {
    TIFF* t = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    ASSERT_NE(t, nullptr);
    const auto page = [&](int w, int h, int k) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        const auto value = [&](int x, int y) { return static_cast<std::uint16_t>((x * 131 + y * 7919 + k * 40503) & 0xffff); };
        if (tile != 0) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
            TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
            std::vector<std::uint16_t> buf(static_cast<std::size_t>(tile) * tile);
            for (int y0 = 0; y0 < h; y0 += tile)
                for (int x0 = 0; x0 < w; x0 += tile) {
                    for (int y = 0; y < tile; ++y)
                        for (int x = 0; x < tile; ++x)
                            buf[static_cast<std::size_t>(y) * tile + x] = value(x0 + x, y0 + y);
                    TIFFWriteTile(t, buf.data(), x0, y0, 0, 0);
                }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
            std::vector<std::uint16_t> row(static_cast<std::size_t>(w));
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x)
                    row[static_cast<std::size_t>(x)] = value(x, y);
                TIFFWriteScanline(t, row.data(), y, 0);
            }
        }
        TIFFWriteDirectory(t);
    };
    for (int k = 0; k < pages; ++k) {
        page(width, height, k);
        if (k == 0)
            page(8, 8, 99);
    }
    TIFFClose(t);
}

}  // namespace

// Pages reached from their directories and turned into columns in bands
// that span strips: every value where it belongs, for sizes that are no
// multiple of the band or of four, strips of a few rows, and tiles.
TEST(ImageFrames, TiffPagesOfAnyLayoutReadIntoTheirColumns) {
    struct Case {
        int width, height, rowsPerStrip, tile;
        bool bigEndian;
    };
    const Case cases[] = {{301, 263, 7, 0, false},  {64, 600, 600, 0, false}, {1, 5, 1, 0, false},
                          {259, 130, 0, 32, false}, {6, 517, 256, 0, false},  {301, 263, 7, 0, true}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string path = dir.file("series.tif");
        writeSeries(path, c.width, c.height, 4, c.rowsPerStrip, c.tile, c.bigEndian);
        StackResult stack = importStack(path);
        ASSERT_TRUE(stack) << stack.error;
        ASSERT_EQ(stack.stack->frames(), 4);
        const std::size_t h = static_cast<std::size_t>(c.height);
        for (int k = 0; k < 4; ++k)
            for (int x = 0; x < c.width; ++x)
                for (int y = 0; y < c.height; ++y) {
                    const float want = static_cast<float>((x * 131 + y * 7919 + k * 40503) & 0xffff);
                    ASSERT_EQ(stack.stack->values(k)[static_cast<std::size_t>(x) * h + static_cast<std::size_t>(y)], want)
                        << "frame " << k << " at " << x << ", " << y;
                }
        EXPECT_EQ(stack.stack->container(3)->getsampledepth(), SampleDepth::bits16);
    }
}

namespace {

// Frames made up of their number, the one at `bad` failing to read.
class MadeFrames : public FrameReader {
public:
    MadeFrames(int frames, int bad, bool parallel) : frames_(frames), bad_(bad), parallel_(parallel) {}
    int frames() const override { return frames_; }
    int width() const override { return 12; }
    int height() const override { return 10; }
    FileOutcome read(int) override { return FileOutcome::refused("made: no container"); }
    std::string readValues(int index, float* out) override {
        if (index == bad_)
            return "made: frame " + std::to_string(index + 1) + " is damaged";
        for (int k = 0; k < 120; ++k)
            out[k] = static_cast<float>((k * 37 + index * 11) % 23);
        return {};
    }
    bool valuesInParallel() const override { return parallel_; }

private:
    int frames_, bad_;
    bool parallel_;
};

}  // namespace

// Frames read ahead while the one before is transformed add up as frames
// read in turn do, in order; a frame that cannot be read stops the sum there.
TEST(ImageFrames, FramePowersReadOnAThreadAddAsReadInTurn) {
    for (const bool parallel : {false, true}) {
        MadeFrames frames(9, -1, parallel);
        PowerSum ahead, inTurn;
        int failed = -1;
        EXPECT_EQ(addFramePowers(frames, 2, 9, ahead, failed), "");
        EXPECT_EQ(failed, -1);
        std::vector<float> values(120);
        for (int k = 2; k < 9; ++k) {
            ASSERT_EQ(frames.readValues(k, values.data()), "");
            ASSERT_TRUE(inTurn.addValues(values.data(), 12, 10, {}));
        }
        ASSERT_EQ(ahead.count(), 7);
        const Farray a = ahead.mean(), b = inTurn.mean();
        EXPECT_TRUE(std::equal(a.data(), a.data() + 120, b.data())) << parallel;

        MadeFrames damaged(9, 6, parallel);
        PowerSum cut;
        EXPECT_EQ(addFramePowers(damaged, 0, 9, cut, failed), "made: frame 7 is damaged");
        EXPECT_EQ(failed, 6);
        EXPECT_LE(cut.count(), 6);
    }
}

namespace {

// A FITS cube of 16-bit samples, width x height x planes, written card by card.
std::string fitsCube(int width, int height, int planes) {
    std::string head;
    const auto card = [&](const std::string& text) { head += text + std::string(80 - text.size(), ' '); };
    const auto number = [&](const char* key, long long v) {
        std::string k = key;
        k.resize(8, ' ');
        const std::string value = std::to_string(v);
        card(k + "= " + std::string(20 - value.size(), ' ') + value);
    };
    card("SIMPLE  =                    T");
    number("BITPIX", 16);
    number("NAXIS", 3);
    number("NAXIS1", width);
    number("NAXIS2", height);
    number("NAXIS3", planes);
    card("END");
    head.resize((head.size() + 2879) / 2880 * 2880, ' ');
    std::string data;
    for (int k = 0; k < planes; ++k)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int v = (x * 37 + y * 101 + k * 1009) % 30000 - 15000;
                data += static_cast<char>((v >> 8) & 0xff);
                data += static_cast<char>(v & 0xff);
            }
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return head + data;
}

}  // namespace

// FITS planes read one by one from the open file: a cube's planes in their
// columns, and every image the FITS reader reads (tile-compressed ones too)
// read into a stack as its single frame, bit for bit.
TEST(ImageFrames, FitsPlanesReadFromTheOpenFile) {
    TempDir dir;
    const std::string cube = dir.file("cube.fits");
    writeBytes(cube, fitsCube(301, 263, 3));
    StackResult stack = importStack(cube);
    ASSERT_TRUE(stack) << stack.error;
    ASSERT_EQ(stack.stack->frames(), 3);
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 301; ++x)
            for (int y = 0; y < 263; ++y)
                ASSERT_EQ(stack.stack->values(k)[static_cast<std::size_t>(x) * 263 + static_cast<std::size_t>(y)],
                          static_cast<float>((x * 37 + y * 101 + k * 1009) % 30000 - 15000))
                    << k << " at " << x << ", " << y;
    FramesOpened opened = openFrames(cube);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.reader->read(3).error, cube + " has 3 frames");
    EXPECT_EQ(heap_patterns::planes(*stack.stack->container(2)), heap_patterns::planes(*opened.reader->read(2).image));

    for (const char* name : {"comp.fits", "compressed_image.fits", "gzip1-nodither.fits", "gzip2-int32.fits",
                             "hcompress-int16.fits", "plio-int32.fits", "rice-dither1.fits", "rice-tiles-int16.fits"}) {
        const std::string path = fixture(std::string("fits/") + name);
        FileOutcome image = importImage(path);
        StackResult one = importStack(path);
        ASSERT_TRUE(image && one) << image.error << one.error;
        ASSERT_EQ(one.stack->frames(), 1);
        const std::size_t n = static_cast<std::size_t>(image.image->getvbx()) * image.image->getvby();
        EXPECT_EQ(std::memcmp(one.stack->values(0), image.image->realplane().data(), n * sizeof(float)), 0) << name;
        EXPECT_EQ(heap_patterns::planes(*one.stack->container(0)), heap_patterns::planes(*image.image)) << name;
    }
}
