// Container files: dispatch by extension, IMG with its side file, 24-bit BMP,
// round trips, failed saves, and the public BMP suite.
#include "vbfns1.h"

// The largest single allocation shows that a reader never reserves more than
// the file it reads can fill.
#include "allocation_control.h"
#include "cfile.h"
#include "memory_admission.h"
#include "test_support.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector, not an error, so callers compare the size
// first and a missing output shows up there.
Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening truncates, so a second call with the same path replaces the old content, and an empty
// vector leaves a file of zero length, which several refusal cases rely on.
void writeAll(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the next line can open it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes are promoted to int before shifting. The lower three fit, but a top byte of 128 or more
// shifted by 24 does not, hence the cast on that one alone. For example the bytes 118, 0, 0, 0
// give 118.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint32_t le16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
// Negative numbers go in as their two's complement after a cast: -3 becomes FD FF FF FF. The
// vector must already reach at + 4, since nothing grows here.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// Members stand in the order in which a 24-bit bitmap stores a pixel, so Bgr{255, 0, 0} is blue,
// not red.
struct Bgr {
    unsigned char b, g, r;
};

// A plain 24-bit bitmap with a 40-byte information header, bottom-up.
// pixel(x, row) gives the colour of file row `row` (row 0 is the bottom).
template <class F>
Bytes makeBmp(int w, int h, F pixel, std::uint32_t offset = 54) {
    // Rows are rounded up to a multiple of four bytes: width 3 gives (9 + 3) / 4 * 4 = 12, width 4
    // also gives 12, and width 5 gives (15 + 3) / 4 * 4 = 16.
    const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
    // The zero fill does real work. Row padding, compression, colours used and the reserved fields
    // stay 0 and are not set below; a caller that wants a bad value there patches it afterwards
    // with put16 or put32.
    Bytes b(offset + stride * h, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, offset);
    // The information header is taken to fill all the space between the 14-byte file header and
    // the pixels: 40 bytes for offset 54, 124 for offset 138.
    put32(b, 14, offset - 14);
    put32(b, 18, static_cast<std::uint32_t>(w));
    put32(b, 22, static_cast<std::uint32_t>(h));
    put16(b, 26, 1);
    put16(b, 28, 24);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const Bgr c = pixel(x, row);
            unsigned char* p = &b[offset + row * stride + x * 3];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    return b;
}

// The value wraps at 256 and is deliberately not symmetric: pattern(1, 0) is 7 + 0 + 1 = 8 while
// pattern(0, 1) is 0 + 13 + 1 = 14, so swapped axes do not compare equal.
unsigned char pattern(int x, int y) { return static_cast<unsigned char>(x * 7 + y * 13 + (x ^ y)); }

// Image memory runs column by column, at x * h + y, whereas both file formats run row by row. A
// save or load that forgot to turn the order round would fail the comparisons built on this image.
VBfns patterned(int w, int h) {
    Image im(w, h);
    unsigned char* p = im.data();
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            p[static_cast<std::size_t>(x) * h + y] = pattern(x, y);
    return VBfns(im);
}

// Saves through an archive on a file opened as the document code opens it.
int saveThrough(VBfns& v, const std::string& path) {
    // The file is opened with modeCreate even when the target exists. The tests of failed saves
    // expect the old content to survive this, so opening alone must not destroy it.
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&f, CArchive::store);
    // The result is taken before the archive and the file are closed, and what the closing calls
    // return is ignored. A write error therefore has to be found and reported inside savefile for
    // the tests to see it.
    const int r = v.savefile(path.c_str(), ar);
    // The archive goes first because it writes through the file, which must still be open at that
    // moment.
    ar.Close();
    f.Close();
    return r;
}

// The arguments are not interchangeable: a supplies just its byte plane as the truth, and b, the
// reloaded image, must repeat it in all three planes, with imaginary parts of zero.
bool samePlanes(const VBfns& a, const VBfns& b) {
    const int w = a.getvbx(), h = a.getvby();
    // Empty images count as different, so a load that yields nothing cannot pass by matching
    // another empty container.
    if (w != b.getvbx() || h != b.getvby() || w < 1 || h < 1)
        return false;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    if (std::memcmp(a.byteplane().data(), b.byteplane().data(), n) != 0)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (b.realplane().data()[i] != a.byteplane().data()[i] ||
            b.complexplane().data()[i].re != a.byteplane().data()[i] ||
            b.complexplane().data()[i].im != 0.0f)
            return false;
    return true;
}

bool contains(const BoxRecorder& boxes, const std::string& text) {
    return std::find(boxes.texts().begin(), boxes.texts().end(), text) != boxes.texts().end();
}

