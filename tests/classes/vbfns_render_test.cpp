// Drawing the byte plane through the three colour tables.
#include "vbfns1.h"

#include "cdc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>

namespace {

// Packs a colour as 0x00RRGGBB, so rgb(25, 75, 25) is 0x194B19. Nothing is masked, so arguments
// must stay within 0 to 255 or they spill into the neighbouring channel.
constexpr std::uint32_t rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b);
}
constexpr std::uint32_t grey(int v) { return rgb(v, v, v); }

// The list length becomes the width and the height is 1, so the byte at list position i lands at
// (i, 0).
VBfns rowOfBytes(std::initializer_list<int> bytes) {
    VBfns v(static_cast<int>(bytes.size()), 1);
    int x = 0;
    for (int b : bytes)
        v.setel(x++, 0, static_cast<unsigned char>(b));
    return v;
}

}  // namespace

TEST(VBfnsRender, OnePixelAtTheLogicalOrigin) {
    VBfns v(1, 1);
    v.setel(0, 0, static_cast<unsigned char>(77));
    CMemDC dc;
    // With the viewport origin moved, drawing at logical (0, 0) must arrive at device (5, 7).
    dc.SetViewportOrg(5, 7);
    EXPECT_EQ(v.render(&dc), 0);
    ASSERT_EQ(dc.draws, 1);
    EXPECT_EQ(dc.lastX, 5);
    EXPECT_EQ(dc.lastY, 7);
    ASSERT_EQ(dc.last.width, 1);
    ASSERT_EQ(dc.last.height, 1);
    EXPECT_EQ(dc.last.at(0, 0), grey(77));
}

// The off-diagonal elements get different values, so a transposed or upside-down image fails here.
// Element (1, 1) is left unwritten and has to come out black.
TEST(VBfnsRender, RowZeroIsAtTheTopAndXRunsRight) {
    VBfns v(2, 2);
    v.setel(0, 0, static_cast<unsigned char>(10));
    v.setel(0, 1, static_cast<unsigned char>(20));
    v.setel(1, 0, static_cast<unsigned char>(30));
    CMemDC dc;
    ASSERT_EQ(v.render(&dc), 0);
    EXPECT_EQ(dc.last.at(0, 0), grey(10));
    EXPECT_EQ(dc.last.at(0, 1), grey(20));
    EXPECT_EQ(dc.last.at(1, 0), grey(30));
    EXPECT_EQ(dc.last.at(1, 1), grey(0));
}

// Bitmap rows are padded to a multiple of four bytes, and none of these widths is such a multiple.
// A row length taken without the padding would shift the rows against each other.
TEST(VBfnsRender, OddWidthsDrawWithoutSkew) {
    for (auto [w, h] : {std::pair{3, 4}, std::pair{5, 2}, std::pair{1, 3}, std::pair{33, 7},
                        std::pair{70, 3}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        VBfns v(w, h);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                v.setel(x, y, static_cast<unsigned char>(x * 3 + y * 50 + 1));
        // Both drawing methods share one signature, so a member pointer can run them over the same
        // container.
        for (int (VBfns::*draw)(CDC*) : {&VBfns::render, &VBfns::renderrgb2}) {
            CMemDC dc;
            ASSERT_EQ((v.*draw)(&dc), 0);
            ASSERT_EQ(dc.last.width, w);
            ASSERT_EQ(dc.last.height, h);
            // The pixel check below expects greys, which renderrgb2 does not give for bytes such
            // as 128 and up, so that method is checked for size alone.
            if (draw != &VBfns::render)
                continue;
            // The mask repeats the wrap of the cast used when filling: in the 33 x 7 case (32, 6)
            // gives 397, stored as 141.
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y)
                    ASSERT_EQ(dc.last.at(x, y), grey((x * 3 + y * 50 + 1) & 0xff)) << x << "," << y;
        }
    }
}

