/*
 * Checks Image, a named block of byte pixels, by comparing its sizes, pixels and names and the
 * exact text it writes to cout. Small helpers build an image from a list of values and copy its
 * block back into a vector, so a whole image compares in one line. A refused construction,
 * operator or shift prints a message and yields an empty image, while a refused assignment leaves
 * its target as it was. Destroying an empty image puts up a box, so tests that make one declare a
 * BoxRecorder first, which then outlives the image.
 */
#include "image.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Destroying one empty image records one box with this text, so the number of entries tells how
// many empty images have died.
const std::string kDtorBox = "~Image Nullpointer";

using Pixels = std::vector<unsigned char>;

// The constructor gets a bare pointer and no length, so v must hold at least x * y values. The
// image copies them, so a temporary list may be passed.
Image make(int x, int y, const Pixels& v, const char* name = "a") { return Image(x, y, v.data(), name); }

// Copies xdim * ydim bytes in storage order, so expected lists are written with y running fastest:
// first the pixels of x=0, then those of x=1.
Pixels pixels(const Image& im) {
    // An empty image has no block to read, and an empty vector stands for it.
    if (im.data() == nullptr)
        return {};
    return Pixels(im.data(), im.data() + im.xdim() * im.ydim());
}

// Image::trace writes addresses as decimal numbers, with 0 for null, so the expected text is built
// the same way.
std::string dec(const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); }

// Tests sizes, block and name together, so an image that dropped its pixels but kept a size or a
// name does not pass as empty.
bool isEmpty(const Image& im) {
    return im.xdim() == 0 && im.ydim() == 0 && im.data() == nullptr && im.name() == nullptr;
}

// ---- construction ----------------------------------------------------------

TEST(ImageTest, ConstructorsLayOutPixelsYFastest) {
    const Image d;
    EXPECT_EQ(d.xdim(), 2);
    EXPECT_EQ(d.ydim(), 2);
    EXPECT_EQ(pixels(d), Pixels(4, 0));
    EXPECT_STREQ(d.name(), "Image-unnamed");
    EXPECT_STREQ(d.GetRuntimeClass()->m_lpszClassName, "Image");
    EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CObject)));

    Image z(3, 2);
    EXPECT_EQ(pixels(z), Pixels(6, 0));
    EXPECT_STREQ(z.name(), "Image-unnamed");
    // Pixel (x, y) lies at x * ydim + y. Here that is 2 * 2 + 1 = 5, the last byte of a 3 by 2
    // image.
    z.setel(2, 1, static_cast<unsigned char>(7));
    EXPECT_EQ(z.data()[5], 7);
    // 300 is 256 + 44, so 44 remains.
    z.setel(0, 0, 300);  // an int hands over its low eight bits
    EXPECT_EQ(z.getel(0, 0), 44);
    z.setel(0, 1, -1);
    EXPECT_EQ(z.getel(0, 1), 255);

    const unsigned char a[] = {1, 2, 3, 4, 5, 6};
    char name[] = "source";
    const Image im(2, 3, a, name);
    // With ydim 3, (1, 0) is index 3, which holds 4, and (0, 2) is index 2, which holds 3. A
    // layout with x fastest would give 2 and 5.
    EXPECT_EQ(im.getel(1, 0), 4);
    EXPECT_EQ(im.getel(0, 2), 3);
    // Changing the caller's buffer shows that the image holds its own copy of the name; the
    // pointer comparison below does the same for the pixels.
    name[0] = 'X';
    EXPECT_STREQ(im.name(), "source");
    EXPECT_NE(im.data(), a);
}