// Asking rfind to start at position 0 tests the beginning of the text alone. This serves messages
// that end in a system-dependent reason, which cannot be compared whole.
bool anyStartsWith(const BoxRecorder& boxes, const std::string& prefix) {
    return std::any_of(boxes.texts().begin(), boxes.texts().end(),
                       [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
}

}  // namespace

// ---- dispatch ----

TEST(VBfnsFiles, DispatchByTheLastFourCharacters) {
    TempDir dir;
    // The fields open and save are the codes expected from openfile and savefile for the same
    // name. The boxes expected from saving are derived from openBoxes further down.
    struct Case {
        std::string name;
        int open, save;
        std::vector<std::string> openBoxes;
    };
    // The parts add up to the wanted length: path, one slash, (500 - path - 5) letters and four
    // characters of extension make 500. That is the longest name still judged by its extension;
    // 501 is turned down for its length. The temporary path must be shorter than 495 characters,
    // or the unsigned subtraction wraps.
    const std::string long500 = dir.path() + "/" + std::string(500 - dir.path().size() - 5, 'a') + ".xyz";
    const std::string long501 = dir.path() + "/" + std::string(501 - dir.path().size() - 5, 'a') + ".xyz";
    ASSERT_EQ(long500.size(), 500u);
    ASSERT_EQ(long501.size(), 501u);
    // The extension is compared with regard to case, so .IMG and .Bmp are unsupported. The name
    // .img is exactly four characters: it is sent to the IMG reader, which finds it too short, and
    // that is why two boxes appear, the inner one first. The missing bitmap fails to open but
    // saves with 0, since saving needs no existing file.
    const std::vector<Case> cases = {
        {long500, 9, 9, {"VBfns::openfile: unsupported filetype"}},
        {long501, 20, 20, {"VBfns::openfile:bad/long filename? "}},
        {"abc", 2, 2, {"VBfns::openfile:short filename? "}},
        {".img", 1, 1, {"VBfns::openimgfile:short filename? ", "VBfns::openfile: bad img file"}},
        {dir.file("a.IMG"), 9, 9, {"VBfns::openfile: unsupported filetype"}},
        {dir.file("a.Bmp"), 9, 9, {"VBfns::openfile: unsupported filetype"}},
        {dir.file("x.qvw"), 9, 9, {"VBfns::openfile: unsupported filetype"}},
        {dir.file("missing.bmp"), 2, 0, {"1st .bmp open failed", "VBfns::openfile: bad bmp file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VBfns v(3, 3);
        {
            BoxRecorder boxes;
            EXPECT_EQ(v.openfile(c.name.c_str()), c.open);
            EXPECT_EQ(boxes.texts(), c.openBoxes);
        }
        EXPECT_EQ(v.getvbx(), 3);  // a failed load changes nothing
        BoxRecorder boxes;
        // The archive writes to a separate sink while the name under test is passed to savefile.
        // The name thus picks the format and the outcome, and the pixels of a successful save land
        // in the sink.
        CFile f(dir.file("sink.bin").c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&f, CArchive::store);
        EXPECT_EQ(v.savefile(c.name.c_str(), ar), c.save);
        // A successful save shows a box too, with its byte count, so there must be one for code 0
        // as well.
        ASSERT_FALSE(boxes.texts().empty());
        if (c.save != 0) {
            // The last box is the one from openfile itself, and saving must word it the same way:
            // "VBfns::openfile: bad img file" turns into "VBfns::savefile: bad img file". The
            // first box would not do, because "openimgfile" does not contain "openfile" and
            // replace would throw.
            std::string expected = c.openBoxes.back();
            expected.replace(expected.find("openfile"), 8, "savefile");
            EXPECT_EQ(boxes.texts().back(), expected);
        }
        f.Abort();
    }
}

TEST(VBfnsFiles, NameOfOneLetterAndImgIsLongEnough) {
    TempDir dir;
    const std::string name = dir.path() + "/a.img";
    // Four bytes match the 2 x 2 x 1 announced by the side file. With that file present the reader
    // has nothing to assume and stays silent.
    writeAll(name, Bytes(4, 9));
    writeText(dir.path() + "/a.inf", "2 2 1");
    BoxRecorder boxes;
    VBfns v;
    EXPECT_EQ(v.openfile(name.c_str()), 0);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_STREQ(v.getname(), name.c_str());
}

// ---- IMG ----

TEST(VBfnsFiles, ImgWithoutSideFileIs256Square) {
    TempDir dir;
    Bytes raw(65536);
    // The term i / 256 makes the rows differ. As 256 * 31 is a multiple of 256, all rows would be
    // alike without it and a wrong row could not be noticed. With it, byte 0 is 0 and byte 256 is
    // 1.
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<unsigned char>(i * 31 + i / 256);
    writeAll(dir.file("p.img"), raw);
    BoxRecorder boxes;
    VBfns v;
    ASSERT_EQ(v.openfile(dir.file("p.img").c_str()), 0);
    // This box is a notice and not a failure: the load still returns 0, because 65536 bytes are
    // exactly 256 x 256.
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{"VBfns::openimgfile: inf file not found, assume 256x256 "});
    ASSERT_EQ(v.getvbx(), 256);
    ASSERT_EQ(v.getvby(), 256);
    // Raster order: row y first, x within it.
    for (int y : {0, 1, 100, 255})
        for (int x : {0, 3, 200, 255}) {
            EXPECT_EQ(v.getbyte(x, y), raw[y * 256 + x]);
            EXPECT_EQ(v.getreal(x, y), raw[y * 256 + x]);
        }
    EXPECT_EQ(v.getfreq(), 0);
}

TEST(VBfnsFiles, SideFileGivesRowsThenRowLength) {
    TempDir dir;
    Bytes raw(65536);
    // A period of 251 does not fit the row length: 512 leaves 10 when divided by it, so
    // neighbouring rows are shifted by 10 and cannot be confused.
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<unsigned char>(i % 251);
    writeAll(dir.file("p.img"), raw);
    writeText(dir.file("p.inf"), "128\n512\n1\n");
    BoxRecorder boxes;
    VBfns v;
    ASSERT_EQ(v.openfile(dir.file("p.img").c_str()), 0);
    EXPECT_EQ(boxes.count(), 0u);
    // The length check cannot notice swapped extents, since 128 x 512 and 512 x 128 are both 65536
    // bytes. These two lines and the pixel loop can.
    ASSERT_EQ(v.getvbx(), 512);
    ASSERT_EQ(v.getvby(), 128);
    for (int y = 0; y < 128; y += 9)
        for (int x = 0; x < 512; x += 13)
            ASSERT_EQ(v.getbyte(x, y), raw[y * 512 + x]) << x << "," << y;
}

TEST(VBfnsFiles, DepthCountsInTheLengthButOnlyTheFirstPlaneIsRead) {
    TempDir dir;
    Bytes raw(12288);
    // The first 64 x 64 = 4096 bytes stay below 200 and the two other planes are 255, so reading
    // from a later plane shows at once. The last pixel read is byte 4095, which holds 4095 % 200 =
    // 95.
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<unsigned char>(i < 4096 ? i % 200 : 255);
    writeAll(dir.file("d.img"), raw);
    writeText(dir.file("d.inf"), "64 64 3");
    {
        VBfns v;
        ASSERT_EQ(v.openimgfile(dir.file("d.img").c_str()), 0);
        ASSERT_EQ(v.getvbx(), 64);
        EXPECT_EQ(v.getbyte(63, 63), raw[63 * 64 + 63]);
        EXPECT_EQ(v.getbyte(5, 2), raw[2 * 64 + 5]);
    }
    // One byte more than 64 * 64 * 3 = 12288 is enough for refusal: the length must match exactly,
    // not merely suffice.
    raw.push_back(0);
    writeAll(dir.file("d.img"), raw);
    BoxRecorder boxes;
    // A container with other extents than the file is used, so that a load which set its size
    // before failing would be found out.
    VBfns v(2, 3);
    EXPECT_EQ(v.openfile(dir.file("d.img").c_str()), 1);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"VBfns::openimgfile:file size=12289, expected 12288 ",
                                                      "VBfns::openfile: bad img file"}));
    EXPECT_EQ(v.getvbx(), 2);
    EXPECT_EQ(v.getvby(), 3);
}

