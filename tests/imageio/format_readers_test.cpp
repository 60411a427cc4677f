// The readers of each format: PngSuite read to the grey rule exactly
// (against values worked out without libpng), the same planes whatever the
// heap holds, run-length and GIF pixels that the file does not cover,
// truncated files of every format refused, and memory asked for before the
// planes are made.
#include "image_import.h"

#include "heap_patterns.h"
#include "test_support.h"
#include "vbfns1.h"
#include "memory_admission.h"
#include "worker_pool.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string; nothing is reported here.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream lives for this statement only, so the file is closed and complete when the function
// returns.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sets an environment variable for the length of a scope, so that a failed ASSERT, which returns
// early, cannot leave a memory limit in force for the tests that follow. The end of the scope
// removes the variable; a value it had before is not put back.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~EnvSetting() { unsetenv(name_); }

private:
    // Kept as a pointer without a copy, so the name must outlive the object; the callers pass
    // string literals.
    const char* name_;
};

// A 16-bit binary PGM as make_expected.py writes it: width, height, values
// row by row.
struct Grey {
    // After readExpected, v holds w * h values, and pixel (x, y) is v[y * w + x].
    int w = 0, h = 0;
    std::vector<unsigned> v;
};

Grey readExpected(const std::string& path) {
    const std::string b = readBytes(path);
    Grey g;
    unsigned maxval = 0;
    int used = 0;
    // %n stores how many characters were consumed and does not count as a conversion, so a
    // complete header returns 3, not 4.
    EXPECT_EQ(std::sscanf(b.c_str(), "P5 %d %d %u%n", &g.w, &g.h, &maxval, &used), 3) << path;
    // Exactly one whitespace character separates the header from the samples. A header "P5 32 32
    // 65535" is 14 characters long, so the samples start at 15.
    std::size_t at = static_cast<std::size_t>(used) + 1;
    // 16-bit PGM samples have the high byte first: 0x12 0x34 is 4660. The casts stop a char above
    // 0x7f from being sign-extended into the upper bits.
    for (int i = 0; i < g.w * g.h; ++i, at += 2)
        g.v.push_back(static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]));
    return g;
}

std::string qtBytes(const QImage& img, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, format);
    // A negative quality leaves the setting alone, so the writer uses its own default for the
    // format.
    if (quality >= 0)
        w.setQuality(quality);
    EXPECT_TRUE(w.write(img)) << format;
    return bytes.toStdString();
}

// Lowest byte first, as BMP and GIF store their numbers: 40 in four bytes is 28 00 00 00. At most
// four bytes make sense for the 32-bit value.
void putLittle(std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
}

// A BMP of width x height with an info header of 40 bytes, the palette of
// grey levels given and the pixel bytes as stored.
std::string bmp(int w, int h, int bpp, std::uint32_t compression, const std::vector<int>& palette,
                const std::string& pixels) {
    std::string info;
    putLittle(info, 40, 4);
    putLittle(info, static_cast<std::uint32_t>(w), 4);
    // A positive height means that the rows are stored from the bottom up, so the first row in
    // pixels is the lowest one of the image.
    putLittle(info, static_cast<std::uint32_t>(h), 4);
    putLittle(info, 1, 2);
    putLittle(info, static_cast<std::uint32_t>(bpp), 2);
    // 0 is uncompressed, 1 is RLE8 and 2 is RLE4. Uncompressed rows must reach this function
    // already padded to a multiple of four bytes.
    putLittle(info, compression, 4);
    putLittle(info, static_cast<std::uint32_t>(pixels.size()), 4);
    putLittle(info, 2835, 4);
    putLittle(info, 2835, 4);
    putLittle(info, static_cast<std::uint32_t>(palette.size()), 4);
    putLittle(info, 0, 4);
    // A palette entry is four bytes, blue, green, red and a reserved zero; equal colours make it
    // grey. The palette is appended to info, so info.size() counts it in the sums below.
    for (int g : palette)
        info += std::string(3, static_cast<char>(g)) + '\0';
    std::string out = "BM";
    putLittle(out, static_cast<std::uint32_t>(14 + info.size() + pixels.size()), 4);
    putLittle(out, 0, 4);
    // Offset of the pixels, behind the 14-byte file header, the info header and the palette: with
    // four colours, 14 + 40 + 16 = 70.
    putLittle(out, static_cast<std::uint32_t>(14 + info.size()), 4);
    return out + info + pixels;
}