// Sizes of zero or less, a null pixel pointer and a null name each refuse the construction. The
// message quotes the arguments as received, with (null) for a null pointer.
TEST(ImageTest, RejectedConstructionIsReportedAndLeavesAnEmptyImage) {
    const unsigned char text[] = {'h', 'i', 0, 'x'};
    const unsigned char noZero[] = {'a', 'b'};
    const struct {
        // A callable rather than a finished image, so that the construction runs later, while cout
        // is being captured.
        std::function<Image()> make;
        std::string message;
    } cases[] = {
        {[] { return Image(0, 2); }, "null array assignment in Image::Image(int x, int y)  \n x=0 y=2\n"},
        {[] { return Image(2, -3); }, "null array assignment in Image::Image(int x, int y)  \n x=2 y=-3\n"},
        {[&] { return Image(2, 2, text, nullptr); },
         "null array assignment in Image::Image(int x, int y, unsigned char *a, char *n) \n"
         " x=2 y=2 a=hi n=(null)\n"},
        // The pixels print as text, but never past the block.
        {[&] { return Image(1, 2, noZero, nullptr); },
         "null array assignment in Image::Image(int x, int y, unsigned char *a, char *n) \n"
         " x=1 y=2 a=ab n=(null)\n"},
        {[&] { return Image(0, 2, text, "nm"); },
         "null array assignment in Image::Image(int x, int y, unsigned char *a, char *n) \n"
         " x=0 y=2 a= n=nm\n"},
        {[] { return Image(1, 1, nullptr, "nm"); },
         "null array assignment in Image::Image(int x, int y, unsigned char *a, char *n) \n"
         " x=1 y=1 a=(null) n=nm\n"},
    };
    for (const auto& c : cases) {
        BoxRecorder boxes;
        {
            // This inner scope destroys the image before the boxes are compared. Exactly one entry
            // is expected, so no additional empty temporary may die on the way out of make.
            CoutCapture out;
            const Image im = c.make();
            EXPECT_EQ(out.str(), c.message);
            EXPECT_TRUE(isEmpty(im));
        }
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{kDtorBox});
    }
}

TEST(ImageTest, CopyIsDeepAndRefusesAnEmptySource) {
    const Image a = make(2, 2, {1, 2, 3, 4}, "a");
    Image b(a);
    EXPECT_EQ(pixels(b), pixels(a));
    EXPECT_STREQ(b.name(), "a");
    // Separate blocks for pixels and name mean that writing to b cannot reach a, and that each
    // destructor frees its own memory.
    EXPECT_NE(b.data(), a.data());
    EXPECT_NE(b.name(), a.name());
    b.setel(0, 0, static_cast<unsigned char>(9));
    EXPECT_EQ(a.getel(0, 0), 1);

    BoxRecorder boxes;
    CoutCapture out;
    const Image e = Image::empty();
    const Image c(e);
    EXPECT_EQ(out.str(),
              "null array assignment in Image::Image(Image& im)  \n im.Ixdim=0 im.ydim=0 im.Iarray=(null)\n");
    EXPECT_TRUE(isEmpty(c));
}

// ---- pixel access ----------------------------------------------------------

TEST(ImageTest, PixelAccessOutOfRangeIsReportedAndTouchesNothing) {
    Image im = make(2, 2, {1, 2, 3, 4}, "p");
    // In a 2 by 2 image (0, 2) would map to index 2 and (1, -1) to index 1, both inside the block.
    // Checking the computed index alone would let them through, so x and y each need their own
    // range check.
    const int bad[][2] = {{2, 0}, {0, 2}, {-1, 1}, {1, -1}};
    for (const auto& xy : bad) {
        CoutCapture out;
        const std::string where = std::to_string(xy[0]) + "," + std::to_string(xy[1]);
        // An out-of-range read yields 0, which a valid pixel can hold too; only the message tells
        // the two apart.
        EXPECT_EQ(im.getel(xy[0], xy[1]), 0);
        EXPECT_EQ(out.str(), "access element Image::getel(int x, int y)" + where + " out of range in Iarray p\n");
        out.clear();
        im.setel(xy[0], xy[1], static_cast<unsigned char>(99));
        EXPECT_EQ(out.str(), "access element Image::setel(int x, int y, unsigned char c)" + where +
                                 " out of range in Iarray p\n");
    }
    EXPECT_EQ(pixels(im), (Pixels{1, 2, 3, 4}));
}

// ---- assignment ------------------------------------------------------------