TEST(VBfnsFiles, BadSideFilesAreRefusedAndChangeNothing) {
    TempDir dir;
    // The field imgBytes is mostly chosen to agree with the numbers in the side file, 12 bytes for
    // -3 x 4 or none for 0 x 5, so that a length check by itself would not explain the refusal.
    struct Case {
        const char* inf;
        std::size_t imgBytes;
        const char* box;
    };
    // Reading stops at the first field that is not a number, and what follows counts as 0: "twelve
    // 4 1" gives rows=0 columns=0, "12 x 1" gives rows=12 columns=0, and "4 4" gives depth=0.
    // Three thousand million rows are more than a 32-bit int holds, yet the message shows them
    // unharmed, so the check has to come before any narrowing. The number of 23 digits is too long
    // even for 64 bits and is treated as unreadable.
    const Case cases[] = {
        {"0 5 1", 0, "VBfns::openimgfile: bad extents in inf file rows=0 columns=5 "},
        {"5 0 1", 0, "VBfns::openimgfile: bad extents in inf file rows=5 columns=0 "},
        {"-3 4 1", 12, "VBfns::openimgfile: bad extents in inf file rows=-3 columns=4 "},
        {"", 0, "VBfns::openimgfile: bad extents in inf file rows=0 columns=0 "},
        {"twelve 4 1", 48, "VBfns::openimgfile: bad extents in inf file rows=0 columns=0 "},
        {"12 x 1", 48, "VBfns::openimgfile: bad extents in inf file rows=12 columns=0 "},
        {"4 4 0", 0, "VBfns::openimgfile: bad depth in inf file depth=0 "},
        {"4 4 -1", 0, "VBfns::openimgfile: bad depth in inf file depth=-1 "},
        {"4 4", 16, "VBfns::openimgfile: bad depth in inf file depth=0 "},
        {"70000 70000 1", 16, "VBfns::openimgfile: image too large rows=70000 columns=70000 "},
        {"3000000000 1 1", 16, "VBfns::openimgfile: image too large rows=3000000000 columns=1 "},
        {"99999999999999999999999 4 1", 16, "VBfns::openimgfile: bad extents in inf file rows=0 columns=0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inf);
        writeText(dir.file("s.inf"), c.inf);
        writeAll(dir.file("s.img"), Bytes(c.imgBytes, 7));
        VBfns v(3, 2);
        // A marked pixel shows that the old contents survive the refusal, not just the old
        // extents.
        v.setel(1, 1, static_cast<unsigned char>(42));
        BoxRecorder boxes;
        // Tracking spans the call alone. The peak is reset for every case, otherwise an earlier
        // one could hide or cause a failure.
        allocation::tracking = true;
        allocation::largest = 0;
        // The reader is called directly to see its own code 5. Going through openfile, a failed
        // IMG load gives 1.
        EXPECT_EQ(v.openimgfile(dir.file("s.img").c_str()), 5);
        allocation::tracking = false;
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.box});
        // The bound leaves room for small buffers and strings, while an image of 70000 x 70000
        // would go far beyond it.
        EXPECT_LE(allocation::largest, 16384u);  // refused before anything is reserved
        EXPECT_EQ(v.getvbx(), 3);
        EXPECT_EQ(v.getvby(), 2);
        EXPECT_EQ(v.getbyte(1, 1), 42);
    }
}

TEST(VBfnsFiles, MissingImgFileIsReported) {
    TempDir dir;
    // The side file exists, so the reader does not add its notice about assuming 256 x 256 and the
    // single box is about the image.
    writeText(dir.file("m.inf"), "2 2 1");
    BoxRecorder boxes;
    VBfns v;
    EXPECT_EQ(v.openimgfile(dir.file("m.img").c_str()), 2);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"VBfns::openimgfile:img file not found "});
    EXPECT_EQ(v.openimgfile(dir.file("m.bmp").c_str()), 1);
    EXPECT_EQ(boxes.texts().back(), "VBfns::openimgfile: file not img ");
    // Four characters are too few, and length is judged before the extension: this name does not
    // end in .img either, but the box complains of the length.
    EXPECT_EQ(v.openimgfile("a.im"), 2);
    EXPECT_EQ(boxes.texts().back(), "VBfns::openimgfile:short filename? ");
}

TEST(VBfnsFiles, SavingImgWritesSideFileAndRasterBytes) {
    TempDir dir;
    VBfns v = patterned(256, 256);
    BoxRecorder boxes;
    ASSERT_EQ(saveThrough(v, dir.file("s.img")), 0);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"VBfns::saveimgfile vbx=256 vby=256 bytecount=65536"});
    EXPECT_EQ(readText(dir.file("s.inf")), "256\n256\n1\n");
    const Bytes raw = readAll(dir.file("s.img"));
    ASSERT_EQ(raw.size(), 65536u);
    // Bytes 1 and 256 are the right-hand and the lower neighbour of the first pixel, 8 and 14.
    // Writing the planes in memory order would swap them.
    EXPECT_EQ(raw[1], pattern(1, 0));
    EXPECT_EQ(raw[256], pattern(0, 1));
    VBfns back;
    ASSERT_EQ(back.openfile(dir.file("s.img").c_str()), 0);
    EXPECT_TRUE(samePlanes(v, back));
}

TEST(VBfnsFiles, NonSquareImgSavesRowsFirstAndReloadsWithItsExtents) {
    TempDir dir;
    VBfns v = patterned(5, 3);
    BoxRecorder boxes;
    ASSERT_EQ(saveThrough(v, dir.file("n.img")), 0);
    // The side file names the 3 rows before the row length 5. A square image cannot show this
    // order, and reversed numbers would still multiply to the right file length.
    EXPECT_EQ(readText(dir.file("n.inf")), "3\n5\n1\n");
    VBfns back;
    ASSERT_EQ(back.openfile(dir.file("n.img").c_str()), 0);
    EXPECT_EQ(back.getvbx(), 5);
    EXPECT_EQ(back.getvby(), 3);
    EXPECT_TRUE(samePlanes(v, back));
}

// ---- BMP reading ----

TEST(VBfnsFiles, BmpRowsAreBottomUpAndGreyIsTheTruncatedMean) {
    TempDir dir;
    // bottom file row blue, top file row white
    writeAll(dir.file("bw.bmp"), makeBmp(4, 2, [](int, int row) {
                 return row == 0 ? Bgr{255, 0, 0} : Bgr{255, 255, 255};
             }));
    VBfns v;
    BoxRecorder boxes;
    ASSERT_EQ(v.openfile(dir.file("bw.bmp").c_str()), 0);
    EXPECT_EQ(boxes.count(), 0u);
    ASSERT_EQ(v.getvbx(), 4);
    ASSERT_EQ(v.getvby(), 2);
    // Image row 0 is the last row in the file, here white. Blue gives (255 + 0 + 0) / 3 = 85.
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(v.getbyte(x, 0), 255);
        EXPECT_EQ(v.getbyte(x, 1), 85);
        EXPECT_EQ(v.getreal(x, 1), 85.0f);
    }
    EXPECT_STREQ(v.getname(), dir.file("bw.bmp").c_str());

    // The sum is 764, and 764 / 3 is 254.67. Rounding would give 255, so this pixel separates
    // truncation from rounding. The load also replaces the 4 x 2 image already held.
    writeAll(dir.file("t.bmp"), makeBmp(1, 1, [](int, int) { return Bgr{255, 255, 254}; }));
    ASSERT_EQ(v.openbmpfile(dir.file("t.bmp").c_str()), 0);
    EXPECT_EQ(v.getbyte(0, 0), 254);
}

