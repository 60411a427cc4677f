/*
 * Checks an array of floats against exact expectations: its values, its name, the text it prints
 * and the message boxes it raises. Most tests build a small array with make, run one operation
 * under CoutCapture and BoxRecorder, and compare the outcome with a table of cases. Refused
 * operations are expected to return an object that isEmpty accepts, and destroying such an object
 * raises a box, so recorders are declared before the objects they watch. The two image mappings
 * are also run on large arrays: probeValues generates inputs around each pixel step, and
 * expectMapsAsDefined compares the image with LogDisplay or LinearDisplay applied to one element
 * at a time. Random inputs come from generators with fixed seeds, so a failure repeats.
 */
#include "farray.h"
#include "image.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Text of the box raised when an Farray without a block is destroyed. Tests that create empty
// arrays without comparing this text still hold a BoxRecorder for it.
const std::string kDtorBox = "Farray::~Farray() Nullpointer";

// The vector must hold at least x * y elements: just its pointer is passed on, so a short one
// would be read past its end.
Farray make(int x, int y, const std::vector<float>& v, const char* name = "a") {
    return Farray(x, y, v.data(), name);
}

// Copies the elements in storage order, where (x, y) is at x * ydim + y. Because it is a copy, the
// result may be taken from a temporary such as values(a.shiftxy(1, 0)) and outlive it.
std::vector<float> values(const Farray& f) {
    if (f.data() == nullptr)
        return {};
    return std::vector<float>(f.data(), f.data() + f.xdim() * f.ydim());
}

// Messages that print an address through an integer show it in decimal; the ones that print it as
// a pointer need hex below. A null pointer gives "0" here and "0x0" there.
std::string dec(const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); }

std::string hex(const void* p) {
    std::ostringstream os;
    os << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(p);
    return os.str();
}

// The state expected after a refused construction or operation. All four parts are checked, so a
// result that keeps a name or a dimension without a block does not pass.
bool isEmpty(const Farray& f) {
    return f.xdim() == 0 && f.ydim() == 0 && f.data() == nullptr && f.name() == nullptr;
}

// ---- construction ----------------------------------------------------------

TEST(FarrayTest, ConstructorsLayOutElementsYFastest) {
    const Farray d;
    EXPECT_EQ(d.xdim(), 2);
    EXPECT_EQ(d.ydim(), 2);
    EXPECT_EQ(values(d), std::vector<float>(4, 0.0f));
    EXPECT_STREQ(d.name(), "Farray-unnamed");
    EXPECT_STREQ(d.GetRuntimeClass()->m_lpszClassName, "Farray");
    EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CObject)));

    Farray z(3, 2);
    EXPECT_EQ(values(z), std::vector<float>(6, 0.0f));
    // With ydim 2, element (2, 1) is at 2 * 2 + 1 = 5, the last of the six. Swapped axes would put
    // it elsewhere.
    z.setel(2, 1, 7.5f);
    EXPECT_EQ(z.data()[5], 7.5f);
    EXPECT_STREQ(z.name(), "Farray-unnamed");

    const float a[] = {1, 2, 3, 4, 5, 6};
    char name[] = "source";
    const Farray f(2, 3, a, name);
    // With ydim 3, (1, 0) is index 3 and holds 4, while (0, 2) is index 2 and holds 3.
    EXPECT_EQ(f.getel(1, 0), 4.0f);
    EXPECT_EQ(f.getel(0, 2), 3.0f);
    name[0] = 'X';  // the name is the array's own copy
    EXPECT_STREQ(f.name(), "source");
    EXPECT_NE(f.data(), a);

    const Farray n(2, 2, "named");
    EXPECT_EQ(values(n), std::vector<float>(4, 0.0f));
    EXPECT_STREQ(n.name(), "named");
}

TEST(FarrayTest, RejectedConstructionIsReportedAndLeavesAnEmptyArray) {
    // A single float is enough because each case using it must be refused before x * y values are
    // read.
    const float a[] = {1};
    const char* n = "n";
    const struct {
        std::function<Farray()> make;
        std::string message;
    } cases[] = {
        {[&] { return Farray(0, 3, a, n); },
         "bad array Farray( x,  y, *a, *n)0 3 " + dec(a) + " " + dec(n) + "\n"},
        {[&] { return Farray(2, 2, nullptr, n); },
         "bad array Farray( x,  y, *a, *n)2 2 0 " + dec(n) + "\n"},
        {[&] { return Farray(2, 2, a, nullptr); },
         "bad array Farray( x,  y, *a, *n)2 2 " + dec(a) + " 0\n"},
        {[&] { return Farray(3, -1, n); }, "bad array Farray( x,  y, *n)3 -1 " + dec(n) + "\n"},
        {[&] { return Farray(3, 3, static_cast<const char*>(nullptr)); },
         "bad array Farray( x,  y, *n)3 3 0\n"},
        {[] { return Farray(0, 5); }, "bad array Farray( x,  y)0 5\n"},
        {[] { return Farray(5, 0); }, "bad array Farray( x,  y)5 0\n"},
    };
    // The inner block destroys the array before the boxes are compared. Exactly one box is
    // expected, which also shows that returning the array through std::function creates no second
    // empty object.
    for (const auto& c : cases) {
        BoxRecorder boxes;
        {
            CoutCapture out;
            const Farray f = c.make();
            EXPECT_EQ(out.str(), c.message);
            EXPECT_TRUE(isEmpty(f));
        }
        // The destructor finds no block and says so, then goes on.
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{kDtorBox});
    }
}

TEST(FarrayTest, CopyIsDeepAndRefusesAnEmptySource) {
    const Farray a = make(2, 2, {1, 2, 3, 4}, "a");
    Farray b(a);
    EXPECT_EQ(values(b), values(a));
    EXPECT_STREQ(b.name(), "a");
    EXPECT_NE(b.data(), a.data());
    // Both the block and the name must be separate allocations; a shared pointer would be released
    // by two destructors.
    EXPECT_NE(b.name(), a.name());
    b.setel(0, 0, 9);
    EXPECT_EQ(a.getel(0, 0), 1.0f);

    // Declared ahead of the two empty arrays, so it is destroyed after them and is still there
    // when their destructors raise boxes.
    BoxRecorder boxes;
    CoutCapture out;
    const Farray empty = Farray::empty();
    EXPECT_EQ(out.str(), "");
    const Farray c(empty);
    EXPECT_EQ(out.str(),
              "null array assignment in Farray::Farray(Farray& im) \n im.Faxdim=0 im.Faydim=0 im.Farr=0\n");
    EXPECT_TRUE(isEmpty(c));
}