TEST(ImageTest, AssignmentOfEqualSizeKeepsTheTargetsName) {
    // Assignment between equal sizes replaces the pixels and keeps the target's name. When the
    // sizes differ, or the target is empty, the target takes over size, pixels and name from the
    // source.
    BoxRecorder boxes;
    const Image b = make(2, 2, {1, 2, 3, 4}, "b");
    Image same = make(2, 2, {9, 9, 9, 9}, "a");
    same = b;
    EXPECT_EQ(pixels(same), pixels(b));
    EXPECT_STREQ(same.name(), "a");

    Image larger(3, 3);
    Image none = Image::empty();
    // One target has to change its block from 9 bytes to 4, the other has no block or name yet.
    // Both must end up with a block of their own.
    for (Image* target : {&larger, &none}) {
        *target = b;
        EXPECT_EQ(target->xdim(), 2);
        EXPECT_EQ(target->ydim(), 2);
        EXPECT_EQ(pixels(*target), pixels(b));
        EXPECT_STREQ(target->name(), "b");
        EXPECT_NE(target->data(), b.data());
    }
    // Target and source are the same object here, so an assignment that released its block before
    // copying would lose the pixels.
    Image& self = same;
    same = self;
    EXPECT_EQ(pixels(same), pixels(b));
    // none was filled by the loop, so no empty image may have died by now. A box here would come
    // from an empty temporary.
    EXPECT_TRUE(boxes.texts().empty());
}

TEST(ImageTest, AssignmentFromAnEmptySourceIsRefused) {
    BoxRecorder boxes;
    Image t = make(1, 2, {5, 6}, "t");
    const Image e = Image::empty();
    CoutCapture out;
    // Even a refused assignment returns its target, so chained expressions keep working.
    Image& r = (t = e);
    EXPECT_EQ(&r, &t);
    EXPECT_EQ(out.str(), "null array assignment in Image::operator= \n im.Ixdim=0 im.Iydim=0 im.Iarray=(null)\n");
    EXPECT_EQ(pixels(t), (Pixels{5, 6}));
    EXPECT_STREQ(t.name(), "t");
}

TEST(ImageTest, AssignmentFromATemporaryBehavesAsACopy) {
    BoxRecorder boxes;
    Image same = make(1, 2, {0, 0}, "keep");
    // Binding to a temporary follows the same naming rule as a named source: equal sizes keep
    // "keep", while the 3 by 1 target below becomes 1 by 2 and takes "tmp".
    same = make(1, 2, {7, 8}, "tmp");
    EXPECT_EQ(pixels(same), (Pixels{7, 8}));
    EXPECT_STREQ(same.name(), "keep");
    Image other = make(3, 1, {1, 2, 3}, "other");
    other = make(1, 2, {7, 8}, "tmp");
    EXPECT_EQ(other.xdim(), 1);
    EXPECT_EQ(pixels(other), (Pixels{7, 8}));
    EXPECT_STREQ(other.name(), "tmp");
    Image none = Image::empty();
    none = make(1, 1, {3}, "one");
    EXPECT_EQ(pixels(none), Pixels{3});
    EXPECT_STREQ(none.name(), "one");
    // If assignment swapped contents with the temporary, the empty state of none would die with it
    // and record a box here.
    EXPECT_TRUE(boxes.texts().empty());
}

// ---- dumps -----------------------------------------------------------------

TEST(ImageTest, Dumps) {
    const Image one = make(1, 1, {255}, "one");
    CoutCapture out;
    // The dump is clipped to the image: a 1 by 1 image prints one pixel although the heading says
    // 2 x 2.
    one.dump2x2();
    EXPECT_EQ(out.str(), "first 2 x 2 elements of 1 by 1 Image one\nx,y=0,0  -> 255 \n");
    out.clear();
    // Each output line covers one x and lists its pixels along y, which is the order in memory.
    make(2, 3, {1, 2, 3, 4, 5, 6}, "all").dumpall();
    EXPECT_EQ(out.str(), "all elements of 2 by 3 Image all\nx,y=0,0  -> 1 2 3 \nx,y=1,0  -> 4 5 6 \n");
}