TEST(VBfnsFiles, ThreePixelRowsArePaddedWithoutSkew) {
    TempDir dir;
    // Nine colour bytes are followed by three of padding. A reader that stepped 9 bytes instead of
    // 12 would be right in the first file row and drift by three more bytes with every further
    // one.
    const Bytes file = makeBmp(3, 4, [](int x, int row) {
        const auto g = static_cast<unsigned char>(10 * x + row);
        return Bgr{g, g, g};
    });
    ASSERT_EQ(file.size(), 54u + 12 * 4);
    writeAll(dir.file("w3.bmp"), file);
    VBfns v;
    ASSERT_EQ(v.openbmpfile(dir.file("w3.bmp").c_str()), 0);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(v.getbyte(x, y), 10 * x + (3 - y)) << x << "," << y;

    BoxRecorder boxes;
    ASSERT_EQ(saveThrough(v, dir.file("w3out.bmp")), 0);
    const Bytes out = readAll(dir.file("w3out.bmp"));
    // The saved file is longer than the one loaded, as the writer puts the pixels at 70 where
    // makeBmp puts them at 54.
    ASSERT_EQ(out.size(), 70u + 12 * 4);
    for (int row = 0; row < 4; ++row)
        for (int k = 9; k < 12; ++k)
            EXPECT_EQ(out[70 + row * 12 + k], 0) << "padding of row " << row;
}

TEST(VBfnsFiles, LargerInformationHeaderIsFoundByTheDataOffset) {
    TempDir dir;
    writeAll(dir.file("h.bmp"), makeBmp(2, 2, [](int x, int row) {
                 return Bgr{static_cast<unsigned char>(30 * x + row * 3), 0, 0};
             }, 138));
    VBfns v;
    ASSERT_EQ(v.openbmpfile(dir.file("h.bmp").c_str()), 0);
    // Pixel (1, 1) is 30 / 3 = 10 and pixel (1, 0) is 33 / 3 = 11. A reader that assumed offset 54
    // would find zeros there.
    EXPECT_EQ(v.getbyte(1, 1), 10);  // file row 0 is image row 1
    EXPECT_EQ(v.getbyte(1, 0), 11);
}

TEST(VBfnsFiles, LastRowMayLackItsPadding) {
    TempDir dir;
    Bytes file = makeBmp(1, 2, [](int, int row) { return Bgr{0, 0, static_cast<unsigned char>(90 + 3 * row)}; });
    // The file shrinks from 62 to 61 bytes while its size field still says 62, so the load must
    // depend neither on that field nor on padding after the last pixel.
    file.pop_back();  // the last row's padding byte
    writeAll(dir.file("p.bmp"), file);
    VBfns v;
    ASSERT_EQ(v.openbmpfile(dir.file("p.bmp").c_str()), 0);
    EXPECT_EQ(v.getbyte(0, 0), 31);
    EXPECT_EQ(v.getbyte(0, 1), 30);
}

TEST(VBfnsFiles, MalformedBitmapsAreRefusedWithoutReadingPastTheirEnd) {
    TempDir dir;
    // Four pixels take 12 bytes, so rows have no padding and the file is 54 + 3 * 12 = 90 bytes.
    // The sizes in the expected messages follow from that.
    const Bytes good = makeBmp(4, 3, [](int, int) { return Bgr{1, 2, 3}; });
    struct Case {
        const char* what;
        Bytes file;
        int result;
        std::string box;
    };
    // Works on a copy, so a case carries one kind of damage and the good bitmap stays as it was
    // for the next.
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // Code 3 stands for a wrong signature, 4 for an unsupported kind, 5 for bad extents, and 6 for
    // a file too short or a misplaced pixel offset. Some numbers are picked to overflow: 65536 *
    // 65536 is 0 in 32 bits, and offset 4294967280 plus 36 pixel bytes wraps to 20, which would
    // seem to lie inside the file. Offsets 0 and 30 do leave 36 bytes before the end, so a length
    // check would let them pass and a check against the headers has to stop them.
    const std::vector<Case> cases = {
        {"empty", {}, 3, "Invalid BitMap file!"},
        {"one byte", {'B'}, 3, "Invalid BitMap file!"},
        {"not BM", with([](Bytes& b) { b[0] = 'X'; }), 3, "Invalid BitMap file!"},
        {"headers cut", Bytes(good.begin(), good.begin() + 40), 6,
         "VBfns::openbmpfile: file too short for its headers size=40 "},
        {"signature only", {'B', 'M'}, 6, "VBfns::openbmpfile: file too short for its headers size=2 "},
        {"8 bits", with([](Bytes& b) { put16(b, 28, 8); }), 4, "Can only read 24bit uncompressed .bmp files!"},
        {"rle", with([](Bytes& b) { put32(b, 30, 1); }), 4, "Can only read 24bit uncompressed .bmp files!"},
        {"colours used", with([](Bytes& b) { put32(b, 46, 2); }), 4,
         "Can only read 24bit uncompressed .bmp files!"},
        {"two planes", with([](Bytes& b) { put16(b, 26, 2); }), 4,
         "Can only read 24bit uncompressed .bmp files!"},
        {"width 0", with([](Bytes& b) { put32(b, 18, 0); }), 5,
         "VBfns::openbmpfile: bad size width=0 height=3 "},
        {"top-down", with([](Bytes& b) { put32(b, 22, static_cast<std::uint32_t>(-3)); }), 5,
         "VBfns::openbmpfile: bad size width=4 height=-3 "},
        {"negative width", with([](Bytes& b) { put32(b, 18, 0x80000000u); }), 5,
         "VBfns::openbmpfile: bad size width=-2147483648 height=3 "},
        {"pixel count beyond an int", with([](Bytes& b) { put32(b, 18, 65536); put32(b, 22, 65536); }), 5,
         "VBfns::openbmpfile: bad size width=65536 height=65536 "},
        {"pixels cut", Bytes(good.begin(), good.end() - 12), 6,
         "VBfns::openbmpfile: file too short for its pixels offset=54 width=4 height=3 size=78 "},
        {"offset past the end", with([](Bytes& b) { put32(b, 10, 0xfffffff0u); }), 6,
         "VBfns::openbmpfile: file too short for its pixels offset=4294967280 width=4 height=3 size=90 "},
        {"height too large", with([](Bytes& b) { put32(b, 22, 4); }), 6,
         "VBfns::openbmpfile: file too short for its pixels offset=54 width=4 height=4 size=90 "},
        {"width too large", with([](Bytes& b) { put32(b, 18, 200000); }), 6,
         "VBfns::openbmpfile: file too short for its pixels offset=54 width=200000 height=3 size=90 "},
        {"pixels at offset 0", with([](Bytes& b) { put32(b, 10, 0); }), 6,
         "VBfns::openbmpfile: corrupt BMP file: the pixel data offset 0 points inside its headers "},
        {"pixels inside the headers", with([](Bytes& b) { put32(b, 10, 30); }), 6,
         "VBfns::openbmpfile: corrupt BMP file: the pixel data offset 30 points inside its headers "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(dir.file("bad.bmp"), c.file);
        VBfns v(2, 5);
        BoxRecorder boxes;
        allocation::tracking = true;
        allocation::largest = 0;
        EXPECT_EQ(v.openbmpfile(dir.file("bad.bmp").c_str()), c.result);
        allocation::tracking = false;
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.box});
        // The largest block may be the file itself plus small change. A buffer sized from the
        // header, such as 200000 x 3 pixels, would exceed this.
        EXPECT_LE(allocation::largest, c.file.size() + 4096);
        EXPECT_EQ(v.getvbx(), 2);
        EXPECT_EQ(v.getvby(), 5);
    }
}