// A GIF of the screen size given with one frame, written with 3-bit codes
// and a clear code after every two pixels, so that the code width never grows.
std::string gif(int sw, int sh, int background, const std::vector<int>& table, int fx, int fy, int fw, int fh,
                const std::vector<int>& indices) {
    std::string g = "GIF89a";
    putLittle(g, static_cast<std::uint32_t>(sw), 2);
    putLittle(g, static_cast<std::uint32_t>(sh), 2);
    g.push_back(static_cast<char>(0x81));  // a global table of 4 entries
    g.push_back(static_cast<char>(background));
    g.push_back(0);
    // The table in the file has four entries whatever is passed: missing ones become black and
    // surplus ones are ignored.
    for (int i = 0; i < 4; ++i)
        g += std::string(3, static_cast<char>(i < static_cast<int>(table.size()) ? table[i] : 0));
    g.push_back(',');
    putLittle(g, static_cast<std::uint32_t>(fx), 2);
    putLittle(g, static_cast<std::uint32_t>(fy), 2);
    putLittle(g, static_cast<std::uint32_t>(fw), 2);
    putLittle(g, static_cast<std::uint32_t>(fh), 2);
    // No flags: the frame has no colour table of its own and its rows are not interlaced.
    g.push_back(0);
    g.push_back(2);  // the smallest code size: clear is 4, end 5
    std::string data;
    std::uint32_t acc = 0;
    int bits = 0;
    // Packs 3-bit codes from the lowest bit up and emits a byte once eight bits are there. Codes
    // 4, 2, 3 give 4 + 2 * 8 + 3 * 64 = 212, the byte 0xd4, with one bit carried over; the end
    // code 5 then leaves 0x0a as the last byte.
    auto code = [&](unsigned c) {
        acc |= c << bits;
        bits += 3;
        while (bits >= 8) {
            data.push_back(static_cast<char>(acc & 255));
            acc >>= 8;
            bits -= 8;
        }
    };
    // After a clear, the second pixel makes the decoder add table entry 6. A third would add entry
    // 7, fill the 3-bit range and widen the codes to 4 bits, so a new clear comes first. Indices
    // must be 0 to 3, as 4 and 5 are the control codes.
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0)
            code(4);
        code(static_cast<unsigned>(indices[i]));
    }
    code(5);
    // The bits left over go out in a final byte whose upper bits are zero; without it the end code
    // could be lost.
    if (bits > 0)
        data.push_back(static_cast<char>(acc & 255));
    // GIF data come in sub-blocks with a length byte in front, hence the limit of 255. The empty
    // block after the loop ends the data, and the semicolon ends the file.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        g.push_back(static_cast<char>(block.size()));
        g += block;
    }
    g.push_back(0);
    g.push_back(';');
    return g;
}

// Row by row with y = 0 first, which is the order of the lists of expected values in this file.
std::vector<float> realRows(const VBfns& v) {
    std::vector<float> out;
    for (int y = 0; y < v.getvby(); ++y)
        for (int x = 0; x < v.getvbx(); ++x)
            out.push_back(v.getreal(x, y));
    return out;
}

