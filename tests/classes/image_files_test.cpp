// Raw byte files, overlay marks and axes, and the half-tone EPS export of the
// byte image.
#include "image.h"
#include "eps_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The order of a directory listing is unspecified, so the tests compare the result only with an
// empty or a one-name list. Names come without their folder.
std::vector<std::string> filesin(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

// X counts rows and Y columns. The default name is the one the overlay test expects to find again
// on the marked copies.
Image filled(int X, int Y, unsigned char v, const char* name = "src") {
    std::vector<unsigned char> px(std::size_t(X) * Y, v);
    return Image(X, Y, px.data(), name);
}

int countof(const Image& im, unsigned char v) {
    int n = 0;
    for (int k = 0; k < im.xdim() * im.ydim(); ++k)
        n += im.data()[k] == v;
    return n;
}

// The pixels of a box as a letter map: 'o' for level c, '.' for 0, '-' for
// the background the image was filled with.
std::vector<std::string> region(const Image& im, int top, int left, int rows, int cols,
                                unsigned char c, unsigned char background) {
    std::vector<std::string> out;
    for (int x = top; x < top + rows; ++x) {
        std::string line;
        for (int y = left; y < left + cols; ++y) {
            // Rows follow one another in memory, ydim() pixels apart, so pixel (x, y) lies at x *
            // ydim() + y. Nothing is checked against the borders: the box must lie inside the
            // image.
            const unsigned char v = im.data()[x * im.ydim() + y];
            // c is tested first, so a level of 0 passed as c would show as 'o'. A '?' stands for a
            // level that is none of the three, such as an axis running through the box, and
            // matches no letter map.
            line += v == c ? 'o' : v == 0 ? '.' : v == background ? '-' : '?';
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace

// ---- raw files ------------------------------------------------------------

TEST(RawFiles, WrittenInStorageOrderAndReadBackByteForByte) {
    TempDir dir;
    // 10 and 13 are line feed and carriage return, which a text-mode stream may translate; here
    // they have to pass through unaltered.
    const unsigned char px[] = {1, 10, 13, 26, 200, 255};
    const Image im(2, 3, px, "two-by-three");
    const std::string path = dir.file("raw.img");
    CoutCapture out;
    im.writeimage(path.c_str());
    EXPECT_EQ(slurp(path), std::string(reinterpret_cast<const char*>(px), 6));

    // The file holds no dimensions, so the six bytes can be read into another shape. Position (1,
    // 0) of the 3 x 2 image is 1 * 2 + 0 = 2, the same index as (0, 2) of the 2 x 3 one.
    Image back(3, 2);
    back.loadimage(path.c_str());
    EXPECT_EQ(back.getel(1, 0), im.getel(0, 2));
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(back.data()[k], px[k]);

    // A short file fills what it has; a missing one changes nothing, silently.
    Image bigger = filled(3, 3, 99);
    // Nine pixels meet six bytes: index 5 takes the last byte, 255, and index 6 keeps the fill of
    // 99.
    bigger.loadimage(path.c_str());
    EXPECT_EQ(bigger.data()[5], 255);
    EXPECT_EQ(bigger.data()[6], 99);
    bigger.loadimage(dir.file("absent.img").c_str());
    EXPECT_EQ(bigger.data()[0], 1);
    EXPECT_EQ(out.str(), "");
}

TEST(RawFiles, ComposedNamesFromPiecesAndParameters) {
    TempDir dir;
    const Image im = filled(2, 2, 5);
    const std::string a = dir.path() + "/";
    const char* A = a.c_str();
    struct Case {
        std::function<void()> write;
        const char* name;
    };
    // The argument types choose the overload and with it the tags: a first float follows .s, a
    // second .p, two ints .u and .v, and a float after those .m. The s and p values get one
    // decimal, m gets two. 2.25 and 0.125 are exact ties that round to the even digit, giving 2.2
    // and 0.12.
    const Case cases[] = {
        {[&] { im.writeimage(A, "img"); }, "img"},
        {[&] { im.writeimage(A, "img", ".raw"); }, "img.raw"},
        {[&] { im.writeimage(A, "img", "-x", ".raw"); }, "img-x.raw"},
        {[&] { im.writeimage(A, "img", 1.5f, ".raw"); }, "img.s1.5.raw"},
        {[&] { im.writeimage(A, "img", "-x", 2.25f, ".raw"); }, "img-x.s2.2.raw"},
        {[&] { im.writeimage(A, "img", "-x", 1.5f, 0.3f, ".raw"); }, "img-x.s1.5.p0.3.raw"},
        {[&] { im.writeimage(A, "img", 1.5f, 0.3f, ".raw"); }, "img.s1.5.p0.3.raw"},
        {[&] { im.writeimage(A, "img", 1.5f, 0.3f, 3, -2, ".raw"); }, "img.s1.5.p0.3.u3.v-2.raw"},
        {[&] { im.writeimage(A, "img", 1.5f, 3, -2, ".raw"); }, "img.s1.5.u3.v-2.raw"},
        {[&] { im.writeimage(A, "img", 1.5f, 0.3f, 3, -2, 0.125f, ".raw"); },
         "img.s1.5.p0.3.u3.v-2.m0.12.raw"},
    };
    for (const Case& c : cases) {
        c.write();
        EXPECT_EQ(filesin(dir.path()), std::vector<std::string>{c.name});
        EXPECT_EQ(slurp(dir.file(c.name)), std::string(4, '\5'));
        // The listing has to show exactly one name, so each case removes its file before the next
        // one writes.
        fs::remove(dir.file(c.name));
    }

    // The whole name is cut at 199 characters.
    const std::string longpiece(300, 'b');
    im.writeimage(A, longpiece.c_str(), ".raw");
    // The folder counts towards the 199 and the extension falls off the end: a prefix of 30
    // characters leaves room for 169 letters b.
    const std::string kept = (a + longpiece).substr(0, 199);
    EXPECT_EQ(filesin(dir.path()), std::vector<std::string>{kept.substr(a.size())});
}

TEST(RawFiles, RefusalsAndFailuresAreReportedAndTouchNoFile) {
    TempDir dir;
    BoxRecorder boxes;
    const unsigned char text[] = {'A', 'B', 'C', 'D'};
    Image im(2, 2, text, "letters");
    CoutCapture out;
    Image empty(0, 0);
    out.clear();
    struct Case {
        std::function<void()> op;
        std::string message;
    };
    const std::string missing = dir.file("no/such/folder/x.img");
    // A null name, a null piece of a composed name and an image without pixels share the null
    // array text, while an empty name has a text of its own. The empty image gets a usable name,
    // so that only its missing pixels can cause the refusal.
    const Case cases[] = {
        {[&] { im.writeimage(nullptr); },
         "null array assignment in Image::writeimage( unsigned char * name)  \n"
         " Ixdim=2 Iydim=2 Iarray=ABCD\n"},
        {[&] { im.writeimage(dir.path().c_str(), nullptr, 1.0f, ".raw"); },
         "null array assignment in Image::writeimage( unsigned char * name)  \n"
         " Ixdim=2 Iydim=2 Iarray=ABCD\n"},
        {[&] { empty.writeimage(dir.file("e.img").c_str()); },
         "null array assignment in Image::writeimage( unsigned char * name)  \n"
         " Ixdim=0 Iydim=0 Iarray=(null)\n"},
        {[&] { im.writeimage(""); },
         "bad filename in Image::writeimage( unsigned char * name)\nstringlength=0 name=\n"},
        {[&] { im.loadimage(nullptr); },
         "null array assignment in Image::loadimage( unsigned char * name)  \n"
         " Ixdim=2 Iydim=2 Iarray=ABCD\n"},
        {[&] { empty.loadimage(dir.file("e.img").c_str()); },
         "null array assignment in Image::loadimage( unsigned char * name)  \n"
         " Ixdim=0 Iydim=0 Iarray=(null)\n"},
        {[&] { im.loadimage(""); },
         "bad filename in Image::loadimage(  char * name)\nstringlength=0 name=\n"},
        {[&] { im.writeimage(missing.c_str()); },
         "failure writing 2x2 file " + missing + " in Image::writeimage( char * name) \n"},
    };
    for (const Case& c : cases) {
        out.clear();
        c.op();
        EXPECT_EQ(out.str(), c.message);
    }
    // The refused and failed writes must have created nothing, and the refused loads must have
    // left the pixels alone.
    EXPECT_TRUE(filesin(dir.path()).empty());
    EXPECT_EQ(im.getel(0, 0), 'A');
}

TEST(RawFiles, FailedWriteLeavesNothingBehind) {
    TempDir dir;
    // A folder in the way: the finished file cannot take its name.
    const std::string folder = dir.file("taken");
    fs::create_directory(folder);
    {
        CoutCapture out;
        filled(2, 2, 1).writeimage(folder.c_str());
        EXPECT_EQ(out.str(), "failure writing 2x2 file " + folder + " in Image::writeimage( char * name) \n");
    }
    EXPECT_TRUE(fs::is_directory(folder));
    // A partly written file left under another name would appear in this list.
    EXPECT_EQ(filesin(dir.path()), std::vector<std::string>{"taken"});
}

TEST(RawFiles, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("keep.img");
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // writeimage runs.
    std::ofstream(path) << "old";
    CoutCapture out;
    {
        // The 4 bytes of the image do not fit under the limit, as on a full disk.
        FileSizeLimit limit(2);
        filled(2, 2, 1).writeimage(path.c_str());
    }
    EXPECT_EQ(out.str(), "failure writing 2x2 file " + path + " in Image::writeimage( char * name) \n");
    // Opening the target itself for writing would have emptied it, so the old bytes survive only
    // if the new data go elsewhere until they are complete.
    EXPECT_EQ(slurp(path), "old");
}

// ---- overlays -------------------------------------------------------------

TEST(Overlays, BoxAndCrossMarkTheirPixelsOnACopy) {
    struct Case {
        bool box;
        int x, y, flg;
        // Number of pixels changed, without the centre: the cross with flag 1 has four arms of 3
        // pixels, 12 in all.
        int marked;
    };
    const Case cases[] = {
        {true, 5, 5, 0, 8}, {true, 5, 5, 1, 40}, {false, 5, 5, 0, 4}, {false, 5, 5, 1, 12},
    };
    const Image zero = filled(10, 10, 0);
    for (const Case& c : cases) {
        const Image r = c.box ? zero.boxpixel(c.x, c.y, 255, c.flg) : zero.crosspixel(c.x, c.y, 255, c.flg);
        EXPECT_EQ(countof(r, 255), c.marked);
        EXPECT_EQ(r.getel(5, 5), 0);  // never the centre
        EXPECT_STREQ(r.name(), "src");
    }
    // The marks belong to the returned images, so the source must still be free of them after the
    // four calls.
    EXPECT_EQ(countof(zero, 255), 0);

    const Image cross = zero.crosspixel(5, 5, 9, 1);
    // Six offsets on each of the two axes are the 12 pixels counted above, which pins down their
    // positions as well as their number.
    for (int i : {-3, -2, -1, 1, 2, 3}) {
        EXPECT_EQ(cross.getel(5 + i, 5), 9);
        EXPECT_EQ(cross.getel(5, 5 + i), 9);
    }
    // Beyond the last row the mark continues at the first.
    const Image wrapped = zero.boxpixel(9, 5, 255, 0);
    // The mark around row 9 reaches row 10, which becomes row 0, at columns 4 to 6.
    for (int y : {4, 5, 6})
        EXPECT_EQ(wrapped.getel(0, y), 255);
    EXPECT_EQ(wrapped.getel(9, 5), 0);

    // A 2 x 2 source leaves the copy's default name.
    EXPECT_STREQ(filled(2, 2, 0).boxpixel(0, 0, 1, 0).name(), "Image-unnamed");
}

TEST(Overlays, BadFlagAndEmptyImageAreReported) {
    BoxRecorder boxes;
    const Image im = filled(10, 10, 3);
    CoutCapture out;
    const Image b = im.boxpixel(5, 5, 255, 2);
    EXPECT_EQ(out.str(), "bad flag in Image::boxpixel(int x, int y...)\nflg=2\n");
    // A refused flag still yields a full copy of the source, 100 pixels at level 3, only without a
    // mark. The flags tried, 2 and -1, lie just outside the accepted 0 and 1.
    EXPECT_EQ(countof(b, 3), 100);
    out.clear();
    const Image c = im.crosspixel(5, 5, 255, -1);
    EXPECT_EQ(out.str(), "bad flag in Image::crosspixel(int x, int y...)\nflg=-1\n");
    EXPECT_EQ(countof(c, 3), 100);

    const Image empty(0, 0);
    const std::string line = " Ixdim=0 Iydim=0 Iarray=(null)\n";
    struct Case {
        std::function<Image()> op;
        std::string message;
    };
    const Case cases[] = {
        {[&] { return empty.boxpixel(1, 1, 1, 0); },
         "null array assignment in Image::boxpixel(int x, int y...) \n" + line},
        {[&] { return empty.crosspixel(1, 1, 1, 0); },
         "null array assignment in Image::crosspixel(int x, int y...) \n" + line},
        {[&] { return empty.uvgrid(1, 1); },
         "null array assignment in Image::uvgrid(unsigned char c)  \n" + line},
        {[&] { return empty.xygrid(1, 1); },
         "null array assignment in Image::xygrid(unsigned char c)  \n" + line},
    };
    for (const Case& k : cases) {
        out.clear();
        const Image r = k.op();
        EXPECT_EQ(out.str(), k.message);
        EXPECT_FALSE(r.hasStorage());
    }
}

// The letter maps one text line per row: 'o' level c, '.' cleared, '-' kept.
TEST(Overlays, LettersAsDrawn) {
    using Map = std::vector<std::string>;
    const Map smallU = {"......", ".o..o.", ".o..o.", ".o..o.", ".oooo.", "......"};
    const Map smallV = {".......", ".o...o.", ".o...o.", "..o.o..", "...o...", "......."};
    const Map largeU = {
        ".............", "...oo....oo..", "...oo....oo..", "...oo....oo..",
        "...oo....oo..", "...oo....oo..", "...oo....oo..", "...oooooooo..",
        "...oooooooo..", ".............", ".............", ".............",
    };
    const Map largeV = {
        "..............", "..............", "..............", ".oo......oo...",
        ".oo......oo...", ".oo......oo...", ".oo......oo...", "...oo..oo.....",
        "...oo..oo.....", ".....oo.......", ".....oo.......", "..............",
        "..............",
    };
    const Map smallX = {".o...o", "..o.o.", "...o..", "..o.o.", ".o...o", "......"};
    const Map smallY = {"......", "o...o.", ".o.o..", "..o...", "..o...", "..o..."};
    // The large x starts one row higher, a row that is not cleared.
    const Map largeX = {
        "---oo------oo", "...oo......oo", ".....oo..oo..", ".....oo..oo..",
        ".......oo....", ".......oo....", ".....oo..oo..", ".....oo..oo..",
        "...oo......oo", "...oo......oo", ".............", ".............",
        ".............",
    };
    const Map largeY = {
        "..............", "..............", "..............", ".oo......oo...",
        ".oo......oo...", "...oo..oo.....", "...oo..oo.....", ".....oo.......",
        ".....oo.......", ".....oo.......", ".....oo.......", ".....oo.......",
        ".....oo.......",
    };
    struct Case {
        bool uv;
        int size, top, left;
        const Map* map;
    };
    // The boxes start one pixel beyond the axes, at 33 or 65 beside the middle lines and at 1
    // beside the edges, so no axis pixel shows up in a map. In the other direction they end at the
    // border: 58 + 6 = 64 for the small u, 114 + 14 = 128 for the large v.
    const Case cases[] = {
        {true, 64, 58, 33, &smallU},   {true, 64, 33, 57, &smallV},
        {true, 128, 116, 65, &largeU}, {true, 128, 65, 114, &largeV},
        {false, 64, 58, 1, &smallX},   {false, 64, 1, 58, &smallY},
        {false, 128, 115, 1, &largeX}, {false, 128, 1, 114, &largeY},
    };
    for (const Case& c : cases) {
        const Image im = filled(c.size, c.size, 7);
        const Image g = c.uv ? im.uvgrid(128, 255) : im.xygrid(200, 255);
        const int rows = static_cast<int>(c.map->size()), cols = static_cast<int>((*c.map)[0].size());
        EXPECT_EQ(region(g, c.top, c.left, rows, cols, 255, 7), *c.map)
            << (c.uv ? "uvgrid " : "xygrid ") << c.size << " at " << c.top << "," << c.left;
        EXPECT_EQ(countof(im, 7), c.size * c.size);
    }
}

TEST(Overlays, AxesOfBothGrids) {
    // uvgrid: the full middle row and column, also with level 0; the letters
    // are the only other change.
    const Image uv = filled(64, 64, 7).uvgrid(128, 255);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(uv.getel(32, i), 128);
        EXPECT_EQ(uv.getel(i, 32), 128);
    }
    // The axes cover 64 + 64 - 1 = 127 pixels, their crossing counted once. The u box takes 6 * 6
    // = 36 and the v box 6 * 7 = 42, each pixel of them turning 0 or 255, so 3891 pixels stay at
    // 7.
    EXPECT_EQ(countof(uv, 7), 64 * 64 - 127 - 36 - 42);
    const Image uvlarge = filled(128, 128, 7).uvgrid(0, 255);
    EXPECT_EQ(uvlarge.getel(64, 3), 0);
    // The larger axes cover 128 + 128 - 1 = 255 pixels and the letter boxes are 12 x 13 and 13 x
    // 14. Axes of level 0 count as changed because the fill is 7.
    EXPECT_EQ(countof(uvlarge, 7), 128 * 128 - 255 - 12 * 13 - 13 * 14);

    // xygrid: the lower end of column 0 and the right end of row 0, only for
    // a level other than 0.
    const Image xy = filled(64, 64, 7).xygrid(200, 255);
    // Just the last 8 pixels of each edge, 56 to 63, belong to the axes, so the corner (0, 0)
    // keeps its fill.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(xy.getel(i, 0), i >= 56 ? 200 : 7) << i;
        EXPECT_EQ(xy.getel(0, i), i >= 56 ? 200 : 7) << i;
    }
    EXPECT_EQ(countof(xy, 7), 64 * 64 - 16 - 36 - 36);
    // With level 0 the 16 axis pixels stay at 7, while the two 6 x 6 letter boxes are drawn as
    // before.
    EXPECT_EQ(countof(filled(64, 64, 7).xygrid(0, 255), 7), 64 * 64 - 36 - 36);
    // At this size the axes begin halfway, at 64, and not 8 pixels from the end.
    const Image xylarge = filled(128, 128, 7).xygrid(200, 255);
    EXPECT_EQ(xylarge.getel(64, 0), 200);
    EXPECT_EQ(xylarge.getel(63, 0), 7);
    EXPECT_EQ(xylarge.getel(0, 64), 200);
    EXPECT_EQ(xylarge.getel(0, 63), 7);
}

TEST(Overlays, ImagesSmallerThanTheLettersKeepWhatFits) {
    // The smallest letter box needs 6 rows and 6 columns, so none of these sizes can hold one; the
    // last two are long in one direction only.
    for (auto [X, Y] : {std::pair{5, 5}, {1, 1}, {120, 3}, {3, 120}}) {
        const Image im = filled(X, Y, 7);
        const Image u = im.uvgrid(1, 2), x = im.xygrid(1, 2);
        EXPECT_EQ(u.xdim(), X);
        EXPECT_EQ(x.ydim(), Y);
        const Image b = im.boxpixel(0, 0, 9, 1);  // wraps round a small image
        // In the 1 x 1 image the neighbours wrap onto the centre itself, which must keep its 7 all
        // the same.
        EXPECT_EQ(b.getel(0, 0), 7);
    }
}

// ---- half-tone EPS --------------------------------------------------------

TEST(HalfTone, FileHoldsHeaderScreenMatrixAndHexSamples) {
    TempDir dir;
    // The values try the hex digits: 15 needs a leading zero, 16 a trailing one, and 171 gives the
    // letters ab.
    const unsigned char px[] = {0, 15, 16, 255, 1, 171};
    const Image im(2, 3, px, "hex");
    const std::string path = dir.file("hex.eps");
    CoutCapture out;
    im.make_eps(path.c_str());
    EXPECT_EQ(out.str(), "");
    // Each image row becomes one line of hex, and temp holds the 3 bytes of one row. After
    // scaling, the unit square is six inches wide; the matrix maps it onto 3 columns and 2 rows,
    // and its negative height puts the first row at the top.
    EXPECT_EQ(slurp(path),
              "%!PS-Adobe-3.0 EPSF-3.0 \n"
              "%%BoundingBox: 0 0 3  5 \n"
              "%%EndComments \n"
              "/temp 3 string def \n"
              "/inch { 72 mul } def \n"
              "%%EndProlog \n"
              "43 \n"
              "45 \n"
              "{ \n"
              " dup mul exch dup mul add 1 exch sub \n"
              "} setscreen \n"
              "6 inch 6 inch scale \n"
              " 3  2 8 \n"
              "[ 3 0 0 -2  0 2  ] \n"
              "{  currentfile temp readhexstring pop } \n"
              "image \n"
              "000f10\n"
              "ff01ab\n"
              "showpage \n"
              "%%EOF\n");
    if (gs::available()) {
        const gs::Result r = gs::render(path, path + ".png");
        EXPECT_TRUE(r.ok) << r.log;
    }
}

TEST(HalfTone, BoundingBoxAndSampleLinesFollowTheSize) {
    struct Case {
        int X, Y;
        const char* box;
    };
    // The figures fit a side times 1.68 cut to a whole number, with X first: 256 gives 430.08 and
    // so 430, 3 gives 5.04 and so 5, and 1 gives 1.
    const Case cases[] = {
        {256, 256, "%%BoundingBox: 0 0 430  430 \n"},
        {1, 1, "%%BoundingBox: 0 0 1  1 \n"},
        {100, 50, "%%BoundingBox: 0 0 168  84 \n"},
        {3, 1, "%%BoundingBox: 0 0 5  1 \n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("size.eps");
        filled(c.X, c.Y, 0xa5).make_eps(path.c_str());
        const std::string text = slurp(path);
        // The bounding box is the second line of the file, so the comparison starts just after the
        // first line break.
        EXPECT_EQ(text.substr(text.find('\n') + 1, std::strlen(c.box)), c.box);
        std::size_t lines = 0;
        std::istringstream in(text);
        // Level 0xa5 is written as a5, so a sample line is 2 * Y characters long and made of a and
        // 5 alone: 100 x 50 must give 100 lines of 100 characters. The length test also keeps out
        // empty lines, which would pass the character test.
        for (std::string l; std::getline(in, l);)
            if (l.size() == 2 * std::size_t(c.Y) && l.find_first_not_of("a5") == std::string::npos)
                ++lines;
        EXPECT_EQ(lines, std::size_t(c.X)) << c.X << "x" << c.Y;
        if (gs::available()) {
            const gs::Result r = gs::render(path, path + ".png");
            EXPECT_TRUE(r.ok) << r.log;
        }
    }
}

TEST(HalfTone, RendersDarkWhereTheImageIsDark) {
    if (!gs::available())
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    TempDir dir;
    // Dark in the quarter x < X/2, y < Y/2: rows run down the page, columns
    // across, square or not.
    const int sizes[][2] = {{32, 32}, {32, 16}, {16, 40}};
    for (const auto& size : sizes) {
        const int X = size[0], Y = size[1];
        Image im = filled(X, Y, 255, "quarter");
        for (int x = 0; x < X / 2; ++x)
            for (int y = 0; y < Y / 2; ++y)
                im.setel(x, y, static_cast<unsigned char>(0));
        const std::string eps = dir.file("quarter.eps"), ppm = dir.file("quarter.ppm");
        im.make_eps(eps.c_str());
        const gs::Result r = gs::render(eps, ppm, "ppmraw");
        ASSERT_TRUE(r.ok) << r.log;
        gs::Pixmap pm;
        ASSERT_TRUE(gs::readppm(ppm, pm));
        // Six inches at 72 dpi from the lower left corner of the page.
        const int side = 432, top = pm.height - side;
        ASSERT_GE(pm.width, side);
        ASSERT_GE(top, 0);
        // Each quarter is 216 pixels wide, and the margin of 20 keeps the borders between quarters
        // out of the averages.
        const int h = side / 2, m = 20;
        SCOPED_TRACE(std::to_string(X) + "x" + std::to_string(Y));
        // A half-tone is made of dots, so averages are compared and not single pixels. A picture
        // upside down would darken the lower left quarter instead.
        EXPECT_LT(pm.mean(m, h - m, top + m, top + h - m), 40.0);             // dark quarter
        EXPECT_GT(pm.mean(h + m, side - m, top + m, top + h - m), 215.0);     // right of it
        EXPECT_GT(pm.mean(m, h - m, top + h + m, top + side - m), 215.0);     // below it
        EXPECT_GT(pm.mean(h + m, side - m, top + h + m, top + side - m), 215.0);
    }
}

TEST(HalfTone, RefusalsAndFailuresAreReported) {
    BoxRecorder boxes;
    TempDir dir;
    CoutCapture out;
    const Image empty(0, 0);
    const Image im = filled(2, 2, 'Z');
    const std::string missing = dir.file("no/folder/x.eps");
    struct Case {
        const Image* im;
        const char* name;
        std::string message;
    };
    // A null name is a bad filename here, shown as (null) with length 0, whereas writeimage
    // reports a null array for it.
    const Case cases[] = {
        {&empty, "x.eps", "null array assignment in Image::make_eps(char * name)  \n"
                          " Ixdim=0 Iydim=0 Iarray=(null)\n"},
        {&im, nullptr, "bad filename in Image::make_eps(( unsigned char * name)\n"
                       "stringlength=0 name=(null)\n"},
        {&im, "", "bad filename in Image::make_eps(( unsigned char * name)\nstringlength=0 name=\n"},
        {&im, missing.c_str(),
         "failure writing 2x2 file " + missing + " in Image::make_eps( char * name) \n"},
    };
    for (const Case& c : cases) {
        out.clear();
        c.im->make_eps(c.name);
        EXPECT_EQ(out.str(), c.message);
    }
    EXPECT_TRUE(filesin(dir.path()).empty());
}