// ---- element, row and column access --------------------------------------

TEST(FarrayTest, ElementAccessOutOfRangeIsReportedAndTouchesNothing) {
    Farray f = make(3, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "f34");
    EXPECT_EQ(f.getel(2, 3), 11.0f);
    // Each axis has to be checked by itself. Element (0, 4) would be index 4, which lies inside
    // the block and belongs to (1, 0), so a test of the index alone would let it through. Element
    // (3, 0) would be index 12, one past the end.
    const int bad[][2] = {{0, 4}, {3, 0}, {-1, 0}, {0, -1}};
    for (const auto& xy : bad) {
        CoutCapture out;
        const std::string where = std::to_string(xy[0]) + "," + std::to_string(xy[1]);
        EXPECT_EQ(f.getel(xy[0], xy[1]), 0.0f);
        EXPECT_EQ(out.str(), "access element " + where + " out of range in Farray::getel f34\n");
        // Drops the getel message, so that the next comparison sees the setel message alone.
        out.clear();
        f.setel(xy[0], xy[1], 99.0f);
        EXPECT_EQ(out.str(), "access element " + where + " out of range in Farray::setel f34\n");
    }
    EXPECT_EQ(values(f), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(FarrayTest, RowsAndColumns) {
    const Farray f = make(3, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "f34");
    // A row fixes x and is a contiguous run: row 1 is indices 4 to 7. A column fixes y and steps
    // by ydim: column 3 is indices 3, 7 and 11.
    const Farray row = f.getrow_x(1);
    EXPECT_EQ(row.xdim(), 1);
    EXPECT_EQ(row.ydim(), 4);
    EXPECT_EQ(values(row), (std::vector<float>{4, 5, 6, 7}));
    EXPECT_STREQ(row.name(), "Farray-unnamed");
    const Farray col = f.getcol_y(3);
    EXPECT_EQ(col.xdim(), 3);
    EXPECT_EQ(col.ydim(), 1);
    EXPECT_EQ(values(col), (std::vector<float>{3, 7, 11}));
    EXPECT_STREQ(col.name(), "Farray-unnamed");

    BoxRecorder boxes;
    const struct {
        std::function<Farray()> call;
        std::string message;
    } bad[] = {
        {[&] { return f.getrow_x(3); }, " row 3bad row or array in Farray::getrow_x(int row) f34\n"},
        {[&] { return f.getrow_x(-1); }, " row -1bad row or array in Farray::getrow_x(int row) f34\n"},
        {[&] { return f.getcol_y(4); }, " col 4bad col or array in Farray::getcol_y(int col) f34\n"},
        {[] { return Farray::empty().getcol_y(0); },
         " col 0bad col or array in Farray::getcol_y(int col) (null)\n"},
    };
    for (const auto& c : bad) {
        CoutCapture out;
        // The empty result is a temporary that dies at the end of this statement, so its
        // destructor has run before the printed text is compared.
        EXPECT_TRUE(isEmpty(c.call()));
        EXPECT_EQ(out.str(), c.message);
    }
}

// ---- assignment ------------------------------------------------------------

TEST(FarrayTest, AssignmentCopiesValuesAndNameAndResizes) {
    BoxRecorder boxes;
    const Farray b = make(2, 2, {1, 2, 3, 4}, "b");
    Farray same = make(2, 2, {9, 9, 9, 9}, "a");
    Farray larger(5, 5, "a");
    Farray none = Farray::empty();
    // The three targets cover a block of the right size, one that has to shrink, and none at all.
    // The last one owns a block afterwards, so its destructor has nothing to report.
    for (Farray* target : {&same, &larger, &none}) {
        *target = b;
        EXPECT_EQ(target->xdim(), 2);
        EXPECT_EQ(target->ydim(), 2);
        EXPECT_EQ(values(*target), values(b));
        EXPECT_STREQ(target->name(), "b");
        EXPECT_NE(target->data(), b.data());
    }
    Farray& self = same;
    // Self-assignment must leave the block where it is. Releasing it first and then copying would
    // read freed memory.
    const float* block = same.data();
    same = self;
    EXPECT_EQ(same.data(), block);
    EXPECT_EQ(values(same), values(b));
    EXPECT_TRUE(boxes.texts().empty());
}

TEST(FarrayTest, AssignmentFromAnEmptySourceIsRefused) {
    BoxRecorder boxes;
    Farray t = make(2, 1, {5, 6}, "t");
    const Farray e = Farray::empty();
    CoutCapture out;
    // The refusal still returns the target itself, and the checks below show that its old values
    // and name survive.
    Farray& r = (t = e);
    EXPECT_EQ(&r, &t);
    EXPECT_EQ(out.str(), "null array assignment in Farray::operator= \n f.Faxdim=0 f.Faydim=0 f.Farr=" +
                             hex(nullptr) + "\n");
    EXPECT_EQ(values(t), (std::vector<float>{5, 6}));
    EXPECT_STREQ(t.name(), "t");
}

// An assignment may take over the temporary's block, but it must not hand an empty state back.
// Swapping with an empty target, for example, would leave the temporary without a block, and its
// destructor would raise a box.
TEST(FarrayTest, AssignmentFromATemporaryLeavesNoEmptyObjectBehind) {
    BoxRecorder boxes;
    Farray t = make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "t");
    t = make(1, 2, {7, 8}, "tmp");
    EXPECT_EQ(t.xdim(), 1);
    EXPECT_EQ(values(t), (std::vector<float>{7, 8}));
    EXPECT_STREQ(t.name(), "tmp");
    Farray none = Farray::empty();
    none = make(1, 1, {3}, "one");
    EXPECT_EQ(values(none), std::vector<float>{3});
    EXPECT_STREQ(none.name(), "one");
    EXPECT_TRUE(boxes.texts().empty());
}

// ---- dumps -----------------------------------------------------------------

TEST(FarrayTest, Dumps) {
    // With a single x, the 2 x 2 dump has to stop after one line instead of reading a second one.
    const Farray row = make(1, 5, {1.5f, 2, 3, 4, 5}, "r");
    {
        CoutCapture out;
        row.dump2x2();
        EXPECT_EQ(out.str(), "first 2 x2 elements of 1 by 5 Farray r\nx,y=0,0  -> 1.5 2 \n");
    }
    std::vector<float> v(400);
    for (int i = 0; i < 400; ++i)
        v[i] = static_cast<float>(i);
    // Element (x, y) holds its own index x * 20 + y, so a wrong stride shows up at once: the line
    // for x = 15 runs from 300 to 307.
    const Farray big = make(20, 20, v, "big");
    CoutCapture out;
    big.dump16x8();
    std::string want = "first 16 x 8 elements of 20 by 20 Farray big\n";
    for (int x = 0; x < 16; ++x) {
        want += "x,y=" + std::to_string(x) + ",0  -> ";
        for (int y = 0; y < 8; ++y)
            want += std::to_string(x * 20 + y) + " ";
        want += "\n";
    }
    EXPECT_EQ(out.str(), want);
}

TEST(FarrayTest, Trace) {
    // With ydim 1 the dump inside the trace is cut to one value per line, but still has two lines.
    const Farray f = make(256, 1, std::vector<float>(256, 0.25f), "tr");
    {
        CoutCapture out;
        f.trace();
        EXPECT_EQ(out.str(), "** -- F TRACE -- **:Faxdim=256 Faydim=1 Farr=" + dec(f.data()) +
                                 "\n Fname=" + dec(f.name()) + " Fname=tr this=" + dec(&f) +
                                 "\nfirst 2 x2 elements of 256 by 1 Farray tr\nx,y=0,0  -> 0.25 \n"
                                 "x,y=1,0  -> 0.25 \n");
    }
    BoxRecorder boxes;
    const Farray e = Farray::empty();
    CoutCapture out;
    e.trace();
    EXPECT_EQ(out.str(), "** -- F TRACE -- **:Faxdim=0 Faydim=0 Farr=0\nFname is null\n this=" + dec(&e) +
                             "\nFarr is null\n");
}

// ---- arithmetic and circular shift -----------------------------------------

TEST(FarrayArithmeticTest, WithAFloatKeepsTheName) {
    // The operands and results are exactly representable in float, which is why plain equality can
    // be used on them.
    const Farray a = make(1, 3, {1, 2, 3}, "left");
    const struct {
        Farray got;
        std::vector<float> want;
    } cases[] = {
        {a / 2.0f, {0.5f, 1, 1.5f}},
        {a * 2.0f, {2, 4, 6}},
        {a + 0.5f, {1.5f, 2.5f, 3.5f}},
        {a - 1.0f, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(values(c.got), c.want);
        EXPECT_STREQ(c.got.name(), "left");
    }
    EXPECT_EQ(values(a), (std::vector<float>{1, 2, 3}));
}

TEST(FarrayArithmeticTest, WithAFloatRefusesAnEmptyArrayAndAZeroDivisor) {
    BoxRecorder boxes;
    const Farray e = Farray::empty();
    const Farray a = make(1, 2, {1, 2});
    // Each operation sits in a function so that it runs inside the loop, under its own
    // CoutCapture, and not while the table is being built.
    const struct {
        std::function<Farray()> call;
        std::string message;
    } cases[] = {
        {[&] { return e / 2.0f; }, "null array assignment in Farray::operator/(float x) \n"},
        {[&] { return e * 2.0f; }, "null array assignment in Farray::operator*(float x) \n"},
        {[&] { return e + 2.0f; }, "null array assignment in Farray::operator+(float x) \n"},
        {[&] { return e - 2.0f; }, "null array assignment in Farray::operator-(float x) \n"},
        {[&] { return a / 0.0f; }, "divisor=0 in Farray::operator/(float x)\n"},
    };
    // Dividing by zero is refused as a whole here and gives an empty array, unlike division by an
    // array, where single elements over zero are kept.
    for (const auto& c : cases) {
        CoutCapture out;
        EXPECT_TRUE(isEmpty(c.call()));
        EXPECT_EQ(out.str(), c.message);
    }
    EXPECT_EQ(values(a), (std::vector<float>{1, 2}));
}

TEST(FarrayArithmeticTest, WithAnArrayRenamesTheLeftOperand) {
    const struct {
        char op;
        std::vector<float> want;
    } cases[] = {
        {'+', {6, 8, 10, 12}}, {'-', {4, 4, 4, 4}}, {'*', {5, 12, 21, 32}}, {'/', {5, 3, 7.0f / 3, 2}}};
    for (const auto& c : cases) {
        // The operands are made anew for each operator, because the operation changes the name of
        // the left one. For the same reason it cannot be const.
        Farray a = make(2, 2, {5, 6, 7, 8}, "a");
        const Farray b = make(2, 2, {1, 2, 3, 4}, "b");
        const Farray r = c.op == '+' ? a + b : c.op == '-' ? a - b : c.op == '*' ? a * b : a / b;
        EXPECT_EQ(values(r), c.want) << c.op;
        EXPECT_STREQ(r.name(), "a");
        EXPECT_STREQ(a.name(), "unamed");
        EXPECT_STREQ(b.name(), "b");
        EXPECT_EQ(values(a), (std::vector<float>{5, 6, 7, 8}));
        EXPECT_EQ(values(b), (std::vector<float>{1, 2, 3, 4}));
    }
}

TEST(FarrayArithmeticTest, DivisionByAnArrayKeepsElementsOverZero) {
    Farray a = make(1, 2, {4, 6});
    const Farray b = make(1, 2, {2, 0});
    CoutCapture out;
    const Farray r = a / b;
    // 4 / 2 gives 2, while 6 / 0 keeps the 6 of the left operand. The call is reported but the
    // result is a normal array.
    EXPECT_EQ(values(r), (std::vector<float>{2, 6}));
    EXPECT_EQ(out.str(), "divide by zero in Farray::operator/(Farray& x) \n");
}

TEST(FarrayArithmeticTest, WithAnArrayRefusesEmptyOrMismatchedOperands) {
    BoxRecorder boxes;
    for (const char op : {'+', '-', '*', '/'}) {
        // The left operand is taken by non-const reference because a successful operation renames
        // it. A copy would hide that change from the check at the end of the loop.
        const auto apply = [op](Farray& l, const Farray& r) {
            return op == '+' ? l + r : op == '-' ? l - r : op == '*' ? l * r : l / r;
        };
        Farray a = make(2, 3, {1, 2, 3, 4, 5, 6}, "a");
        // Both arrays have six elements, so the refusal has to come from comparing the dimensions
        // and not the element counts.
        const Farray b = make(3, 2, {1, 2, 3, 4, 5, 6}, "b");
        Farray e = Farray::empty();
        const std::string o(1, op);
        const struct {
            Farray& left;
            const Farray& right;
            std::string message;
        } cases[] = {
            {a, b, "error dropthrough all tests in Farray::operator" + o + "(Farray x) \n"},
            {a, e, "null array assignment in Farray::operator" + o + "(Farray& x) \n"},
            {e, b, "null array assignment in Farray::operator" + o + "(Farray& x) \n"},
        };
        for (const auto& c : cases) {
            CoutCapture out;
            EXPECT_TRUE(isEmpty(apply(c.left, c.right)));
            EXPECT_EQ(out.str(), c.message);
        }
        EXPECT_STREQ(a.name(), "a");  // a refused operation renames nothing
    }
}

TEST(FarrayArithmeticTest, ShiftIsCircular) {
    const Farray col = make(3, 1, {1, 2, 3}, "c");
    EXPECT_EQ(values(col.shiftxy(1, 0)), (std::vector<float>{3, 1, 2}));
    // A shift equal to the dimension is accepted and is a full turn, so the values come back
    // unchanged. The refused cases begin one above it: 4 for xdim 3, and 2 for ydim 1.
    EXPECT_EQ(values(col.shiftxy(3, 1)), (std::vector<float>{1, 2, 3}));
    EXPECT_STREQ(col.shiftxy(1, 0).name(), "c");
    // 2 x 3: element (x, y) moves to ((x + 1) mod 2, (y + 2) mod 3).
    const Farray g = make(2, 3, {0, 1, 2, 10, 11, 12});
    // The 0 from (0, 0) goes to (1, 2), index 5, and the 10 from (1, 0) goes to (0, 2), index 2.
    EXPECT_EQ(values(g.shiftxy(1, 2)), (std::vector<float>{11, 12, 10, 1, 2, 0}));

    BoxRecorder boxes;
    const struct {
        std::function<Farray()> call;
        std::string message;
    } bad[] = {
        {[&] { return col.shiftxy(4, 0); },
         "null array assignment in Farray::shiftxy(int sx, int sy) \nsx=4 sy=0 Faxdim=3 Faydim=1\n"},
        {[&] { return col.shiftxy(-1, 0); },
         "null array assignment in Farray::shiftxy(int sx, int sy) \nsx=-1 sy=0 Faxdim=3 Faydim=1\n"},
        {[&] { return col.shiftxy(0, 2); },
         "null array assignment in Farray::shiftxy(int sx, int sy) \nsx=0 sy=2 Faxdim=3 Faydim=1\n"},
        {[] { return Farray::empty().shiftxy(0, 0); },
         "null array assignment in Farray::shiftxy(int sx, int sy)\n"},
    };
    for (const auto& c : bad) {
        CoutCapture out;
        EXPECT_TRUE(isEmpty(c.call()));
        EXPECT_EQ(out.str(), c.message);
    }
}

// ---- display mappings ------------------------------------------------------

using Pixels = std::vector<unsigned char>;

// An image without data gives an empty vector, so a wrongly refused mapping fails the comparison
// instead of reading through null.
Pixels pixels(const Image& im) {
    if (im.data() == nullptr)
        return {};
    return Pixels(im.data(), im.data() + im.xdim() * im.ydim());
}

TEST(FarrayMappingTest, LinearImageScalesMagnitudes) {
    // A pixel is |v| * 255 / max + 0.5, truncated. With max 4, a 1 gives 64.25 and so 64, and -2
    // gives 128.0 and so 128.
    const struct {
        std::vector<float> in;
        Pixels want;
    } cases[] = {
        {{1, -2, 4, 0}, {64, 128, 255, 0}},
        {{3, 1}, {255, 85}},
        {{-0.5f}, {255}},
    };
    for (const auto& c : cases) {
        CoutCapture out;
        const Image im = make(1, static_cast<int>(c.in.size()), c.in).linimage();
        EXPECT_EQ(pixels(im), c.want);
        EXPECT_STREQ(im.name(), "Image-unnamed");
        EXPECT_EQ(out.str(), "");
    }
    const Image two = make(2, 2, {1, -2, 4, 0}).linimage();
    EXPECT_EQ(two.xdim(), 2);
    EXPECT_EQ(two.ydim(), 2);

    CoutCapture out;
    // With all zeros the maximum is replaced by 1, which avoids 0 / 0 and leaves each pixel at 0.
    EXPECT_EQ(pixels(Farray(2, 3).linimage()), Pixels(6, 0));
    EXPECT_EQ(out.str(), "warning: zero normalization in Farray::maglinimage(void)\nmax=0,  force max=1\n");
}

TEST(FarrayMappingTest, LogImageChoosesItsScaleFromTheRange) {
    // The expected values follow LogDisplay below. For 1, 2, 5 the ratio 5 is raised to 10, so c =
    // 250 / ln 10 = 108.57 and d = e^2 = 7.389. The 5 then gives ln(8.389) * 108.57 + 0.5 = 231.4,
    // pixel 231, and the 1 gives 99.0, pixel 99.
    const struct {
        std::vector<float> in;
        Pixels want;
    } cases[] = {
        {{0, 1, 100000}, {0, 3, 249}},   // ratio infinite
        {{1, 2, 5}, {99, 149, 231}},     // ratio below 10
        {{1, 100, 1000}, {12, 135, 217}},  // ratio in between
        {{2, -8, 4}, {114, 231, 168}},   // magnitudes
        {{7, 7}, {231, 231}},
    };
    for (const auto& c : cases) {
        BoxRecorder boxes;
        CoutCapture out;
        const Image im = make(1, static_cast<int>(c.in.size()), c.in).tenlogmagimage();
        EXPECT_EQ(pixels(im), c.want);
        EXPECT_STREQ(im.name(), "Image-unnamed");
        EXPECT_EQ(out.str(), "");
        EXPECT_TRUE(boxes.texts().empty());
    }

    BoxRecorder boxes;
    CoutCapture out;
    EXPECT_EQ(pixels(Farray(3, 2).tenlogmagimage()), Pixels(6, 0));
    // A zero maximum is reported twice by this mapping, with different words: a warning in a box
    // and an error on the console.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"**warning: zero maximum in Farray::tenlogmagimage(void)\n"});
    EXPECT_EQ(out.str(), "**error: zero maximum in Farray::tenlogmagimage(void)\nmax=0\n");
}

// The range comes from the finite values alone: a NaN in element (0, 0) once
// made the whole picture black. NaN and the infinities map to 0.
TEST(FarrayMappingTest, NonFiniteValuesMapToZeroAndLeaveTheRangeToTheOthers) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the second row the zero is finite and sets the minimum, so the ratio is infinite and the
    // top pixel is 249. In the first row 1 is both maximum and minimum, the ratio counts as 10,
    // and the top pixel is 231.
    const struct {
        std::vector<float> in;
        Pixels lin, log;
    } cases[] = {
        {{nan, inf, 1}, {0, 0, 255}, {0, 0, 231}},
        {{nan, 1, -4, 0}, {0, 64, 255, 0}, {0, 211, 249, 0}},
        {{-inf, 2, 1, nan}, {0, 255, 128, 0}, {0, 231, 168, 0}},
    };
    for (const auto& c : cases) {
        BoxRecorder boxes;
        CoutCapture out;
        const Farray f = make(1, static_cast<int>(c.in.size()), c.in);
        EXPECT_EQ(pixels(f.linimage()), c.lin);
        EXPECT_EQ(pixels(f.tenlogmagimage()), c.log);
        EXPECT_EQ(out.str(), "");
        EXPECT_TRUE(boxes.texts().empty());
    }

    // Nothing finite: the zero-maximum path, every pixel 0.
    BoxRecorder boxes;
    CoutCapture out;
    const Farray none = make(1, 3, {nan, inf, nan});
    EXPECT_EQ(pixels(none.linimage()), Pixels(3, 0));
    EXPECT_EQ(pixels(none.tenlogmagimage()), Pixels(3, 0));
    // Both mappings ran, but only the logarithmic one raises a box for a zero maximum. The count
    // is taken while the array still exists.
    EXPECT_EQ(boxes.count(), 1u);
}

// ---- the mappings of large arrays, against their pixel-by-pixel definition ----

std::uint32_t bitsOf(float v) {
    // For non-negative floats the bit patterns, read as integers, have the same order as the
    // values. That lets stepsOf search over patterns and lets the probes name a neighbouring float
    // by adding 1.
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

float floatOf(std::uint32_t u) {
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

unsigned char toPixel(double v) {
    // Converting a double outside the range of int is undefined, so such values give 0. The
    // condition is written as a negation so that NaN, which fails both comparisons, ends here too.
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return 0;
    // Keeps the low byte, so a value of 256 would wrap to 0 and not stop at 255.
    return static_cast<unsigned char>(static_cast<int>(v) & 0xff);
}

// Largest and smallest finite magnitude, both 0 without any.
std::pair<float, float> scanRange(const std::vector<float>& v) {
    // The minimum starts at infinity, and it is still infinite at the end when no finite value was
    // seen; the return turns that into 0.
    float max = 0.0f, min = std::numeric_limits<float>::infinity();
    for (float e : v) {
        const float m = std::fabs(e);
        if (!std::isfinite(m))
            continue;
        max = std::max(max, m);
        min = std::min(min, m);
    }
    return {max, std::isfinite(min) ? min : 0.0f};
}

// The value whose truncation is the pixel of element e, one element at a time.
struct LogDisplay {
    // These defaults serve ratios above 10000. That includes a minimum of 0, where the ratio is
    // infinite, and 0 / 0, where it is NaN and the comparison in the constructor fails.
    float c = 27.0f, d = 10000.0f, max, lift;
    LogDisplay(float mx, float mn) : max(mx), lift(static_cast<float>(static_cast<double>(mx) / 1e20)) {
        const double r = static_cast<double>(mx) / mn;
        // For 1000 and 1, c = 250 / ln 1000 = 36.19 and d = e^6 = 403.4, since 250 / c = 6.9 is
        // rounded down. The maximum then maps to ln(404.4) * 36.19 + 0.5 = 217.7, pixel 217.
        // Ratios below 10 count as 10, which keeps the logarithm away from 0 when maximum and
        // minimum are equal.
        if (r <= 10000.0) {
            c = static_cast<float>(250.0 / std::log(r < 10.0 ? 10.0 : r));
            d = static_cast<float>(std::exp(std::floor(250.0 / c)));
        }
    }
    double operator()(float e) const {
        const float lifted = std::fabs(e) + lift;
        // The constant just above 1 keeps the logarithm slightly positive for a zero element, so
        // the sum stays near 0.5 and truncates to 0. Which operations are done in float and which
        // in double matters, since the mappings must agree at the exact step.
        return std::log(static_cast<double>(lifted) * d / max + 1.000001) * c + 0.5;
    }
};

// The value runs from 0.5 at zero to 255.5 at the maximum, so truncation covers 0 to 255 without
// wrapping. A maximum of 0 counts as 1.
struct LinearDisplay {
    float max;
    explicit LinearDisplay(float mx) : max(mx == 0.0f ? 1.0f : mx) {}
    double operator()(float e) const { return static_cast<double>(std::fabs(e)) * 255.0 / max + 0.5; }
};

// The smallest magnitude at which the value reaches 1, 2, ... up to its value at max.
template <class Value>
std::vector<float> stepsOf(const Value& value, float max) {
    // Finds each step by bisection over bit patterns, which needs a value that never falls as the
    // magnitude grows.
    std::vector<float> steps;
    const std::uint32_t top = bitsOf(max);
    // Not reset between steps: the next one cannot lie lower. When the maximum is subnormal,
    // several steps may end on the same pattern.
    std::uint32_t lo = 0;
    for (int k = 1; k <= static_cast<int>(value(max)); ++k) {
        std::uint32_t hi = top;
        // The pattern hi reaches k throughout, at first because the maximum does, and patterns
        // below lo do not. They meet at the first one that reaches k.
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (value(floatOf(mid)) >= k)
                hi = mid;
            else
                lo = mid + 1;
        }
        steps.push_back(floatOf(lo));
    }
    return steps;
}

// 512 x 512 magnitudes of [min, max] (max first, min second): every step of
// the value and its neighbours a few patterns away, zeros and subnormals where
// min allows them, a few NaNs, and random magnitudes spread over all decades
// and over the seven below max; signs at random.
template <class Value>
std::vector<float> probeValues(float max, float min, const Value& value, std::mt19937& gen) {
    const std::size_t n = 512 * 512;
    std::vector<float> v{max, -min};
    // Rounding errors show first at the steps, so each is probed from both sides. Near zero the
    // sum can wrap: pattern 1 with offset -3 becomes 0xFFFFFFFE, a NaN, which is a valid probe
    // mapping to 0.
    for (float s : stepsOf(value, max))
        for (int off = -3; off <= 3; ++off)
            v.push_back(floatOf(bitsOf(s) + static_cast<std::uint32_t>(off)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float special : {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), 1e-42f, nan})
        for (int i = 0; i < 20; ++i)
            v.push_back(special);
    // A zero minimum is replaced by the smallest subnormal, so the random draws stay above zero;
    // zeros come from the list above.
    const float floor = min > 0.0f ? min : std::numeric_limits<float>::denorm_min();
    // Drawing patterns evenly spreads the magnitudes about evenly over the powers of two. Drawing
    // values evenly would put nearly all of them close to the maximum.
    std::uniform_int_distribution<std::uint32_t> wide(bitsOf(floor), bitsOf(max));
    // For a tiny maximum the product can underflow to 0, and then the floor supplies the lower
    // bound.
    std::uniform_int_distribution<std::uint32_t> near(bitsOf(std::max(floor, max * 1e-7f)), bitsOf(max));
    while (v.size() < n)
        v.push_back(floatOf(v.size() % 2 ? wide(gen) : near(gen)));
    // Clamping keeps the probes from widening the range, which would change the scale under test.
    // It also lifts the negative second element to the minimum, so both extremes are present
    // before the signs are drawn.
    for (float& e : v) {
        if (!std::isnan(e))
            e = std::clamp(e, min, max);
        if (gen() & 1)
            e = -e;
    }
    return v;
}

template <class Value>
void expectMapsAsDefined(const std::vector<float>& v, Image (Farray::*map)() const, const Value& value,
                         const std::string& label) {
    // The size must be a multiple of 512; the callers use 512 * 512 and 512 * 64 elements.
    const Farray a(512, static_cast<int>(v.size() / 512), v.data(), "probe");
    const Image im = (a.*map)();
    // Guards the loop below, which indexes the image by the size of the input. On failure it
    // leaves this helper, and the caller goes on.
    ASSERT_EQ(im.xdim() * im.ydim(), static_cast<int>(v.size())) << label;
    // Mismatches are counted but just the first is described, so a broken mapping does not print a
    // quarter of a million failures.
    std::size_t wrong = 0, first = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (im.data()[i] != toPixel(value(v[i])) && wrong++ == 0)
            first = i;
    EXPECT_EQ(wrong, 0u) << label << ": first at element " << first << " = " << v[first] << " gives "
                         << int{im.data()[first]} << ", not " << int{toPixel(value(v[first]))};
}

TEST(FarrayMappingTest, LogImageOfALargeArrayIsThePixelByPixelMapping) {
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The pair around e^3 tests the rounding down of 250 / c. Just below, d is e^2 and the top
    // pixel is 177; just above, d is e^3 and it is 254.
    const struct {
        float max, min;
    } cases[] = {
        {1e5f, 0.0f},          // a spectrum with its centre cleared
        {3.0e38f, 0.0f},       // near the largest float
        {1e-30f, 0.0f},        // the lift vanishes
        {1e-40f, 0.0f},        // subnormal maximum: several steps fall on one pattern
        {2e-38f, 1e-44f},      // subnormal minimum
        {250.0f, 0.01f},       // ratio above 10000
        {10000.0f, 1.0f},      // ratio 10000
        {1000.0f, 1.0f},       // ratio in between
        {20.085537f, 1.0f},    // ratio just under e^3: the range drops to e^2
        {20.09f, 1.0f},        // ratio just over e^3: the top pixel is 254
        {10.0f, 1.0f},         // ratio 10
        {5.0f, 1.0f},          // ratio below 10
        {7.0f, 7.0f},          // one value
        {1.0f, tiny},
    };
    std::mt19937 gen(11);
    for (const auto& c : cases) {
        // The steps depend on the scale, so the probes are made with the same maximum and minimum
        // that the mapping should find.
        const std::vector<float> v = probeValues(c.max, c.min, LogDisplay(c.max, c.min), gen);
        const auto [max, min] = scanRange(v);
        // If the probes missed an extreme, the mapping would use another scale and the steps would
        // no longer be where they were searched.
        ASSERT_EQ(max, c.max);
        ASSERT_EQ(min, c.min);
        expectMapsAsDefined(v, &Farray::tenlogmagimage, LogDisplay(max, min),
                            "max " + std::to_string(c.max) + " min " + std::to_string(c.min));
    }
}

TEST(FarrayMappingTest, LinearImageOfALargeArrayIsThePixelByPixelMapping) {
    std::mt19937 gen(12);
    for (float max : {1.0f, 3.0f, 255.0f, 1e-38f, 1e-40f, 3.0e38f}) {
        const std::vector<float> v = probeValues(max, 0.0f, LinearDisplay(max), gen);
        expectMapsAsDefined(v, &Farray::linimage, LinearDisplay(max), "max " + std::to_string(max));
    }
    CoutCapture out;
    // A block of zeros takes the zero-maximum path. The capture above is there for the warning
    // this prints.
    expectMapsAsDefined(std::vector<float>(512 * 512, 0.0f), &Farray::linimage, LinearDisplay(0.0f), "zeros");
}

TEST(FarrayMappingTest, NonFiniteValuesInALargeArray) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 gen(13);
    std::uniform_real_distribution<float> some(-100.0f, 100.0f);
    std::vector<float> v(512 * 64);
    for (float& e : v)
        e = some(gen);
    // The non-finite value is placed both at the very start, where a scan might take its first
    // maximum from, and well inside the array.
    const struct {
        std::size_t at;
        float value;
    } cases[] = {{0, nan}, {700, nan}, {700, inf}, {0, -inf}};
    for (const auto& c : cases) {
        std::vector<float> w = v;
        w[c.at] = c.value;
        // A second NaN close by, so that skipping a single bad value is not enough.
        w[c.at + 3] = nan;
        const auto [max, min] = scanRange(w);
        const std::string label = "at " + std::to_string(c.at) + " " + std::to_string(c.value);
        expectMapsAsDefined(w, &Farray::tenlogmagimage, LogDisplay(max, min), label);
        expectMapsAsDefined(w, &Farray::linimage, LinearDisplay(max), label);
    }
}

TEST(FarrayMappingTest, RejectAnEmptyArray) {
    BoxRecorder boxes;
    const Farray e = Farray::empty();
    const struct {
        std::function<Image()> call;
        std::string message;
    } cases[] = {
        {[&] { return e.linimage(); },
         "bad array Farray::linimage(void)   \ndimensions Faxdim=0  y=0Farr=0x0 \n"},
        {[&] { return e.tenlogmagimage(); },
         "bad array Farray::tenlogmagimage(void)   \ndimensions Faxdim=0  y=0Farr=0x0 \n"},
    };
    for (const auto& c : cases) {
        CoutCapture out;
        const Image im = c.call();
        EXPECT_EQ(im.data(), nullptr);
        EXPECT_EQ(out.str(), c.message);
    }
}

// ---- statistics ------------------------------------------------------------

TEST(FarrayStatisticsTest, ExtremesMeanAndMagnitude) {
    // Both extremes occur twice, and the first occurrence counts. The result is maximum, x, y,
    // minimum, x, y, here 5 at (0, 0) and 1 at (0, 1).
    const Farray f = make(2, 2, {5, 1, 5, 1}, "f");
    EXPECT_EQ(f.max(), 5.0f);
    EXPECT_EQ(f.min(), 1.0f);
    const Farray mm = f.maxmin();
    EXPECT_EQ(values(mm), (std::vector<float>{5, 0, 0, 1, 0, 1}));
    EXPECT_EQ(mm.xdim(), 1);
    EXPECT_STREQ(mm.name(), "maxmindummy");
    // Positions of the extremes in a larger array: (2, 1) and (0, 3).
    const Farray g = make(3, 4, {0, 1, 2, -7, 4, 5, 6, 7, 8, 9, 3, 1});
    // Index 9 holds the 9 and is x = 9 / 4 = 2, y = 9 mod 4 = 1.
    EXPECT_EQ(values(g.maxmin()), (std::vector<float>{9, 2, 1, -7, 0, 3}));

    const Farray mv = make(2, 2, {1, 2, 3, 4}).mean_var();
    // The variance divides by n: (2.25 + 0.25 + 0.25 + 2.25) / 4 = 1.25. Dividing by n - 1 would
    // give 1.67.
    EXPECT_EQ(values(mv), (std::vector<float>{2.5f, 1.25f}));
    EXPECT_EQ(mv.xdim(), 1);
    EXPECT_STREQ(mv.name(), "Farray-unnamed");

    const Farray m = make(1, 3, {-1.5f, 0, 2}, "m").magnitude();
    EXPECT_EQ(values(m), (std::vector<float>{1.5f, 0, 2}));
    EXPECT_STREQ(m.name(), "Farray-unnamed");
}

TEST(FarrayStatisticsTest, RejectAnEmptyArray) {
    BoxRecorder boxes;
    const Farray e = Farray::empty();
    // The checks are inside the functions because the results differ in type. An empty maxmin
    // reports the same text as max.
    const struct {
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[&] { EXPECT_EQ(e.max(), 0.0f); }, "null array assignment in  Farray::max(void)\n"},
        {[&] { EXPECT_EQ(e.min(), 0.0f); }, "null array assignment in  Farray::min(void)\n"},
        {[&] { EXPECT_TRUE(isEmpty(e.maxmin())); }, "null array assignment in  Farray::max(void)\n"},
        {[&] { EXPECT_TRUE(isEmpty(e.mean_var())); }, "null array assignment in  Farray::mean_var(void)\n"},
        {[&] { EXPECT_TRUE(isEmpty(e.magnitude())); }, "null array assignment in Farray::magnitude(void)\n"},
        {[&] { EXPECT_TRUE(isEmpty(e.bubsort())); },
         "bad array Farray::bubsort( ... )   \ndimensions Faxdim=0  y=0Farr=0x0 \n"},
        {[&] { EXPECT_TRUE(isEmpty(e.density(4, 0))); },
         "bad array Farray::density( ... )   \ndimensions Faxdim=0  y=0Farr=0x0numbins4 \n"},
    };
    for (const auto& c : cases) {
        CoutCapture out;
        c.call();
        EXPECT_EQ(out.str(), c.message);
    }
    // Here the array is valid and the bin count of 0 is what gets refused, so the message shows a
    // real address.
    const Farray f = make(1, 1, {1});
    CoutCapture out;
    EXPECT_TRUE(isEmpty(f.density(0, 0)));
    EXPECT_EQ(out.str(), "bad array Farray::density( ... )   \ndimensions Faxdim=1  y=1Farr=" + hex(f.data()) +
                             "numbins0 \n");
}