// ---- BMP writing ----

TEST(VBfnsFiles, WrittenBmpHasThe70ByteHeaderLayout) {
    TempDir dir;
    VBfns v = patterned(5, 3);
    BoxRecorder boxes;
    ASSERT_EQ(saveThrough(v, dir.file("l.bmp")), 0);
    const Bytes b = readAll(dir.file("l.bmp"));
    // Five pixels take 15 bytes, padded to 16, so the file has 70 + 48 = 118 bytes. The same
    // number must appear in the size field and in the closing box.
    const std::uint32_t stride = 16, size = 70 + stride * 3;
    ASSERT_EQ(b.size(), size);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(b, 2), size);
    EXPECT_EQ(le32(b, 6), 0u);
    EXPECT_EQ(le32(b, 10), 70u);
    EXPECT_EQ(le32(b, 14), 40u);
    EXPECT_EQ(le32(b, 18), 5u);
    EXPECT_EQ(le32(b, 22), 3u);
    EXPECT_EQ(le16(b, 26), 1u);
    EXPECT_EQ(le16(b, 28), 24u);
    EXPECT_EQ(le32(b, 30), 0u);
    EXPECT_EQ(le32(b, 34), stride * 3);
    for (std::size_t at : {38, 42, 46, 50})
        EXPECT_EQ(le32(b, at), 0u) << at;
    // The 16 bytes between the 40-byte information header and the pixels repeat that header's
    // first 16 bytes. Anyone changing the writer has to keep them, or both the offset of 70 and
    // this comparison break.
    EXPECT_TRUE(std::equal(b.begin() + 54, b.begin() + 70, b.begin() + 14));
    // All three colour bytes carry the grey value, and file row 0 holds image row 2.
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 5; ++x)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(b[70 + row * stride + 3 * x + k], pattern(x, 2 - row));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{
                                 "VBfns::savebmpfilepfhdr->bfSize=118 vbx=5 vby=3 bytecount=118"});
}

TEST(VBfnsFiles, Saving256SquareBmpWrites196678Bytes) {
    TempDir dir;
    VBfns v = patterned(256, 256);
    BoxRecorder boxes;
    ASSERT_EQ(saveThrough(v, dir.file("s.bmp")), 0);
    // 256 pixels are 768 bytes without padding, 768 * 256 = 196608, and 70 bytes of header make
    // 196678.
    EXPECT_EQ(std::filesystem::file_size(dir.file("s.bmp")), 196678u);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{
                                 "VBfns::savebmpfilepfhdr->bfSize=196678 vbx=256 vby=256 bytecount=196678"});
}

// ---- round trips ----

TEST(VBfnsFiles, EverySizeReloadsWithTheSameBytePlane) {
    TempDir dir;
    // Widths 1, 2, 3 and 4 need 1, 2, 3 and 0 bytes of padding, so all four cases occur. Pairs
    // such as 3 x 5 and 5 x 3 expose swapped extents.
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 5}, {5, 3}, {4, 4},
                                         {6, 2}, {127, 64}, {255, 257}, {256, 256}, {4096, 3000}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        VBfns v = patterned(w, h);
        for (const char* ext : {".bmp", ".img"}) {
            SCOPED_TRACE(ext);
            // The names r.bmp and r.img are used again for each size, so a save must fully replace
            // the longer or shorter file before it, and for IMG the side file as well.
            const std::string path = dir.file(std::string("r") + ext);
            BoxRecorder boxes;
            ASSERT_EQ(saveThrough(v, path), 0);
            ASSERT_EQ(boxes.count(), 1u);
            VBfns back;
            ASSERT_EQ(back.openfile(path.c_str()), 0);
            // The count still stands at the one box from saving. A missing side file would have
            // added the notice about 256 x 256.
            EXPECT_EQ(boxes.count(), 1u);
            EXPECT_TRUE(samePlanes(v, back));
        }
    }
}

// ---- failed saves ----

TEST(VBfnsFiles, SaveIntoMissingFolderIsReportedNotTakenForSuccess) {
    TempDir dir;
    VBfns v = patterned(8, 8);
    {
        BoxRecorder boxes;
        // The side file is written before the pixels, so it is the first thing to fail and gives
        // the reason. The second box comes from savefile, which turns the failure into its own
        // code.
        EXPECT_EQ(saveThrough(v, dir.file("none/a.img")), 1);
        EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"VBfns::saveimgfile: inf file could not be created ",
                                                          "VBfns::savefile: bad img file"}));
    }
    {
        BoxRecorder boxes;
        EXPECT_EQ(saveThrough(v, dir.file("none/a.bmp")), 2);
        ASSERT_EQ(boxes.count(), 2u);
        // The message goes on with the system's reason, so just its fixed beginning is compared.
        EXPECT_EQ(boxes.texts()[0].rfind("VBfns::savebmpfile: writing the bmp file failed: ", 0), 0u)
            << boxes.texts()[0];
        EXPECT_EQ(boxes.texts()[1], "VBfns::savefile: bad bmp file");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
}

TEST(VBfnsFiles, FullDiskLeavesTheOldFilesAndReportsTheFailure) {
    TempDir dir;
    // The old files are small and hold recognisable bytes, which a partial overwrite would change
    // in length or content.
    writeAll(dir.file("old.bmp"), Bytes(10, 1));
    writeAll(dir.file("old.img"), Bytes(4, 2));
    writeText(dir.file("old.inf"), "2\n2\n1\n");
    VBfns v = patterned(256, 256);
    {
        BoxRecorder boxes;
        // Both new images, 196678 and 65536 bytes, exceed 4096, but the new side file of 10 bytes
        // would fit. It must still not replace the old one, since a new side file beside old
        // pixels would describe the wrong extents. The limit ends with this block, before the
        // files are read back.
        FileSizeLimit limit(4096);
        EXPECT_EQ(saveThrough(v, dir.file("old.bmp")), 2);
        EXPECT_EQ(saveThrough(v, dir.file("old.img")), 1);
        // The box that reports a size marks success, so it must not appear when the data did not
        // reach the disk.
        EXPECT_FALSE(anyStartsWith(boxes, "VBfns::savebmpfilepfhdr"));
        EXPECT_FALSE(anyStartsWith(boxes, "VBfns::saveimgfile vbx"));
        EXPECT_TRUE(anyStartsWith(boxes, "VBfns::savebmpfile: writing the bmp file failed: "));
        EXPECT_TRUE(anyStartsWith(boxes, "VBfns::saveimgfile: writing the img file failed: "));
    }
    EXPECT_EQ(readAll(dir.file("old.bmp")), Bytes(10, 1));
    EXPECT_EQ(readAll(dir.file("old.img")), Bytes(4, 2));
    EXPECT_EQ(readText(dir.file("old.inf")), "2\n2\n1\n");
    // Listing the whole folder also catches a half-written helper file left under another name.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"old.bmp", "old.img", "old.inf"}));
}