// RLE8, 16 x 4: a run, a delta, an end of line, an absolute run and an early
// end of bitmap; indices 1..3 are grey 10, 20, 30, index 0 grey 200.
std::string rle8() {
    // The delta counts from where the run ended: three pixels leave the position at x = 3 of row
    // 0, and two right and one up lead to x = 5 of row 1. An absolute run is padded to an even
    // number of bytes, so its three indices are followed by a zero.
    static const char kRuns[] = "\x03\x01"          // row 0 (bottom): three of index 1
                                "\x00\x02\x02\x01"  // delta: two right, one up
                                "\x02\x02"          // row 1, x 5..6: index 2
                                "\x00\x00"          // end of line
                                "\x00\x03\x03\x01\x02\x00"  // row 2: absolute 3, 1, 2, padded
                                "\x00\x01";         // end of bitmap: row 3 stays index 0
    // The length is given explicitly because the data contain zero bytes, at which a constructor
    // from a plain pointer would stop. One is taken off for the literal's own terminator.
    const std::string runs(kRuns, sizeof kRuns - 1);
    return bmp(16, 4, 8, 1, {200, 10, 20, 30}, runs);
}

}  // namespace

TEST(FormatReaders, PngSuiteReadsToTheGreyRule) {
    const std::string dir = fixture("pngsuite");
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        // The folder also contains the directory with the expected values, which is passed over
        // here along with anything else that is not a PNG.
        if (e.path().extension() != ".png")
            continue;
        ++files;
        const std::string name = e.path().filename().string();
        const Grey want = readExpected(dir + "/expected/" + e.path().stem().string() + ".pgm");
        const quvo::FileOutcome r = quvo::importImage(e.path().string());
        ASSERT_TRUE(r) << r.error;
        ASSERT_EQ(r.image->getvbx(), want.w) << name;
        ASSERT_EQ(r.image->getvby(), want.h) << name;
        const std::vector<float> got = realRows(*r.image);
        // Mismatches are counted, so a file that reads wrongly gives one failure and not one for
        // every sample. Values up to 65535 are exact in a float, so comparing for equality is
        // sound.
        int wrong = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            wrong += got[i] != static_cast<float>(want.v[i]);
        EXPECT_EQ(wrong, 0) << name << ": samples that differ from the grey rule";
    }
    // Without this, a folder with no PNG in it would pass.
    EXPECT_GT(files, 0);
}

TEST(FormatReaders, EveryFixtureGivesTheSamePlanesWhateverTheHeapHolds) {
    TempDir dir;
    std::vector<std::string> files;
    for (const char* folder : {"pngsuite", "bmpsuite"})
        for (const auto& e : fs::recursive_directory_iterator(fixture(folder)))
            if (e.is_regular_file() && (e.path().extension() == ".png" || e.path().extension() == ".bmp"))
                files.push_back(e.path().string());
    files.push_back(fixture("grey-3x2.gif"));
    // Made here: run-length and bit-field BMPs, JPEG, WebP and TIFF.
    writeBytes(dir.file("rle8.bmp"), rle8());
    files.push_back(dir.file("rle8.bmp"));
    // A run of three pixels whose indices alternate between the two halves of the byte 0x10, an
    // end of line, a delta and the end of the bitmap. Only 3 of the 16 pixels are given by the
    // file; the others have to be filled by the reader. The explicit length keeps the zero bytes.
    writeBytes(dir.file("rle4.bmp"), bmp(8, 2, 4, 2, {9, 99}, std::string("\x03\x10\x00\x00\x00\x02\x01\x01\x00\x01", 10)));
    files.push_back(dir.file("rle4.bmp"));
    QImage photo(40, 24, QImage::Format_RGB32);
    // The three ramps stay within 0 to 255 over the whole image: the largest values are 6 * 39 =
    // 234 and 10 * 23 = 230, and the blue one falls to 60.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            photo.setPixel(x, y, qRgb(6 * x, 10 * y, 255 - 5 * x));
    for (const auto& [name, bytes] : {std::pair{"p.jpg", qtBytes(photo, "jpeg", 80)},
                                      std::pair{"g.jpg", qtBytes(photo.convertToFormat(QImage::Format_Grayscale8), "jpeg")},
                                      std::pair{"p.webp", qtBytes(photo, "webp", 75)},
                                      std::pair{"l.webp", qtBytes(photo, "webp", 100)},
                                      std::pair{"p.tif", qtBytes(photo, "tiff")},
                                      std::pair{"m.tif", qtBytes(photo.convertToFormat(QImage::Format_Mono), "tiff")},
                                      std::pair{"i.tif", qtBytes(photo.convertToFormat(QImage::Format_Indexed8), "tiff")}}) {
        writeBytes(dir.file(name), bytes);
        files.push_back(dir.file(name));
    }
    int read = 0;
    for (const std::string& f : files) {
        heap_patterns::fill(0xA5);
        const quvo::FileOutcome a = quvo::importImage(f);
        // 0x5A is the complement of 0xA5, so a byte that takes its value from the old heap
        // contents differs between the two reads in every bit.
        heap_patterns::fill(0x5A);
        const quvo::FileOutcome b = quvo::importImage(f);
        // A file may be refused, but then both times and with the same message; what the heap
        // holds must not decide the outcome.
        ASSERT_EQ(bool(a), bool(b)) << f;
        if (!a) {
            EXPECT_EQ(a.error, b.error);
            continue;
        }
        ++read;
        EXPECT_TRUE(heap_patterns::planes(*a.image) == heap_patterns::planes(*b.image)) << f;
        const std::string bytes = readBytes(f);
        const quvo::FileOutcome m = quvo::importImageData(bytes.data(), bytes.size(), "", f);
        ASSERT_TRUE(m) << f << ": " << m.error;
        EXPECT_TRUE(heap_patterns::planes(*a.image) == heap_patterns::planes(*m.image)) << f << " from memory";
    }
    heap_patterns::fill(0);
    // Refused files skip the comparison, so this makes sure that enough of them were really read
    // and compared.
    EXPECT_GT(read, 100);
}