// The exchange sort as described, to hold the fast sort against.
std::vector<float> exchangeSorted(std::vector<float> v) {
    // Writing i + 1 < size avoids the wrap that size - 1 would give for an empty vector.
    // Comparisons with NaN are false, so a NaN stays in its place while the others are sorted
    // around it: 3, NaN, 1 becomes 1, NaN, 3.
    for (std::size_t i = 0; i + 1 < v.size(); ++i)
        for (std::size_t j = i + 1; j < v.size(); ++j)
            if (v[j] < v[i])
                std::swap(v[i], v[j]);
    return v;
}

// Compares bytes because NaN is not equal to itself. It also tells -0 from +0, which rounding
// small negative values can produce.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(FarrayStatisticsTest, SortOrdersTheBlockAsTheExchangeSortDoes) {
    const Farray s = make(2, 2, {3, -1, 2, 0}, "keep").bubsort();
    EXPECT_EQ(values(s), (std::vector<float>{-1, 0, 2, 3}));
    EXPECT_STREQ(s.name(), "keep");

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-100, 100);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int withNan = 0; withNan < 2; ++withNan) {
        std::vector<float> v(5 * 13);
        for (float& e : v)
            e = std::round(dist(rng));  // repeated values too
        // The first, an inner and the last position are used, so the sort has to work around fixed
        // elements at both ends.
        if (withNan)
            v[0] = v[17] = v[64] = nan;  // a NaN is never moved
        EXPECT_TRUE(sameBits(values(make(5, 13, v).bubsort()), exchangeSorted(v)));
    }
}