TEST(VBfnsRender, ColourTables) {
    struct Case {
        int byte;
        std::uint32_t grey, cube, ramps;
    };
    // Cases sit at the borders of the table ranges. Below 128 both colour tables give twice the
    // byte as grey. From 128 to 252 the cube takes i = byte - 128 and uses 25 + 50 * digit for the
    // base-5 digits of i, red lowest: 160 gives i = 32, digits 2, 1, 1, hence (125, 75, 75). The
    // ramps use 8 * step + 4 over 32 steps each of red, green and blue, so 200 is blue step 8, or
    // 68. From 253 the cube is white; from 224 the ramps are yellow.
    const Case cases[] = {
        {0, grey(0), grey(0), grey(0)},
        {1, grey(1), grey(2), grey(2)},
        {127, grey(127), grey(254), grey(254)},
        {128, grey(128), rgb(25, 25, 25), rgb(4, 0, 0)},
        {129, grey(129), rgb(75, 25, 25), rgb(12, 0, 0)},
        {133, grey(133), rgb(25, 75, 25), rgb(44, 0, 0)},
        {153, grey(153), rgb(25, 25, 75), rgb(204, 0, 0)},
        {159, grey(159), rgb(75, 75, 75), rgb(252, 0, 0)},
        {160, grey(160), rgb(125, 75, 75), rgb(0, 4, 0)},
        {191, grey(191), rgb(175, 125, 125), rgb(0, 252, 0)},
        {192, grey(192), rgb(225, 125, 125), rgb(0, 0, 4)},
        {200, grey(200), rgb(125, 225, 125), rgb(0, 0, 68)},
        {223, grey(223), rgb(25, 225, 175), rgb(0, 0, 252)},
        {224, grey(224), rgb(75, 225, 175), rgb(255, 255, 0)},
        {252, grey(252), rgb(225, 225, 225), rgb(255, 255, 0)},
        {253, grey(253), rgb(255, 255, 255), rgb(255, 255, 0)},
        {255, grey(255), rgb(255, 255, 255), rgb(255, 255, 0)},
    };
    VBfns v(static_cast<int>(std::size(cases)), 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        v.setel(static_cast<int>(i), 0, static_cast<unsigned char>(cases[i].byte));
    // One context per table, because a context keeps just its latest image in last.
    CMemDC g, c, r;
    ASSERT_EQ(v.render(&g), 0);
    ASSERT_EQ(v.renderrgb(&c), 0);
    ASSERT_EQ(v.renderrgb2(&r), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].byte);
        const int x = static_cast<int>(i);
        EXPECT_EQ(g.last.at(x, 0), cases[i].grey);
        EXPECT_EQ(c.last.at(x, 0), cases[i].cube);
        EXPECT_EQ(r.last.at(x, 0), cases[i].ramps);
    }
}

TEST(VBfnsRender, BadSizeIsReportedAndNothingDrawn) {
    BoxRecorder boxes;
    CoutCapture out;
    VBfns v(0, 4);
    // Building the 0 x 4 container already reports its size; clearing here leaves the three
    // drawing messages to compare.
    boxes.clear();
    CMemDC dc;
    EXPECT_EQ(v.render(&dc), 1);
    EXPECT_EQ(v.renderrgb(&dc), 1);
    EXPECT_EQ(v.renderrgb2(&dc), 1);
    EXPECT_EQ(dc.draws, 0);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"VBfns::render: bad size ",
                                                      "VBfns::renderrgb: bad size ",
                                                      "VBfns::renderrgb2: bad size "}));
}

// A byte changed between two draws must show in the second, so a picture kept from the first draw
// may not be reused.
TEST(VBfnsRender, EveryRepaintReadsTheCurrentPlane) {
    VBfns v = rowOfBytes({1, 2, 3});
    CMemDC dc;
    v.render(&dc);
    v.setel(1, 0, static_cast<unsigned char>(99));
    v.render(&dc);
    EXPECT_EQ(dc.draws, 2);
    EXPECT_EQ(dc.last.at(1, 0), grey(99));
}

TEST(VBfnsRender, LargeImageDrawsEveryCorner) {
    const int n = 4096;
    Image im(n, n);
    unsigned char* p = im.data();
    // The image is stored column by column, with y running fastest, so element (x, y) sits at x *
    // n + y.
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            p[static_cast<std::size_t>(x) * n + y] = static_cast<unsigned char>(x + 3 * y);
    VBfns v(im);
    CMemDC dc;
    // Timed for information only; the first draw also pays for fresh pages.
    for (const char* which : {"first draw", "repaint"}) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(v.render(&dc), 0);
        const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
        std::cout << "4096 x 4096 " << which << ": " << ms.count() << " ms\n";
    }
    EXPECT_EQ(dc.draws, 2);
    // The four corners hold 0, 255, 253 and 252, so exchanged corners are noticed. The inner point
    // gives 1234 + 12000 = 13234, which wraps to 178.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{n - 1, 0}, std::pair{0, n - 1},
                        std::pair{n - 1, n - 1}, std::pair{1234, 4000}})
        EXPECT_EQ(dc.last.at(x, y), grey((x + 3 * y) & 0xff)) << x << "," << y;
}