TEST(VBfnsFiles, ArchiveNotStoringIsRefused) {
    TempDir dir;
    writeAll(dir.file("in.bin"), Bytes(4, 0));
    CFile f(dir.file("in.bin").c_str(), CFile::modeRead);
    CArchive ar(&f, CArchive::load);
    VBfns v = patterned(4, 4);
    BoxRecorder boxes;
    EXPECT_EQ(v.saveimgfile(dir.file("x.img").c_str(), ar), 2);
    EXPECT_EQ(v.savebmpfile(dir.file("x.bmp").c_str(), ar), 2);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"VBfns::saveimgfile:img cant open ",
                                                      "1st .bmp file open failed"}));
    // The direction of the archive has to be checked before the side file is created, otherwise a
    // refused save would leave one behind without an image.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.inf")));
}

TEST(VBfnsFiles, RefusedSaveLeavesTheTargetAsItWas) {
    TempDir dir;
    for (const char* name : {"e.bmp", "e.img", "e.qvw"})
        writeText(dir.file(name), "old");
    BoxRecorder boxes;
    CoutCapture out;
    VBfns empty(0, 0);
    // Drops whatever building the 0 x 0 container may have recorded, so the checks below see the
    // boxes from saving.
    boxes.clear();
    EXPECT_EQ(saveThrough(empty, dir.file("e.bmp")), 2);
    EXPECT_EQ(saveThrough(empty, dir.file("e.img")), 1);
    EXPECT_TRUE(contains(boxes, "VBfns::savebmpfile: empty image, nothing to save vbx=0 vby=0 "));
    EXPECT_TRUE(contains(boxes, "VBfns::saveimgfile: empty image, nothing to save vbx=0 vby=0 "));
    VBfns v = patterned(3, 3);
    EXPECT_EQ(saveThrough(v, dir.file("e.qvw")), 9);
    {
        // The caller's Close() then tells that nothing was written either.
        CFile f(dir.file("e.bmp").c_str(), CFile::modeCreate | CFile::modeWrite);
        // The steps of saveThrough are written out here because that helper throws away the result
        // of closing the file, which is the point of this case.
        CArchive ar(&f, CArchive::store);
        EXPECT_EQ(empty.savefile(dir.file("e.bmp").c_str(), ar), 2);
        EXPECT_FALSE(f.Close());
    }
    // All three files were opened with modeCreate and still hold "old". A file is therefore not to
    // be replaced unless something was saved into it.
    for (const char* name : {"e.bmp", "e.img", "e.qvw"})
        EXPECT_EQ(readText(dir.file(name)), "old") << name;
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.inf")));
}

// ---- the public BMP suite ----

TEST(VBfnsFiles, BmpSuiteReferenceImageLoadsWithItsGreyValues) {
    // rgb24-reference.rgb: the suite's PNG rendering as raw RGB, top row first.
    const Bytes ref = readAll(fixture("rgb24-reference.rgb"));
    // This stops the test if the fixture is absent or short, before the loop below indexes 127 *
    // 64 * 3 = 24384 bytes of it.
    ASSERT_EQ(ref.size(), 127u * 64 * 3);
    for (const char* name : {"g/rgb24.bmp", "q/rgb24prof.bmp", "q/rgb24prof2.bmp", "q/rgb24lprof.bmp"}) {
        SCOPED_TRACE(name);
        VBfns v;
        BoxRecorder boxes;
        ASSERT_EQ(v.openfile(fixture(std::string("bmpsuite/") + name).c_str()), 0);
        ASSERT_EQ(v.getvbx(), 127);
        ASSERT_EQ(v.getvby(), 64);
        // Differences are counted and reported once per file. A check per pixel could print up to
        // 127 * 64 = 8128 failures.
        int wrong = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 127; ++x) {
                // The reference starts with the top row, as does getbyte, so no row is turned
                // round here; the bitmap reader has already done that.
                const unsigned char* p = &ref[(static_cast<std::size_t>(y) * 127 + x) * 3];
                const int grey = (p[0] + p[1] + p[2]) / 3;
                wrong += v.getbyte(x, y) != grey;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(VBfnsFiles, EveryBmpSuiteFileLoadsOrIsRefusedWithItsCode) {
    const std::string unsupported = "Can only read 24bit uncompressed .bmp files!";
    // Files that load (all 127 x 64, 24 bits, uncompressed, no colour table);
    // every file not listed is refused as an unsupported kind of bitmap.
    const std::map<std::string, std::pair<int, std::string>> special = {
        {"g/rgb24.bmp", {0, ""}},
        {"q/rgb24lprof.bmp", {0, ""}},
        {"q/rgb24prof.bmp", {0, ""}},
        {"q/rgb24prof2.bmp", {0, ""}},
        {"b/reallybig.bmp", {5, "VBfns::openbmpfile: bad size width=3000000 height=2000000 "}},
        {"x/ba-bm.bmp", {3, "Invalid BitMap file!"}},
    };
    // Refused as unsupported although 24 bits per pixel: a colour table
    // (colours used 256 and 300), RLE24, embedded JPEG and PNG.
    for (const char* name : {"g/rgb24pal.bmp", "q/rgb24largepal.bmp", "q/rgb24rle24.bmp",
                             "q/rgb24jpeg.bmp", "q/rgb24png.bmp"})
        ASSERT_EQ(special.count(name), 0u);

    std::vector<std::string> files;
    // The trailing slash matters: cutting off root's length below leaves names like "g/rgb24.bmp",
    // which are the keys of the map. Without it they would begin with a slash and none would be
    // found.
    const std::string root = fixture("bmpsuite/");
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().extension() == ".bmp")
            files.push_back(e.path().string().substr(root.size()));
    std::sort(files.begin(), files.end());
    // Guards against an incomplete fixture folder, where the loop would have little to check and
    // still pass.
    ASSERT_GE(files.size(), 90u);

    int loaded = 0;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const auto it = special.find(name);
        const int expected = it == special.end() ? 4 : it->second.first;
        const std::string box = it == special.end() ? unsupported : it->second.second;
        const std::string path = root + name;
        const std::size_t size = std::filesystem::file_size(path);

        // The extents 3 x 3 differ from the suite's 127 x 64, so both a real load and an untouched
        // container can be recognised.
        VBfns v(3, 3);
        BoxRecorder boxes;
        CoutCapture out;
        allocation::tracking = true;
        allocation::largest = 0;
        const int r = v.openbmpfile(path.c_str());
        allocation::tracking = false;
        EXPECT_EQ(r, expected);
        if (expected == 0) {
            ++loaded;
            EXPECT_EQ(boxes.count(), 0u);
            EXPECT_EQ(v.getvbx(), 127);
            EXPECT_EQ(v.getvby(), 64);
            // the file, then planes of at most 16 bytes per pixel, 3 file bytes each
            EXPECT_LE(allocation::largest, 6 * size + 4096);
        } else {
            // A refusal gets the tighter bound, the file plus a little. For the bitmap claiming
            // 3000000 x 2000000 pixels, any buffer sized from those numbers would break it.
            EXPECT_EQ(boxes.texts(), std::vector<std::string>{box});
            EXPECT_LE(allocation::largest, size + 4096);
            EXPECT_EQ(v.getvbx(), 3);
        }
    }
    // A listed file missing from the folder would never be visited and so never fail above. The
    // count makes sure that all four were there and loaded.
    EXPECT_EQ(loaded, 4);
}