TEST(FarrayStatisticsTest, DensityOfAConstantArrayWidensTheRange) {
    const Farray f(2, 3, std::vector<float>(6, 5.0f).data(), "five");
    CoutCapture out;
    const Farray h = f.density(4, 0);
    EXPECT_EQ(out.str(), "");
    // The result has bins + 3 rows of two: a header with the element count and the highest
    // density, a closing point half a bin below the range, one row per bin with centre and
    // density, and a closing point above.
    ASSERT_EQ(h.xdim(), 7);
    ASSERT_EQ(h.ydim(), 2);
    // A constant 5 has no width, so the range becomes 5 * 1.1 = 5.5 at the top and a thousandth of
    // that at the bottom.
    const float min = 0.0055f, max = 5.5f;
    const float bs = (max - min) / 4;
    EXPECT_EQ(h.getel(0, 0), 6.0f);
    EXPECT_FLOAT_EQ(h.getel(0, 1), 1 / bs);  // every value in the last bin
    EXPECT_FLOAT_EQ(h.getel(1, 0), min - bs / 2);
    EXPECT_EQ(h.getel(1, 1), 0.0f);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_FLOAT_EQ(h.getel(k + 1, 0), min + (k - 0.5f) * bs);
        EXPECT_EQ(h.getel(k + 1, 1), 0.0f);
    }
    // The last bin is 1% wider so that it takes in the maximum, which moves its centre from 3.5 to
    // 3.505 bins. Its density is still divided by the plain width.
    EXPECT_FLOAT_EQ(h.getel(5, 0), min + 3.505f * bs);
    EXPECT_FLOAT_EQ(h.getel(5, 1), 1 / bs);
    EXPECT_FLOAT_EQ(h.getel(6, 0), max + bs / 2);
    EXPECT_EQ(h.getel(6, 1), 0.0f);
}

