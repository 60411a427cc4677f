// Tile-compressed FITS images read through cfitsio, value for value as
// astropy reads them: astropy's own comp.fits and compressed_image.fits, and
// small images of every compression and quantisation made with astropy
// (tests/fixtures/fits/make_fits_fixtures.py, which also wrote the values).
#include "fits_io.h"
#include "heap_patterns.h"
#include "image_import.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// An unreadable path gives an empty string and no error here, so callers notice it through a later
// check, such as the size assertion on the expected values.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The real plane row by row from the file's first row, as little-endian
// float32 bytes: the layout of astropy's values.
std::string rowsAsBytes(const VBfns& image) {
    const int w = image.getvbx(), h = image.getvby();
    std::string out;
    out.reserve(static_cast<std::size_t>(w) * h * 4);
    const float* plane = image.realplane().data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The plane is stored column after column, so sample (x, y) lies at x * h + y: in a 64
            // x 48 image, (2, 5) is element 2 * 48 + 5 = 101. Copying the bits keeps not-a-number
            // and the sign of zero as they are.
            std::uint32_t bits = 0;
            std::memcpy(&bits, plane + static_cast<std::size_t>(x) * h + y, 4);
            // Shifting the value gives the lowest byte first on a host of either byte order: 1.0f,
            // with bits 0x3f800000, comes out as 00 00 80 3f.
            for (int k = 0; k < 4; ++k)
                out.push_back(static_cast<char>(bits >> (8 * k)));
        }
    return out;
}

// 64-bit FNV-1a. The loop takes the bytes as unsigned, since a negative char would be
// sign-extended and flip the upper bits of the hash; the product is meant to wrap modulo 2^64.
std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char b : bytes)
        hash = (hash ^ b) * 0x100000001b3u;
    return hash;
}

}  // namespace

TEST(FitsCompressed, EveryCompressionReadsAsAstropyReadsIt) {
    const struct {
        const char* file;
        int width, height;
    } cases[] = {
        {"compressed_image", 10, 10},      {"rice-dither1", 64, 48},     {"rice-dither2", 64, 48},
        {"gzip1-nodither", 64, 48},        {"gzip2-int32", 64, 48},      {"hcompress-int16", 64, 48},
        {"plio-int32", 64, 48},            {"rice-tiles-int16", 64, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = fixture(std::string("fits/") + c.file + ".fits");
        const std::string expected = readBytes(fixture(std::string("fits/") + c.file + ".f32"));
        // Stops on a missing or short list of values before anything is compared: 64 x 48 samples
        // need 12288 bytes.
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.width) * c.height * 4);
        const std::string bytes = readBytes(path);
        // From disk and from memory, each under two heap patterns.
        for (unsigned char pattern : {0x00, 0xa5}) {
            // The pattern is set straight before the import, so that any element the reader leaves
            // unwritten would show up as a difference from the expected bytes.
            heap_patterns::fill(pattern);
            const quvo::FileOutcome fromFile = quvo::importImage(path);
            ASSERT_TRUE(fromFile) << fromFile.error;
            ASSERT_EQ(fromFile.image->getvbx(), c.width);
            ASSERT_EQ(fromFile.image->getvby(), c.height);
            // Comparing bytes makes equal not-a-number samples match, which comparing floats would
            // not. EXPECT_TRUE keeps a failure from printing thousands of raw bytes.
            EXPECT_TRUE(rowsAsBytes(*fromFile.image) == expected);
            // The read from memory gets the complement, 0xff after 0x00 and 0x5a after 0xa5, so it
            // does not run on the same fill as the read from disk.
            heap_patterns::fill(static_cast<unsigned char>(~pattern));
            // The format argument is empty and the name has no extension, so nothing but the bytes
            // themselves tells that this is FITS.
            const quvo::FileOutcome fromMemory = quvo::importImageData(bytes.data(), bytes.size(), "", c.file);
            ASSERT_TRUE(fromMemory) << fromMemory.error;
            EXPECT_TRUE(rowsAsBytes(*fromMemory.image) == expected);
        }
    }
    // astropy's 440 x 300 RICE_1 image, held against the hash of astropy's values.
    const quvo::FileOutcome comp = quvo::importImage(fixture("fits/comp.fits"));
    ASSERT_TRUE(comp) << comp.error;
    ASSERT_EQ(comp.image->getvbx(), 440);
    ASSERT_EQ(comp.image->getvby(), 300);
    std::ifstream hashFile(fixture("fits/comp.fnv1a"));
    std::string hex;
    hashFile >> hex;
    // The file holds the hash as hexadecimal text. If it is missing or empty, stoull throws and
    // the test fails.
    EXPECT_EQ(fnv1a(rowsAsBytes(*comp.image)), std::stoull(hex, nullptr, 16));
}

TEST(FitsCompressed, ACutTableIsRefusedAsTruncated) {
    const std::string whole = readBytes(fixture("fits/comp.fits"));
    // Within the table's header, its rows, its heap, and just short of the heap's end.
    const std::string needs = "cut.fits: truncated FITS file: its compressed image needs 69296 bytes of data";
    const struct {
        // Bytes kept from the start of the file. The table's data begin at 14400, five blocks of
        // 2880, so 14500 leaves 100 bytes of them and the last case leaves 69295 of the 69296
        // needed. At 5000 the header itself is incomplete, so no size is expected in the message.
        std::size_t keep;
        std::string reason;
    } cases[] = {{5000, "cut.fits: truncated FITS file"}, {14500, needs}, {40000, needs}, {14400 + 69296 - 1, needs}};
    for (const auto& [keep, reason] : cases) {
        SCOPED_TRACE(keep);
        TempDir dir;
        const std::string cut = whole.substr(0, keep);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is imported.
        std::ofstream(dir.file("cut.fits"), std::ios::binary) << cut;
        const quvo::FileOutcome fromFile = quvo::importImage(dir.file("cut.fits"));
        EXPECT_FALSE(fromFile);
        EXPECT_NE(fromFile.error.find(reason), std::string::npos) << fromFile.error;
        const quvo::FileOutcome fromMemory = quvo::importImageData(cut.data(), cut.size(), "", "cut.fits");
        // The message from disk has the directory in front of the name. From the name on, it has
        // to be the same text as the one from memory.
        EXPECT_EQ(fromMemory.error, fromFile.error.substr(fromFile.error.find("cut.fits")));
    }
}

TEST(FitsCompressed, TheMemoryAdmissionIsAskedBeforeThePlanes) {
    TempDir dir;
    const std::string plain = dir.file("plain.fits");
    ASSERT_TRUE(quvo::writeRealFits(VBfns(600, 400), plain));
    for (const std::string& path : {plain, fixture("fits/comp.fits")}) {
        SCOPED_TRACE(path);
        // The limit covers this one import. It is lifted before the checks, so the last import of
        // the loop shows that the same file reads once the limit is gone.
        setenv("QUVO_MAX_MEMORY", "1M", 1);
        const quvo::FileOutcome refused = quvo::importImage(path);
        unsetenv("QUVO_MAX_MEMORY");
        EXPECT_FALSE(refused);
        // rfind with position 0 tests for a prefix: it yields 0 when the message starts with the
        // text and npos otherwise. The amount needed differs between the two files and is left
        // open.
        EXPECT_EQ(refused.error.rfind("not enough memory for " + path + ": needs ", 0), 0u) << refused.error;
        EXPECT_NE(refused.error.find(", 1.0 MB available"), std::string::npos) << refused.error;
        EXPECT_TRUE(quvo::importImage(path));
    }
}