// ---- hostile and odd inputs ----

namespace {

struct LimitEnv {
    // The environment belongs to the whole process. Undoing the setting in the destructor covers a
    // test that leaves early through a failed ASSERT as well as the normal end.
    explicit LimitEnv(const char* value) { setenv("QUVO_MAX_PIXELS", value, 1); }
    ~LimitEnv() { unsetenv("QUVO_MAX_PIXELS"); }
};

// A sparse file of the given length: a large image on disk without the disk.
void sparseFile(const std::string& path, const Bytes& head, std::uint64_t length) {
    // The real bytes go in first, then the file is lengthened. The added part reads as zeros and
    // need not occupy disk blocks.
    writeAll(path, head);
    // A failed ASSERT leaves this helper but not the test that called it, which then goes on with
    // a short file and fails on its own checks.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(length)), 0);
}

// Runs a load with the allocation tracker on; the largest block it asked for.
template <class F>
std::size_t largestDuring(F load) {
    // The tracker is global, so load has to return normally for it to be switched off. The peak
    // starts from zero, and blocks requested before the call do not count.
    allocation::tracking = true;
    allocation::largest = 0;
    load();
    allocation::tracking = false;
    return allocation::largest;
}

}  // namespace

// A FIFO, a device or a folder with the right name is refused at once: the
// readers once blocked for ever on a FIFO (a blocking open) and on /dev/zero
// (an IMG length found by reading to the end).
TEST(VBfnsFiles, FilesThatAreNotRegularAreRefusedWithoutReading) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo.bmp").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.img").c_str(), 0600), 0);
    // The device has no end, so a reader that looked for the length by reading would not come
    // back. The link gives it a name with the right extension and is followed when opened.
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero.bmp").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero.img").c_str()), 0);
    std::filesystem::create_directory(dir.file("folder.bmp"));
    std::filesystem::create_directory(dir.file("folder.img"));
    // a good image whose side file is a FIFO
    ASSERT_EQ(mkfifo(dir.file("side.inf").c_str(), 0600), 0);
    writeAll(dir.file("side.img"), Bytes(16, 1));

    const struct {
        const char* file;
        std::string box;
    } cases[] = {
        {"fifo.bmp", "VBfns::openbmpfile: not a regular file " + dir.file("fifo.bmp") + " "},
        {"zero.bmp", "VBfns::openbmpfile: not a regular file " + dir.file("zero.bmp") + " "},
        {"folder.bmp", "VBfns::openbmpfile: not a regular file " + dir.file("folder.bmp") + " "},
        {"fifo.img", "VBfns::openimgfile: not a regular file " + dir.file("fifo.img") + " "},
        {"zero.img", "VBfns::openimgfile: not a regular file " + dir.file("zero.img") + " "},
        {"folder.img", "VBfns::openimgfile: not a regular file " + dir.file("folder.img") + " "},
        {"side.img", "VBfns::openimgfile: inf file is not a regular file " + dir.file("side.inf") + " "},
    };
    // The default action of the signal ends the process, and the 20 seconds cover all the cases
    // together.
    alarm(20);  // a reader that blocks fails the test instead of hanging it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        VBfns v(3, 2);
        BoxRecorder boxes;
        const bool bmp = std::string(c.file).ends_with(".bmp");
        // Through openfile the code tells the format that failed, 2 for BMP and 1 for IMG,
        // whatever the reader itself returned.
        EXPECT_EQ(v.openfile(dir.file(c.file).c_str()), bmp ? 2 : 1);
        ASSERT_GE(boxes.count(), 1u);
        // the IMG cases without a side file first say that they assume 256 x 256
        EXPECT_EQ(boxes.texts()[boxes.count() - 2], c.box);
        EXPECT_EQ(v.getvbx(), 3);
        EXPECT_EQ(v.getvby(), 2);
    }
    // Cancels the pending signal, which would otherwise strike a later test.
    alarm(0);
}