TEST(FormatReaders, PixelsAFileSkipsTakeIndexZeroOrTheBackground) {
    const std::string r = rle8();
    const quvo::FileOutcome b = quvo::importImageData(r.data(), r.size(), "", "rle8.bmp");
    ASSERT_TRUE(b) << b.error;
    // Starts with all 16 x 4 pixels at the grey of index 0; the lines below set the ones that the
    // runs cover.
    std::vector<float> want(64, 200.0f);
    // Rows from the top: row 3 of the file is the top row.
    for (int x = 0; x < 3; ++x)
        want[3 * 16 + x] = 10;  // bottom row
    // Row r of the file is row 3 - r here, so x = 5 of row 1 is element 2 * 16 + 5 = 37.
    want[2 * 16 + 5] = want[2 * 16 + 6] = 20;
    want[1 * 16 + 0] = 30, want[1 * 16 + 1] = 10, want[1 * 16 + 2] = 20;
    EXPECT_EQ(realRows(*b.image), want);

    // Screen 4 x 3, background index 1 (grey 50); a 2 x 1 frame at (1, 1).
    const std::string g = gif(4, 3, 1, {0, 50, 100, 150}, 1, 1, 2, 1, {2, 3});
    const quvo::FileOutcome s = quvo::importImageData(g.data(), g.size(), "", "frame.gif");
    ASSERT_TRUE(s) << s.error;
    // The frame covers elements 1 * 4 + 1 = 5 and 6, where indices 2 and 3 give 100 and 150. The
    // other ten pixels show the background, grey 50.
    EXPECT_EQ(realRows(*s.image), (std::vector<float>{50, 50, 50, 50, 50, 100, 150, 50, 50, 50, 50, 50}));
}

