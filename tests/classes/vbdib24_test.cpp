// The 24-bit bitmap object over the platform's bitmap.
#include "vbdib24.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fields not named here stay zero, biClrUsed among them, so a case can take a good header and
// spoil one field at a time. The size and the sign of w and h are passed on unchecked, which the
// refusal cases need.
BITMAPINFOHEADER header(int w, int h, unsigned bits = 24) {
    BITMAPINFOHEADER hd{};
    hd.biSize = 40;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biPlanes = 1;
    hd.biBitCount = static_cast<std::uint16_t>(bits);
    hd.biCompression = BI_RGB;
    return hd;
}

// Byte i is i * 11 + 3 cut to a char. As 11 is odd, values repeat only after 256 bytes, so in the
// short buffers used here a shifted or swapped copy cannot pass for the right one.
std::vector<char> pixels(std::size_t n) {
    std::vector<char> p(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<char>(i * 11 + 3);
    return p;
}

// Compares p.size() bytes and says nothing about the length of the object's buffer, which must
// hold at least that many.
bool bufferEquals(const VBdib24& d, const std::vector<char>& p) {
    return std::memcmp(d.getbits(), p.data(), p.size()) == 0;
}

}  // namespace

TEST(VBdib24, SizedBitmapsCreateTheirDeviceBitmap) {
    VBdib24 d;
    EXPECT_STREQ(d.GetRuntimeClass()->m_lpszClassName, "VBdib24");
    EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CBitmap)));
    EXPECT_EQ(d.getwidth(), 2);
    EXPECT_EQ(d.getheight(), 2);
    ASSERT_TRUE(d.HasBitmap());
    // Rows are packed here: 2 pixels * 3 bytes * 2 rows = 12. Rows padded to four bytes would give
    // 16, and the 5 x 3 bitmap below 48 instead of 45.
    EXPECT_EQ(d.Bits().size(), 12u);
    EXPECT_EQ(d.BitsPerPixel(), 24u);

    VBdib24 e(5, 3);
    EXPECT_EQ(e.getwidth(), 5);
    EXPECT_EQ(e.getheight(), 3);
    ASSERT_TRUE(e.HasBitmap());
    EXPECT_EQ(e.BitmapWidth(), 5);
    EXPECT_EQ(e.Bits().size(), 45u);
}

TEST(VBdib24, BadSizeIsReportedWithoutADeviceBitmap) {
    // A zero, a negative extent, and a pair whose product, 10000000000, does not fit 32 bits. The
    // recorder is made before the object because the constructor itself reports.
    for (auto [x, y] : {std::pair{0, 3}, std::pair{3, -1}, std::pair{100000, 100000}}) {
        BoxRecorder boxes;
        VBdib24 d(x, y);
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{"VBdib24::VBdib24(int x, int y) bad size x=" +
                                                          std::to_string(x) + " y=" + std::to_string(y)});
        EXPECT_FALSE(d.HasBitmap());
        EXPECT_EQ(d.getwidth(), 0);
    }
}

TEST(VBdib24, FromHeaderTakesExactlyTheOfferedPixels) {
    const BITMAPINFOHEADER hd = header(4, 2);
    const std::vector<char> p = pixels(24);
    BoxRecorder boxes;
    VBdib24 d(&hd, 24, p.data());
    EXPECT_EQ(boxes.count(), 0u);
    ASSERT_TRUE(d.HasBitmap());
    EXPECT_TRUE(bufferEquals(d, p));
    // The pixels are compared twice, since getbits() and the device bitmap behind Bits() must both
    // receive them.
    EXPECT_EQ(std::memcmp(d.Bits().data(), p.data(), 24), 0);
}

TEST(VBdib24, MismatchedSizeOrIncompatibleHeaderIsRefused) {
    struct Case {
        const char* what;
        BITMAPINFOHEADER hd;
        int size;
        const char* box;
    };
    BITMAPINFOHEADER used = header(4, 2);
    used.biClrUsed = 2;
    BITMAPINFOHEADER packed = header(4, 2);
    packed.biCompression = 1;
    BITMAPINFOHEADER planes = header(4, 2);
    planes.biPlanes = 3;
    // Fields that describe the format give "incompatible header", extents that do not fit the byte
    // count give "size mismatch". A negative height falls in the second group, as does 3000000 x
    // 2000000, whose byte count is far beyond 32 bits.
    const Case cases[] = {
        {"one byte short", header(4, 2), 23, "VBdib24( phdr,int, pdata) size mismatch"},
        {"one byte over", header(4, 2), 25, "VBdib24( phdr,int, pdata) size mismatch"},
        {"8 bits", header(4, 2, 8), 24, "VBdib24( phdr,int, pdata) incompatible header"},
        {"colours used", used, 24, "VBdib24( phdr,int, pdata) incompatible header"},
        {"compressed", packed, 24, "VBdib24( phdr,int, pdata) incompatible header"},
        {"planes", planes, 24, "VBdib24( phdr,int, pdata) incompatible header"},
        {"top-down", header(4, -2), 24, "VBdib24( phdr,int, pdata) size mismatch"},
        {"huge", header(3000000, 2000000), 24, "VBdib24( phdr,int, pdata) size mismatch"},
    };
    // 32 bytes are more than the largest size offered, 25, so the "one byte over" case still names
    // memory that exists.
    const std::vector<char> p = pixels(32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxRecorder boxes;
        VBdib24 d(&c.hd, c.size, p.data());
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.box});
        EXPECT_FALSE(d.HasBitmap());
    }
    BoxRecorder boxes;
    // A null header is refused like one of the wrong format, before its fields are looked at.
    VBdib24 none(nullptr, 0, nullptr);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"VBdib24( phdr,int, pdata) incompatible header"});
}