// A well-formed image beyond the pixel limit is refused before any plane is
// reserved, the message naming both numbers; it once ended the program on
// std::bad_alloc at 20000 x 20000.
TEST(VBfnsFiles, ImagesBeyondThePixelLimitAreRefusedBeforeAllocating) {
    TempDir dir;
    Bytes head = makeBmp(1, 1, [](int, int) { return Bgr{}; });
    put32(head, 18, 20000);
    put32(head, 22, 20000);
    // A row of 20000 pixels is 60000 bytes, already a multiple of four, so the file really is long
    // enough for its header. Were it shorter, the refusal would be for length and the pixel limit
    // would go untested.
    sparseFile(dir.file("big.bmp"), head, 54 + std::uint64_t{60000} * 20000);
    writeText(dir.file("big.inf"), "20000 20000 1\n");
    sparseFile(dir.file("big.img"), {}, std::uint64_t{20000} * 20000);
    const std::string over =
        "20000 x 20000 = 400000000 pixels exceeds the limit of 268435456 pixels (QUVO_MAX_PIXELS) ";
    for (const char* file : {"big.bmp", "big.img"}) {
        SCOPED_TRACE(file);
        VBfns v(3, 2);
        BoxRecorder boxes;
        const bool bmp = std::string(file).ends_with(".bmp");
        const std::size_t largest = largestDuring([&] {
            EXPECT_EQ(bmp ? v.openbmpfile(dir.file(file).c_str()) : v.openimgfile(dir.file(file).c_str()), 5);
        });
        // One mebibyte is far below the 400000000 bytes that even a plane of single bytes would
        // need, and far below the files themselves, so neither may be loaded first.
        EXPECT_LE(largest, 1u << 20);
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{std::string(bmp ? "VBfns::openbmpfile" : "VBfns::openimgfile") +
                                                          ": image too large: " + over});
        EXPECT_EQ(v.getvbx(), 3);
    }

    // The setting moves the limit: 20 x 10 then is too large, 10 x 10 is not.
    LimitEnv env("100");
    // The limit is inclusive: 10 x 10 = 100 pixels equals it and loads, 20 x 10 = 200 does not.
    writeAll(dir.file("wide.bmp"), makeBmp(20, 10, [](int, int) { return Bgr{9, 9, 9}; }));
    writeAll(dir.file("fits.bmp"), makeBmp(10, 10, [](int, int) { return Bgr{9, 9, 9}; }));
    // Rows come first in the side file, so "10 20 1" is the 20 x 10 image that the message names,
    // the same as for the bitmap.
    writeText(dir.file("wide.inf"), "10 20 1");
    writeAll(dir.file("wide.img"), Bytes(200, 5));
    VBfns v;
    BoxRecorder boxes;
    EXPECT_EQ(v.openbmpfile(dir.file("wide.bmp").c_str()), 5);
    EXPECT_EQ(v.openimgfile(dir.file("wide.img").c_str()), 5);
    const std::string limited = "20 x 10 = 200 pixels exceeds the limit of 100 pixels (QUVO_MAX_PIXELS) ";
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"VBfns::openbmpfile: image too large: " + limited,
                                                       "VBfns::openimgfile: image too large: " + limited}));
    EXPECT_EQ(v.openbmpfile(dir.file("fits.bmp").c_str()), 0);
    EXPECT_EQ(v.getvbx(), 10);
}

// Beyond the memory available a file is refused before its planes are
// reserved; a file too short for its pixels is refused as such first.
TEST(VBfnsFiles, ImagesBeyondTheMemoryAvailableAreRefusedBeforeAllocating) {
    TempDir dir;
    Bytes head = makeBmp(1, 1, [](int, int) { return Bgr{}; });
    put32(head, 18, 2000);
    put32(head, 22, 1000);
    sparseFile(dir.file("big.bmp"), head, 54 + std::uint64_t{6000} * 1000);
    // This file has the same header as the big one but ends after 58 bytes. It breaks both rules,
    // and the one about its length has to win.
    writeAll(dir.file("short.bmp"), head);
    writeText(dir.file("big.inf"), "1000 2000 1\n");
    sparseFile(dir.file("big.img"), {}, std::uint64_t{2000} * 1000);
    setenv("QUVO_MAX_MEMORY", "10M", 1);
    for (const char* file : {"big.bmp", "big.img", "short.bmp"}) {
        // The planes of 2000 x 1000, and a band of 32 file rows (6000 or
        // 2000 bytes each) for every worker that reads them.
        const std::uint64_t stride = file[4] == 'b' ? 6000 : 2000;
        // The fifth character of the name tells the format, and with it the bytes in a file row.
        // The rows buffered are capped at the image height: four workers would need 128 rows, or
        // 768000 bytes for the bitmap, while 32 workers would ask for 1024 and get 1000.
        const std::uint64_t bands = std::min<std::uint64_t>(1000, 32 * workers::threadCount()) * stride;
        const std::string needs =
            ": needs " + quvo::memorySizeText(std::uint64_t{21} * 2000 * 1000 + bands, true) + ", 10.4 MB available";
        SCOPED_TRACE(file);
        VBfns v(3, 2);
        BoxRecorder boxes;
        const std::string path = dir.file(file);
        const bool bmp = std::string(file).ends_with(".bmp");
        const std::size_t largest = largestDuring([&] {
            // Code 6 is for the short file and 5 for the two that lack memory.
            EXPECT_EQ(bmp ? v.openbmpfile(path.c_str()) : v.openimgfile(path.c_str()), file[0] == 's' ? 6 : 5);
        });
        EXPECT_LE(largest, 1u << 20);
        ASSERT_EQ(boxes.count(), 1u);
        if (file[0] == 's')
            EXPECT_EQ(boxes.texts()[0].find("not enough memory"), std::string::npos) << boxes.texts()[0];
        else
            EXPECT_EQ(boxes.texts()[0], "not enough memory for " + path + needs);
        EXPECT_EQ(v.getvbx(), 3);
    }
    // The setting holds for the whole process, and later tests would be refused for memory if it
    // stayed.
    unsetenv("QUVO_MAX_MEMORY");
}

// Memory that runs out while a file is loaded is reported and leaves the
// container as it was, instead of ending the program.
TEST(VBfnsFiles, RunningOutOfMemoryWhileLoadingIsReported) {
    TempDir dir;
    writeAll(dir.file("m.bmp"), makeBmp(100, 100, [](int x, int) { return Bgr{1, 2, static_cast<unsigned char>(x)}; }));
    writeText(dir.file("m.inf"), "100 100 1");
    writeAll(dir.file("m.img"), Bytes(10000, 3));
    // The thresholds let loading get to different depths. At 1000 not even a plane of 10000 single
    // bytes can be had; 20000 and 50000 allow blocks of that size, so a larger one has to be what
    // fails, possibly with others already reserved.
    for (std::size_t above : {std::size_t{1000}, std::size_t{20000}, std::size_t{50000}}) {
        for (const char* file : {"m.bmp", "m.img"}) {
            SCOPED_TRACE(std::string(file) + " above " + std::to_string(above));
            VBfns v(3, 2);
            v.setel(1, 1, static_cast<unsigned char>(42));
            BoxRecorder boxes;
            const bool bmp = std::string(file).ends_with(".bmp");
            // Failure is armed just for the load and then disarmed with SIZE_MAX, since the checks
            // that follow need memory of their own.
            allocation::failAbove = above;
            const int r = bmp ? v.openbmpfile(dir.file(file).c_str()) : v.openimgfile(dir.file(file).c_str());
            allocation::failAbove = SIZE_MAX;
            EXPECT_EQ(r, 5);
            EXPECT_EQ(boxes.texts(),
                      std::vector<std::string>{std::string(bmp ? "VBfns::openbmpfile" : "VBfns::openimgfile") +
                                               ": not enough memory for 100 x 100 pixels "});
            EXPECT_EQ(v.getvbx(), 3);
            EXPECT_EQ(v.getvby(), 2);
            EXPECT_EQ(v.getbyte(1, 1), 42);
            // The real plane is checked beside the byte plane, because a load that swapped in its
            // planes one at a time could leave the two disagreeing after a failure halfway.
            EXPECT_EQ(v.getreal(1, 1), 42.0f);
        }
    }
}