TEST(FarrayStatisticsTest, DensityCountsEachValueOnceAndHonoursTheNonNegativeFlag) {
    // Values 0 .. 9 in 5 bins of width 1.8: two per bin, the largest included.
    std::vector<float> v(10);
    for (int i = 0; i < 10; ++i)
        v[i] = static_cast<float>(i);
    CoutCapture out;
    const Farray h = make(2, 5, v).density(5, 1);
    EXPECT_EQ(out.str(), "Farray::density suppress x<0\n");
    float area = 0;
    // Bins start at row 2. Each holds two of the ten values, so its density is 2 / 18, and five of
    // them times 1.8 add up to an area of 1.
    for (int k = 2; k <= 6; ++k) {
        EXPECT_FLOAT_EQ(h.getel(k, 1), 2 / (10 * 1.8f)) << k;
        area += h.getel(k, 1) * 1.8f;
    }
    EXPECT_FLOAT_EQ(area, 1.0f);
    EXPECT_FLOAT_EQ(h.getel(1, 0), 0.0f);  // min / 10, the left end held at x >= 0
    EXPECT_FLOAT_EQ(h.getel(6 + 1, 0), 9 + 0.9f);

    out.clear();
    v[3] = -1;
    make(2, 5, v).density(5, 1);
    // Searching backwards from position 0 tests for a prefix, so further output after the error
    // line is allowed.
    EXPECT_EQ(out.str().rfind("**error min<0, dc=1 in Farray::density(int numbins)\n", 0), 0u);
}