TEST(ImageTest, Trace) {
    const Image im = make(2, 3, {1, 2, 3, 4, 5, 6}, "tr");
    {
        // The expected text holds the addresses of this very object, so it is built from im and
        // not from a copy. Only y=0 and y=1 are printed of the three pixels per x.
        CoutCapture out;
        im.trace();
        EXPECT_EQ(out.str(), "** -- I TRACE -- **:Ixdim=2 Iydim=3 Iarray=" + dec(im.data()) + "\n Iname=" +
                                 dec(im.name()) + " Iname=tr this=" + dec(&im) +
                                 "\nfirst 2 x 2 elements of 2 by 3 Image tr\nx,y=0,0  -> 1 2 \n"
                                 "x,y=1,0  -> 4 5 \n");
    }
    BoxRecorder boxes;
    const Image e = Image::empty();
    CoutCapture out;
    e.trace();
    EXPECT_EQ(out.str(),
              "** -- I TRACE -- **:Ixdim=0 Iydim=0 Iarray=0\nIname is null\n this=" + dec(&e) + "\nIarray is null\n");
}

// ---- arithmetic modulo 256 and circular shift ------------------------------

TEST(ImageArithmeticTest, WithAnIntWrapsModulo256AndKeepsTheName) {
    // The values are chosen to leave the byte range in both directions: 200 + 100 = 300 gives 44,
    // and 10 - 20 = -10 gives 246.
    const Image a = make(1, 4, {200, 10, 100, 255}, "left");
    const struct {
        Image got;
        Pixels want;
    } cases[] = {
        {a + 100, {44, 110, 200, 99}},
        {a - 20, {180, 246, 80, 235}},
        {a * 3, {88, 30, 44, 253}},
        {a / 2, {100, 5, 50, 127}},
        {a / -2, {156, 251, 206, 129}},  // -100, -5, -50, -127
        {a * 1000000001, {200, 10, 100, 255}},  // 10^9 + 1 is 1 modulo 256; no overflow
        {a + (1 << 30) + 3, {203, 13, 103, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pixels(c.got), c.want);
        EXPECT_STREQ(c.got.name(), "left");
    }
    EXPECT_EQ(pixels(a), (Pixels{200, 10, 100, 255}));
}

// A zero divisor is refused as a whole and gives an empty image, even though the image itself is
// valid.
TEST(ImageArithmeticTest, WithAnIntRefusesAnEmptyImageAndAZeroDivisor) {
    BoxRecorder boxes;
    const Image e = Image::empty();
    const Image a = make(1, 2, {1, 2});
    const struct {
        std::function<Image()> call;
        std::string message;
    } cases[] = {
        {[&] { return e / 2; }, "null array assignment in Image::operator/(int d) \n"},
        {[&] { return e * 2; }, "null array assignment in Image::operator*(int k) \n"},
        {[&] { return e + 2; }, "null array assignment in Image::operator+(int k) \n"},
        {[&] { return e - 2; }, "null array assignment in Image::operator-(int k) \n"},
        {[&] { return a / 0; }, "divisor=0 in Image::operator/(int d)\n"},
    };
    for (const auto& c : cases) {
        CoutCapture out;
        EXPECT_TRUE(isEmpty(c.call()));
        EXPECT_EQ(out.str(), c.message);
    }
}

// The result takes the left operand's name and the left operand is renamed "unamed", so these
// operators change their left side although its pixels stay. That is why a is built anew for each
// case.
TEST(ImageArithmeticTest, WithAnImageRenamesTheLeftOperand) {
    const struct {
        char op;
        Pixels want;
    } cases[] = {
        {'+', {210, 44, 7, 0}}, {'-', {190, 156, 5, 254}}, {'*', {208, 32, 6, 255}}, {'/', {20, 0, 6, 255}}};
    // Worked for the first two pixels: 200 * 10 = 2000 leaves 208 modulo 256, and 100 - 200 = -100
    // leaves 156. Division is whole-number, so 100 / 200 gives 0.
    for (const auto& c : cases) {
        Image a = make(2, 2, {200, 100, 6, 255}, "a");
        const Image b = make(2, 2, {10, 200, 1, 1}, "b");
        const Image r = c.op == '+' ? a + b : c.op == '-' ? a - b : c.op == '*' ? a * b : a / b;
        EXPECT_EQ(pixels(r), c.want) << c.op;
        EXPECT_STREQ(r.name(), "a");
        EXPECT_STREQ(a.name(), "unamed");
        EXPECT_STREQ(b.name(), "b");
        EXPECT_EQ(pixels(a), (Pixels{200, 100, 6, 255}));
    }
}

// Unlike a zero int divisor, a zero pixel in the divisor image does not refuse the operation: 8 /
// 2 gives 4, 9 over 0 stays 9, and the message is printed.
TEST(ImageArithmeticTest, DivisionByAnImageKeepsPixelsOverZero) {
    Image a = make(1, 2, {8, 9});
    const Image b = make(1, 2, {2, 0});
    CoutCapture out;
    EXPECT_EQ(pixels(a / b), (Pixels{4, 9}));
    EXPECT_EQ(out.str(), "divide by zero in Image::operator/(Image& x) \n");
}

TEST(ImageArithmeticTest, WithAnImageRefusesEmptyOrMismatchedOperands) {
    BoxRecorder boxes;
    for (const char op : {'+', '-', '*', '/'}) {
        // The left side is a non-const reference because the operators rename it.
        const auto apply = [op](Image& l, const Image& r) {
            return op == '+' ? l + r : op == '-' ? l - r : op == '*' ? l * r : l / r;
        };
        // Both images hold six pixels, so comparing pixel counts would not tell them apart; the
        // dimensions themselves must match.
        Image a = make(2, 3, {1, 2, 3, 4, 5, 6}, "a");
        const Image b = make(3, 2, {1, 2, 3, 4, 5, 6}, "b");
        Image e = Image::empty();
        const std::string o(1, op);
        const struct {
            Image& left;
            const Image& right;
            std::string message;
        } cases[] = {
            {a, b, "error dropthrough all tests in Image::operator" + o + "(Image x) \n"},
            {a, e, "null array assignment in Image::operator" + o + "(Image& x) \n"},
            {e, b, "null array assignment in Image::operator" + o + "(Image& x) \n"},
        };
        for (const auto& c : cases) {
            CoutCapture out;
            EXPECT_TRUE(isEmpty(apply(c.left, c.right)));
            EXPECT_EQ(out.str(), c.message);
        }
        // A refused operation must not rename the left operand.
        EXPECT_STREQ(a.name(), "a");
    }
}

// A pixel at (x, y) moves to ((x + sx) mod xdim, (y + sy) mod ydim). In the 3 by 2 image shifted
// by (2, 1), the value 11 at (1, 1) lands on (0, 0).
TEST(ImageArithmeticTest, ShiftIsCircular) {
    const Image row = make(1, 3, {1, 2, 3}, "r");
    EXPECT_EQ(pixels(row.shiftxy(0, 1)), (Pixels{3, 1, 2}));
    // A shift by the full dimension is still accepted and brings each pixel back to its place. One
    // step more, or a negative shift, is refused below.
    EXPECT_EQ(pixels(row.shiftxy(1, 3)), (Pixels{1, 2, 3}));
    EXPECT_STREQ(row.shiftxy(0, 1).name(), "r");
    const Image g = make(3, 2, {0, 1, 10, 11, 20, 21});
    EXPECT_EQ(pixels(g.shiftxy(2, 1)), (Pixels{11, 10, 21, 20, 1, 0}));

    BoxRecorder boxes;
    const struct {
        std::function<Image()> call;
        std::string message;
    } bad[] = {
        {[&] { return row.shiftxy(0, 4); },
         "null array assignment in Image::shiftxy(int sx, int sy) \nsx=0 sy=4 Ixdim=1 Iydim=3\n"},
        {[&] { return row.shiftxy(2, 0); },
         "null array assignment in Image::shiftxy(int sx, int sy) \nsx=2 sy=0 Ixdim=1 Iydim=3\n"},
        {[&] { return row.shiftxy(0, -1); },
         "null array assignment in Image::shiftxy(int sx, int sy) \nsx=0 sy=-1 Ixdim=1 Iydim=3\n"},
        {[] { return Image::empty().shiftxy(0, 0); }, "null array assignment in Image::shiftxy(int sx, int sy)\n"},
    };
    for (const auto& c : bad) {
        CoutCapture out;
        EXPECT_TRUE(isEmpty(c.call()));
        EXPECT_EQ(out.str(), c.message);
    }
}

}  // namespace