TEST(VBdib24, CopiesOwnTheirPixelsAndCreateNoDeviceBitmap) {
    const BITMAPINFOHEADER hd = header(2, 3);
    const std::vector<char> p = pixels(18);
    VBdib24 src(&hd, 18, p.data());
    VBdib24 copy(src);
    EXPECT_FALSE(copy.HasBitmap());
    EXPECT_EQ(copy.getwidth(), 2);
    EXPECT_EQ(copy.getheight(), 3);
    // Distinct addresses show that the copy has a buffer of its own.
    EXPECT_NE(copy.getbits(), src.getbits());
    EXPECT_TRUE(bufferEquals(copy, p));

    VBdib24 assigned(7, 1);
    assigned = src;
    EXPECT_EQ(assigned.getwidth(), 2);
    EXPECT_EQ(assigned.getheight(), 3);
    EXPECT_TRUE(bufferEquals(assigned, p));
    EXPECT_EQ(assigned.BitmapWidth(), 7);  // the device bitmap is not recreated

    const char* before = src.getbits();
    // The alias turns the next line into a self-assignment. Releasing the old buffer before
    // copying would lose the pixels, so the address has to stay the same as well.
    VBdib24& same = src;
    src = same;
    EXPECT_EQ(src.getbits(), before);
    EXPECT_TRUE(bufferEquals(src, p));
}

// A refused header keeps nothing: the buffer was once reserved for the
// declared extents (up to 2 GiB) before the checks, and the size products
// overflowed for the largest extents.
TEST(VBdib24, RefusedHeaderReservesNothingWhateverItDeclares) {
    // In the third case the size equals the pixel count, not the three times larger byte count,
    // and p holds 32 bytes, so it must be refused without reading. 20000 x 20000 needs 1200000000
    // bytes, which fits an int and still differs from 24.
    const struct {
        int w, h, size;
        const char* box;
    } cases[] = {
        {INT_MAX, INT_MAX, 24, "VBdib24( phdr,int, pdata) size mismatch"},
        {INT_MIN, INT_MIN, 24, "VBdib24( phdr,int, pdata) size mismatch"},
        {INT_MAX, 1, INT_MAX, "VBdib24( phdr,int, pdata) size mismatch"},
        {20000, 20000, 24, "VBdib24( phdr,int, pdata) size mismatch"},
    };
    const std::vector<char> p = pixels(32);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const BITMAPINFOHEADER hd = header(c.w, c.h);
        BoxRecorder boxes;
        VBdib24 d(&hd, c.size, p.data());
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.box});
        EXPECT_FALSE(d.HasBitmap());
        EXPECT_EQ(d.getwidth(), 0);
        EXPECT_EQ(d.getheight(), 0);
    }
    // INT_MIN * 2 would wrap to 0 in 32 bits, so the extents have to be judged by themselves, not
    // by their product alone.
    for (auto [x, y] : {std::pair{INT_MAX, INT_MAX}, std::pair{INT_MIN, 2}}) {
        BoxRecorder boxes;
        VBdib24 d(x, y);
        EXPECT_EQ(d.getwidth(), 0);
        EXPECT_EQ(boxes.count(), 1u);
    }
}

TEST(VBdib24, PixelLimitRefusesLargerBitmaps) {
    setenv("QUVO_MAX_PIXELS", "6", 1);
    const BITMAPINFOHEADER hd = header(4, 2);
    const std::vector<char> p = pixels(24);
    BoxRecorder boxes;
    VBdib24 fromHeader(&hd, 24, p.data());
    VBdib24 sized(4, 2);
    // 3 * 2 = 6 pixels equals the limit and is accepted: the limit is the largest count allowed.
    VBdib24 fits(3, 2);
    // The setting belongs to the whole process, so it is removed once the three constructors have
    // run; left in place it would reach later tests.
    unsetenv("QUVO_MAX_PIXELS");
    const std::string over = " image too large: 4 x 2 = 8 pixels exceeds the limit of 6 pixels (QUVO_MAX_PIXELS)";
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"VBdib24( phdr,int, pdata)" + over,
                                                       "VBdib24::VBdib24(int x, int y)" + over}));
    EXPECT_FALSE(fromHeader.HasBitmap());
    EXPECT_EQ(fromHeader.getwidth(), 0);
    EXPECT_FALSE(sized.HasBitmap());
    EXPECT_TRUE(fits.HasBitmap());
}