TEST(FormatReaders, TruncatedFilesOfEveryFormatAreRefused) {
    QImage photo(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            photo.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * y) & 255, (x ^ y) * 4 & 255));
    const std::string png = qtBytes(photo, "png");
    const std::string jpeg = qtBytes(photo, "jpeg", 90);
    // Written out separately because qtBytes does not set progressive mode. A progressive file cut
    // after two thirds may already hold a coarse version of the whole picture, and it must be
    // refused all the same.
    const std::string progressive = [&] {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        QImageWriter w(&buf, "jpeg");
        w.setProgressiveScanWrite(true);
        EXPECT_TRUE(w.write(photo));
        return bytes.toStdString();
    }();
    const std::string webp = qtBytes(photo, "webp", 80);
    const std::string bmp24 = qtBytes(photo, "bmp");
    const std::string gifFile = gif(4, 3, 0, {0, 50, 100, 150}, 0, 0, 4, 3, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3});
    const std::string rle = rle8();
    struct Case {
        const char* name;
        std::string bytes;
        // The complete message after the name; the check below compares for equality, so extra
        // text would fail.
        const char* reason;
    };
    // The small cuts matter most. The JPEG loses its two-byte end marker and 18 bytes before it;
    // the RLE file loses the absolute run and the end of bitmap, so it stops after a complete
    // line. 30 bytes end inside the 54 bytes of BMP headers, and 12 bytes are one short of the GIF
    // signature and screen descriptor. The GIF cut by 5 loses its trailer, the empty block and
    // three of its eight data bytes.
    const Case cases[] = {
        {"half.png", png.substr(0, png.size() / 2), "truncated PNG file"},
        {"noend.png", png.substr(0, png.size() - 40), "truncated PNG file"},
        {"half.jpg", jpeg.substr(0, jpeg.size() / 2), "truncated JPEG file"},
        {"noeoi.jpg", jpeg.substr(0, jpeg.size() - 20), "truncated JPEG file"},
        {"half-progressive.jpg", progressive.substr(0, progressive.size() * 2 / 3), "truncated JPEG file"},
        {"half.webp", webp.substr(0, webp.size() / 2), "truncated WebP file"},
        {"half.bmp", bmp24.substr(0, bmp24.size() / 2), "truncated BMP file"},
        {"header.bmp", bmp24.substr(0, 30), "truncated BMP file"},
        {"rle.bmp", rle.substr(0, rle.size() - 8), "truncated BMP file"},
        {"half.gif", gifFile.substr(0, gifFile.size() - 5), "truncated GIF file"},
        {"screen.gif", gifFile.substr(0, 12), "truncated GIF file"},
    };
    for (const Case& c : cases) {
        const quvo::FileOutcome r = quvo::importImageData(c.bytes.data(), c.bytes.size(), "", c.name);
        EXPECT_FALSE(r) << c.name;
        EXPECT_EQ(r.error, std::string(c.name) + ": " + c.reason) << c.name;
    }
}

TEST(FormatReaders, BmpPixelsThatStartInsideTheHeadersAreRefusedAsCorrupt) {
    const std::string pal8 = bmp(4, 2, 8, 0, {0, 100, 200}, std::string("\x01\x02\x00\x01\x02\x01\x00\x02", 8));
    // A row of two pixels is 6 bytes and is padded to 8, so two rows take 16. There is no palette,
    // so the pixels start at 14 + 40 = 54.
    const std::string rgb24 = bmp(2, 2, 24, 0, {}, std::string(16, '\x40'));
    // The file header keeps the pixel offset in bytes 10 to 13, lowest byte first. The string is
    // taken by value, so the original stays usable for the next case.
    auto withOffset = [](std::string b, std::uint32_t offset) {
        for (int i = 0; i < 4; ++i)
            b[static_cast<std::size_t>(10 + i)] = static_cast<char>(offset >> (8 * i));
        return b;
    };
    // The file reads when its offset is untouched, so the refusals below come from the changed
    // offset.
    ASSERT_TRUE(quvo::importImageData(pal8.data(), pal8.size(), "", "p.bmp"));
    const struct {
        std::string bytes;
        // 14 points at the start of the info header, and 53 is the last byte of the headers of
        // rgb24, one short of its true offset of 54.
        std::uint32_t offset;
    } cases[] = {{pal8, 0}, {pal8, 14}, {rgb24, 0}, {rgb24, 53}};
    for (const auto& c : cases) {
        const std::string b = withOffset(c.bytes, c.offset);
        const quvo::FileOutcome r = quvo::importImageData(b.data(), b.size(), "", "c.bmp");
        EXPECT_FALSE(r) << c.offset;
        EXPECT_EQ(r.error, "c.bmp: corrupt BMP file: the pixel data offset " + std::to_string(c.offset) +
                               " points inside its headers");
    }
}