TEST(FarrayStatisticsTest, DensityAgreesWithADirectCount) {
    std::mt19937 rng(3);
    std::normal_distribution<float> dist(0, 10);
    std::vector<float> v(40 * 25);
    for (float& e : v)
        e = dist(rng);
    v[5] = 1.0f;  // values on bin edges too
    const int bins = 13;
    const float min = *std::min_element(v.begin(), v.end()), max = *std::max_element(v.begin(), v.end());
    // The width is computed in double and then rounded to float. The edges below repeat this
    // mixture, since values lying exactly on an edge change bins with the last bit.
    const float bs = static_cast<float>((static_cast<double>(max) - min) / bins);
    // Puts values exactly on lower bin edges. The factor is at most 12, so none lies outside the
    // range already measured.
    for (int k = 0; k < 40; k += 3)
        v[k] = static_cast<float>(k % bins * static_cast<double>(bs) + min);
    const Farray h = make(40, 25, v).density(bins, 0);
    for (int k = 1; k <= bins; ++k) {
        const float lo = static_cast<float>((k - 1) * static_cast<double>(bs) + min);
        float hi = static_cast<float>(k * static_cast<double>(bs) + min);
        if (k == bins)
            hi = static_cast<float>(hi + static_cast<double>(bs) / 100);
        // Bins are half open, so a value on an edge belongs to the upper bin and is counted once.
        // The widened last bin brings in the maximum.
        const auto n = std::count_if(v.begin(), v.end(), [&](float e) { return lo <= e && e < hi; });
        EXPECT_EQ(h.getel(k + 1, 1), static_cast<float>(n / (1000.0 * bs))) << k;
    }
}