TEST(FormatReaders, LyingHeadersAreRefusedBeforeThePlanesAreMade) {
    // 35 bytes that declare a 16000 x 16000 screen and frame.
    std::string huge = gif(16000, 16000, 0, {0, 1, 2, 3}, 0, 0, 16000, 16000, {1, 2, 3, 1});
    ASSERT_LT(huge.size(), 64u);
    const quvo::FileOutcome g = quvo::importImageData(huge.data(), huge.size(), "", "huge.gif");
    // Four pixels are stored for 256 million declared. The error has to be about the file and not
    // about memory, so the amount of data is judged before the planes are asked for.
    EXPECT_EQ(g.error, "huge.gif: truncated GIF file");

    // A valid PNG of zeros is admitted only when its planes fit.
    const int side = 4000;
    // Each PNG row begins with a filter byte, so a row is 4001 bytes; zero means no filter, and
    // the whole string can stay zero.
    std::string raw(static_cast<std::size_t>(side + 1) * side, '\0');
    // compress2 needs room for the worst case and overwrites packedSize with the size really used,
    // to which the string is cut afterwards.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                        reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9),
              Z_OK);
    packed.resize(packedSize);
    // Length, type, body and checksum, with the numbers highest byte first. The length counts the
    // body alone, while the CRC covers the type as well; a wrong CRC would make the file corrupt.
    auto chunk = [](const std::string& type, const std::string& body) {
        std::string c;
        for (int s = 24; s >= 0; s -= 8)
            c.push_back(static_cast<char>(body.size() >> s));
        const std::string typed = type + body;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
        c += typed;
        for (int s = 24; s >= 0; s -= 8)
            c.push_back(static_cast<char>(crc >> s));
        return c;
    };
    std::string ihdr;
    for (int v : {side, side})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.push_back(static_cast<char>(v >> s));
    // Bit depth 8, colour type 0 for grey, then the standard compression and filter methods and no
    // interlacing.
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    const std::string zeros = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) +
                              chunk("IEND", "");
    {
        // 64M counts in units of 2^20, giving 67108864 bytes, while the message uses decimal
        // megabytes and therefore says 67.1 MB.
        EnvSetting memory("QUVO_MAX_MEMORY", "64M");
        const quvo::FileOutcome r = quvo::importImageData(zeros.data(), zeros.size(), "", "zeros.png");
        // The planes, and a band of rows for each worker that fills them.
        const std::uint64_t pixels = std::uint64_t{side} * side;
        // The bands depend on the number of workers, so the expected text is computed at run time.
        // With 8 workers it is 8 * 524288 = 4194304 bytes on top of 16000000 * 21 = 336000000; the
        // bands are capped at four bytes per pixel.
        const std::uint64_t bands =
            std::min<std::uint64_t>(pixels * 4, (std::uint64_t{512} << 10) * workers::threadCount());
        EXPECT_EQ(r.error, "not enough memory for zeros.png: needs " + quvo::memorySizeText(pixels * 21 + bands, true) +
                               ", 67.1 MB available");
    }
    // The limit ended with the block above, so the very same bytes are now admitted.
    const quvo::FileOutcome r = quvo::importImageData(zeros.data(), zeros.size(), "", "zeros.png");
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.image->getreal(side - 1, side - 1), 0.0f);
}

// A one-tile TIFF of zeros, side x side, in the given compression.
std::string tiledZeros(const TempDir& dir, int side, std::uint16_t compression) {
    // Calls with the same directory write over the same file; the bytes returned are a copy, so
    // earlier results stay valid.
    const std::string path = dir.file("zeros.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // TIFF wants tile sides that are multiples of 16. With the tile as large as the image, the
    // file has one tile, number 0.
    TIFFSetField(t, TIFFTAG_TILEWIDTH, side);
    TIFFSetField(t, TIFFTAG_TILELENGTH, side);
    // libtiff knows this setting only once the deflate codec has been chosen, so it must come
    // after the compression tag.
    if (compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(t, TIFFTAG_ZIPQUALITY, 9);
    std::vector<unsigned char> tile(static_cast<std::size_t>(side) * side, 0);
    TIFFWriteEncodedTile(t, 0, tile.data(), static_cast<tmsize_t>(tile.size()));
    // The directory is written on closing, so the file is not complete until then and must not be
    // read earlier.
    TIFFClose(t);
    return readBytes(path);
}

TEST(FormatReaders, TiffTilesOrStripsTooLargeForTheFileReadAsDamaged) {
    // Tags that make one tile or strip gigabytes large, over 16 stored bytes:
    // a damaged file however little memory there is.
    EnvSetting memory("QUVO_MAX_MEMORY", "1M");
    // 268435456 is 2^28, so a tile of 16 by that many one-byte samples would take 4 GiB. With a
    // limit of 1M in force, asking for memory first would give a memory error in place of these
    // reasons.
    const std::pair<const char*, const char*> cases[] = {
        {"tile-length-lie.tif", "corrupt TIFF file: bad tile size 16 x 268435456"},
        {"tile-width-lie.tif", "corrupt TIFF file: bad tile size 268435456 x 16"},
        {"tile-larger-than-file.tif", "truncated TIFF file"},
        {"deflated-tile-larger-than-file.tif", "truncated TIFF file"},
        {"strip-larger-than-file.tif", "truncated TIFF file"},
    };
    for (const auto& [file, reason] : cases) {
        const std::string path = fixture(std::string("hostile/") + file);
        // A message starts with whatever named the input: the full path when read from disk, the
        // given name when read from memory.
        EXPECT_EQ(quvo::importImage(path).error, path + ": " + reason);
        const std::string bytes = readBytes(path);
        EXPECT_EQ(quvo::importImageData(bytes.data(), bytes.size(), "", file).error, std::string(file) + ": " + reason);
    }
}

TEST(FormatReaders, TiffTilesThatCompressWellStillGoThroughTheMemoryAdmission) {
    // Zeros come near each codec's best ratio, which the check of stored
    // bytes against a tile's size must allow.
    TempDir dir;
    const int side = 1024;
    // Covers storage without compression, where the tile takes its full 1048576 bytes, and three
    // codecs that shrink the same zeros to very different sizes.
    for (std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
        const std::string bytes = tiledZeros(dir, side, compression);
        {
            // The inner block ends the limit before the second import. One byte per pixel would
            // already use up the 1M, so the planes cannot fit and a memory error is the right
            // answer; a report of a truncated file would mean that the stored bytes were judged
            // too strictly.
            EnvSetting memory("QUVO_MAX_MEMORY", "1M");
            const quvo::FileOutcome r = quvo::importImageData(bytes.data(), bytes.size(), "", "zeros.tif");
            EXPECT_EQ(r.error.rfind("not enough memory for zeros.tif: needs ", 0), 0u) << compression << ": " << r.error;
        }
        const quvo::FileOutcome r = quvo::importImageData(bytes.data(), bytes.size(), "", "zeros.tif");
        ASSERT_TRUE(r) << compression << ": " << r.error;
        EXPECT_EQ(r.image->getreal(side - 1, side - 1), 0.0f);
    }
}

TEST(FormatReaders, OtherTiffColourSpacesGoThroughLibtiffsConversion) {
    TempDir dir;
    const std::string path = dir.file("cmyk.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 3);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
    // Cyan, magenta, yellow and key for each pixel, side by side in the row, so three pixels take
    // 12 bytes.
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    // White (no ink), black (all key) and full cyan.
    unsigned char row[12] = {0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0};
    TIFFWriteScanline(t, row, 0, 0);
    TIFFClose(t);
    const quvo::FileOutcome r = quvo::importImage(path);
    ASSERT_TRUE(r) << r.error;
    // Full cyan converts to red 0, green 255 and blue 255, and the grey is their plain mean, 510 /
    // 3 = 170. A luminance weighting would give a different value.
    EXPECT_EQ(realRows(*r.image), (std::vector<float>{255, 0, 170}));
}