TEST(FarrayStatisticsTest, DensityOfZerosAndOfNarrowRanges) {
    // All zeros: the range becomes -1 .. 1, and the zeros fall in the upper bin.
    CoutCapture out;
    const Farray z = Farray(1, 4).density(2, 0);
    EXPECT_EQ(out.str(), "");
    // Read in pairs: 4 elements and highest density 1, then the lower closing point, two bins of
    // width 1, and the upper closing point. The second bin runs from 0 to 1.01, hence its centre
    // 0.505.
    EXPECT_EQ(values(z), (std::vector<float>{4, 1, -1.5f, 0, -0.5f, 0, 0.505f, 1, 1.5f, 0}));
    // Declared non-negative, the range starts at 1/1000, above the zeros.
    const Farray nz = Farray(1, 4).density(2, 1);
    EXPECT_EQ(out.str(), "Farray::density suppress x<0\n");
    EXPECT_FLOAT_EQ(nz.getel(1, 0), 0.0001f);
    // The zeros lie below the first bin, so no bin counts them and the highest density is 0.
    EXPECT_EQ(nz.getel(0, 1), 0.0f);
    // 1000 and 1001: (max + min) / (max - min) > 200, so the range grows by 1% on both sides.
    const Farray n = make(1, 2, {1000, 1001}).density(1, 0);
    // The lower end moves first, by (1000 + 1001) / 100 = 20.01 to 979.99. The upper end then uses
    // this new minimum and moves by 19.81 to 1020.81, so the order of the two steps matters.
    const float lo = 1000 - 20.01f, hi = 1001 + (1001 + lo) / 100;
    EXPECT_FLOAT_EQ(n.getel(2, 0), (lo + hi + (hi - lo) / 100) / 2);
    EXPECT_FLOAT_EQ(n.getel(2, 1), 2 / (2 * (hi - lo)));
}

}  // namespace
