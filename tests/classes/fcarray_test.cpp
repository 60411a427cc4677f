/*
 * Tests FCarray, a two-dimensional array of complex floats, from construction and element access
 * through loading, display mappings and arithmetic to the Fourier transform. Small builders make
 * arrays with known elements, an operation is run on them, and the block, the sizes and the name
 * of the result are compared with values worked out by hand, element by element or by a second
 * route. Refused calls are checked through what they print, so the exact wording of the reports is
 * part of the tested behaviour. Console text is caught by CoutCapture, and message boxes by the
 * recorder in the fixture that the tests share. The transform is compared both with its definition
 * and with the results of fourt, which it must equal exactly.
 */
#include "farray.h"
#include "fcarray.h"
#include "fourt.h"
#include "image.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The expected reports hold pointers as plain decimal numbers, so this gives the same form; a null
// pointer comes out as 0, as in the texts that end in FCarr=0.
std::string addr(const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); }

// Element (x, y) = (10x + y, -x - 1): every element differs from every other.
FCarray numbered(int x, int y, const char* name = "a") {
    // The imaginary part starts at -1 and falls with x, so it is never zero and an element left
    // cleared can't pass for a numbered one. In block order a 2 x 3 array reads (0,-1) (1,-1)
    // (2,-1) (10,-2) (11,-2) (12,-2).
    FCarray a(x, y, name);
    for (int i = 0; i < x; ++i)
        for (int j = 0; j < y; ++j)
            a.setel(i, j, FComplex(10.0f * i + j, -1.0f - i));
    return a;
}

// An array in block order.
FCarray fromList(int x, int y, std::vector<FComplex> v, const char* name = "a") {
    // Block order means that y runs fastest: element (x, y) lies at index x * ydim + y. The list
    // must hold at least x * y values, as only its address is passed on. It dies when this
    // function returns, so the tests rely on the array having its own copy.
    return FCarray(x, y, v.data(), name);
}

// Takes its values in the same order as fromList: in a 2 x 2 plane the second value is (0, 1), not
// (1, 0).
Farray plane(int x, int y, std::vector<float> v, const char* name = "p") {
    return Farray(x, y, v.data(), name);
}

// An array whose construction was refused: no size, block or name.
FCarray emptyArray() {
    // Swallows the report of the refused construction, so that a test which is already capturing
    // sees only the reports of the calls it makes. The array is built directly in the caller's
    // object; a copy on the way out would print a report of its own and add a box when it was
    // destroyed.
    CoutCapture quiet;
    return FCarray(0, 0);
}

// The data and name checks compare pointers, so an allocated block or an empty string would not
// do: both must be null.
void expectEmpty(const FCarray& a) {
    EXPECT_EQ(a.xdim(), 0);
    EXPECT_EQ(a.ydim(), 0);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.name(), nullptr);
}

// A tolerance of zero asks for equality, which is also the only form that works for infinite
// parts: inf == inf holds, but their difference is NaN and no tolerance accepts it. Equality also
// takes -0 for 0. The ASSERT on the size leaves only this helper, before anything is indexed; the
// calling test goes on.
void expectBlock(const FCarray& a, const std::vector<FComplex>& want, float tol = 0.0f) {
    ASSERT_EQ(static_cast<std::size_t>(a.xdim()) * a.ydim(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        if (tol == 0.0f) {
            EXPECT_EQ(a.data()[k].re, want[k].re) << "element " << k;
            EXPECT_EQ(a.data()[k].im, want[k].im) << "element " << k;
        } else {
            EXPECT_NEAR(a.data()[k].re, want[k].re, tol) << "element " << k;
            EXPECT_NEAR(a.data()[k].im, want[k].im, tol) << "element " << k;
        }
    }
}

// Takes a copy of the elements, so that a test can compare the array with its earlier state after
// calls that must not change it.
std::vector<FComplex> blockOf(const FCarray& a) {
    return std::vector<FComplex>(a.data(), a.data() + static_cast<std::size_t>(a.xdim()) * a.ydim());
}

// Every test records the boxes, so that empty arrays die quietly.
class FCarrayTest : public ::testing::Test {
protected:
    // A member of the fixture outlives the local variables of the test body, so the boxes that
    // their destructors show are still recorded.
    BoxRecorder boxes;
};

// ---- construction ----------------------------------------------------------

TEST_F(FCarrayTest, ConstructorsFillAndName) {
    FCarray z(3, 2);
    EXPECT_EQ(z.xdim(), 3);
    EXPECT_EQ(z.ydim(), 2);
    EXPECT_STREQ(z.name(), "FCarray-unnamed");
    expectBlock(z, std::vector<FComplex>(6));
    // With ydim 2, element (2, 1) is at index 2 * 2 + 1 = 5, the last of the six. Reading it
    // through data() ties setel to the block order.
    z.setel(2, 1, FComplex(7, 8));
    EXPECT_EQ(z.data()[5].re, 7.0f);
    EXPECT_EQ(z.data()[5].im, 8.0f);
    z.setel(0, 1, 3.0f, -4.0f);
    EXPECT_EQ(z.el(0, 1).im, -4.0f);
    EXPECT_STREQ(z.GetRuntimeClass()->m_lpszClassName, "FCarray");

    // The default constructor gives a 2 x 2 array of zeros, not an empty one.
    FCarray d;
    EXPECT_EQ(d.xdim(), 2);
    EXPECT_EQ(d.ydim(), 2);
    expectBlock(d, std::vector<FComplex>(4));

    // All sizes differ here, so swapped indices would show: (1, 0) is at index 1 * 3 + 0 = 3 and
    // holds 4, and (1, 2) is at index 5 and holds (6, 1).
    const FCarray b = fromList(2, 3, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 1}}, "blk");
    EXPECT_STREQ(b.name(), "blk");
    EXPECT_EQ(b.getel(1, 0).re, 4.0f);
    EXPECT_EQ(b.getel(1, 2).im, 1.0f);

    const FCarray k(2, 2, FComplex(1, -1));
    expectBlock(k, std::vector<FComplex>(4, FComplex(1, -1)));
    EXPECT_STREQ(k.name(), "FCarray-unnamed");

    const FCarray n(1, 2, "nm");
    EXPECT_STREQ(n.name(), "nm");
    expectBlock(n, std::vector<FComplex>(2));

    const FCarray ri(plane(1, 2, {1, 2}), plane(1, 2, {-3, 4}));
    expectBlock(ri, {{1, -3}, {2, 4}});
    EXPECT_STREQ(ri.name(), "FCarray-unnamed");
}

// Parts are stored as they are: an infinite part does not turn the other one into NaN.
TEST_F(FCarrayTest, NonFinitePartsKeepTheOtherPart) {
    // Building an element as re + i * im with complex arithmetic would multiply the infinity by
    // zero and leave NaN in the real part. These inputs catch that in each way of joining two
    // planes, and in conj and zerore, which must touch one part only.
    const float inf = std::numeric_limits<float>::infinity();
    const Farray r = plane(1, 2, {1, -2});
    const Farray i = plane(1, 2, {inf, 3});
    expectBlock(FCarray(r, i), {{1, inf}, {-2, 3}});
    FCarray a(1, 2);
    a.loadreim(r, i, "ri");
    expectBlock(a, {{1, inf}, {-2, 3}});
    expectBlock(a.loadrow_x(r, i, 0), {{1, inf}, {-2, 3}});
    expectBlock(FCarray(2, 1).loadcol_x(plane(2, 1, {1, -2}), plane(2, 1, {inf, 3}), 0), {{1, inf}, {-2, 3}});
    expectBlock(a.conj(), {{1, -inf}, {-2, -3}});
    expectBlock(a.zerore(), {{0, inf}, {0, 3}});
}

// Both the block and the name need storage of their own. If they were shared, the write to the
// copy would show up in the original, and two destructors would deal with the same memory.
TEST_F(FCarrayTest, CopyIsDeep) {
    FCarray a = numbered(2, 2, "orig");
    FCarray c(a);
    EXPECT_NE(c.data(), a.data());
    EXPECT_NE(c.name(), a.name());
    EXPECT_STREQ(c.name(), "orig");
    c.setel(0, 0, FComplex(99, 99));
    EXPECT_EQ(a.getel(0, 0).re, 0.0f);
}

// The array is made by a function so that its construction happens inside the loop, while the
// output is captured and not while the table is being built.
struct RefusedCtor {
    const char* what;
    std::function<FCarray()> make;
    std::function<std::string()> message;
};

TEST_F(FCarrayTest, RefusedConstructionReportsAndLeavesAnEmptyArray) {
    // These objects stay in place for the whole test because the reports print their addresses. In
    // the table the null name is cast to const char*, which makes it a name argument for overload
    // resolution; a bare nullptr could match other pointer parameters as well.
    const FComplex block[4];
    const char* name = "n";
    const Farray r2x2(2, 2), r2x3(2, 3);
    const RefusedCtor cases[] = {
        {"block, x = 0", [&] { return FCarray(0, 5, block, name); },
         [&] { return "bad array FCarray( x,  y, *a, *n)0 5 " + addr(block) + " " + addr(name) + "\n"; }},
        {"block missing", [&] { return FCarray(2, 2, nullptr, name); },
         [&] { return "bad array FCarray( x,  y, *a, *n)2 2 0 " + addr(name) + "\n"; }},
        {"name missing", [&] { return FCarray(2, 2, static_cast<const char*>(nullptr)); },
         [] { return std::string("bad array FCarray( x,  y, *n)2 2 0\n"); }},
        {"named, y < 0", [&] { return FCarray(3, -1, name); },
         [&] { return "bad array FCarray( x,  y, *n)3 -1 " + addr(name) + "\n"; }},
        {"(0, 5)", [] { return FCarray(0, 5); },
         [] { return std::string("bad array FCarray::FCarray(int x, int y)0 5 0 5\n"); }},
        {"(5, -1)", [] { return FCarray(5, -1); },
         [] { return std::string("bad array FCarray::FCarray(int x, int y)5 -1 5 -1\n"); }},
        {"(0, 5, k)", [] { return FCarray(0, 5, FComplex(1, 1)); },
         [] { return std::string("error bad params in FCarray::FCarray(int x, int y,FComplex k)\n"); }},
        {"Farrays of other sizes", [&] { return FCarray(r2x2, r2x3); },
         [] {
             return std::string("bad array FCarray::FCarray(Farray& r, Farray& i) \n"
                                "dimensions=rx2 ry2 ix2 iy3 \n");
         }},
    };
    // Besides the report, each refusal must leave an object that can still be asked for its sizes
    // and pointers. The array is declared after the capture and so destroyed before it.
    for (const auto& c : cases) {
        CoutCapture out;
        const FCarray a = c.make();
        EXPECT_EQ(out.str(), c.message()) << c.what;
        expectEmpty(a);
    }
    // Copying an empty array is reported as well, and the copy is empty in turn. The source is
    // made before the capture starts, so only the copy's text is compared.
    const FCarray e = emptyArray();
    CoutCapture out;
    const FCarray copy(e);
    EXPECT_EQ(out.str(), "null array assignment in FCarray::FCarray(FCarray& im) \n"
                         " im.FCaxdim=0 im.FCaydim=0 im.FCarr=0\n");
    expectEmpty(copy);
}

// The braces end the life of each array at a known point. emptyArray makes no intermediate copy,
// so exactly one destructor meets the null block; the normal array that follows must leave the
// count at 1.
TEST_F(FCarrayTest, DestroyingAnEmptyArrayShowsItsBoxOnce) {
    { const FCarray e = emptyArray(); }
    // An ASSERT, because the next line indexes the first text and there would be none if no box
    // had been shown.
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.texts()[0], "FCarray::~FCarray() Nullpointer");
    { const FCarray fine(2, 2); }
    EXPECT_EQ(boxes.count(), 1u);
}

// ---- element access --------------------------------------------------------

TEST_F(FCarrayTest, AccessOutOfRangeReportsAndTouchesNothing) {
    // The two kinds of bad index differ in this 3 x 2 array. (3, 0) would fall at 3 * 2 + 0 = 6,
    // past the block, but (0, 2) would fall at 0 * 2 + 2 = 2, which is the valid element (1, 0).
    // So y has to be checked by itself, and a missing check would show up in the comparison with
    // the saved block.
    FCarray a = numbered(3, 2, "acc");
    const std::vector<FComplex> before = blockOf(a);
    CoutCapture out;
    const FComplex g = a.getel(3, 0);
    EXPECT_EQ(out.str(), "access element 3,0 out of range in FCarray::getel(int x, int y) acc\n");
    EXPECT_EQ(g.re, 0.0f);
    EXPECT_EQ(g.im, 0.0f);
    out.clear();
    a.setel(-1, 0, FComplex(5, 5));
    a.setel(0, 2, 5.0f, 5.0f);
    EXPECT_EQ(out.str(), "access element -1,0 out of range in FCarray::setel(int x, int y) acc\n"
                         "access element 0,2 out of range in FCarray::setel(int x, int y) acc\n");
    out.clear();
    // el returns a reference, so it must refer to something even for a bad index. It gets a spare
    // element outside the block: writing 42 there leaves the array alone, and the next bad access
    // must not see that 42.
    FComplex& spare = a.el(0, -1);
    EXPECT_EQ(out.str(), "access element 0,-1 out of range in FCarray::el(int x, int y) acc\n");
    spare = FComplex(42, 42);
    EXPECT_EQ(a.el(7, 7).re, 0.0f);  // the spare is handed out cleared
    expectBlock(a, before);
    // A valid index gives a reference into the block itself, here index 2 * 2 + 1 = 5, so
    // assigning through it changes the array.
    a.el(2, 1) = FComplex(1, 1);
    EXPECT_EQ(a.data()[5].re, 1.0f);
}

// ---- conversion and loading ------------------------------------------------

TEST_F(FCarrayTest, SplitsIntoPlanes) {
    // Element (1, 2) is (10 * 1 + 2, -1 - 1) = (12, -2), so each plane must return its own part at
    // the same position. The planes get the default name and not that of the array.
    const FCarray a = numbered(2, 3);
    const Farray re = a.getre();
    const Farray im = a.getim();
    EXPECT_EQ(re.xdim(), 2);
    EXPECT_EQ(re.ydim(), 3);
    EXPECT_STREQ(re.name(), "Farray-unnamed");
    EXPECT_EQ(re.getel(1, 2), 12.0f);
    EXPECT_EQ(im.getel(1, 2), -2.0f);

    // An empty array can't be split: each call prints its own report and gives an empty Farray
    // back.
    const FCarray e = emptyArray();
    CoutCapture out;
    const Farray r0 = e.getre();
    const Farray i0 = e.getim();
    EXPECT_EQ(out.str(), "bad array FCarray::getre( )FCaxdim0 y 0\nbad array FCarray::getim()FCaxdim0 y 0\n");
    EXPECT_EQ(r0.xdim(), 0);
    EXPECT_EQ(i0.data(), nullptr);
}

// loadre and loadim replace one part and keep the other, so every step starts from what the
// previous one left. Image bytes become floats without scaling, 128 giving 128.0. The array keeps
// its name throughout.
TEST_F(FCarrayTest, LoadsPartsFromPlanesImagesAndBlocks) {
    FCarray a = fromList(2, 2, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, "keep");
    a.loadre(plane(2, 2, {10, 20, 30, 40}));
    expectBlock(a, {{10, 1}, {20, 2}, {30, 3}, {40, 4}});
    a.loadim(plane(2, 2, {-1, -2, -3, -4}));
    expectBlock(a, {{10, -1}, {20, -2}, {30, -3}, {40, -4}});
    const unsigned char px[] = {0, 128, 255, 7};
    const Image img(2, 2, px, "img");
    a.loadre(img);
    expectBlock(a, {{0, -1}, {128, -2}, {255, -3}, {7, -4}});
    // A bare pointer carries no size, so nothing can be compared or refused here: the caller must
    // supply xdim * ydim floats, four in this case.
    const float raw[] = {0.5f, 1.5f, 2.5f, 3.5f};
    a.loadre(raw);
    expectBlock(a, {{0.5f, -1}, {1.5f, -2}, {2.5f, -3}, {3.5f, -4}});
    // Unlike loadre with an image, loadimage also clears the imaginary part, so the -1 to -4 from
    // above are gone. It returns the array itself and not a copy.
    EXPECT_EQ(&a.loadimage(img), &a);
    expectBlock(a, {{0, 0}, {128, 0}, {255, 0}, {7, 0}});
    EXPECT_STREQ(a.name(), "keep");
}

// Source and target agree in x and differ only in y, 4 against 5, so a check of the first
// dimension alone would let these loads through.
TEST_F(FCarrayTest, LoadsOfAnotherSizeReportAndChangeNothing) {
    FCarray a = numbered(4, 5);
    const std::vector<FComplex> before = blockOf(a);
    const Farray f(4, 4);
    const Image img(4, 4);
    const std::string dims = "dimensions=rx4 ry4FCdimsx4y5 \n";
    struct Case {
        std::function<void()> load;
        std::string message;
    } const cases[] = {
        {[&] { a.loadre(f); }, "bad array FCarray::loadre(Farray& r) \n" + dims},
        {[&] { a.loadre(img); }, "bad array FCarray::loadre(Image& r) \n" + dims},
        {[&] { a.loadim(f); }, "bad array FCarray::loadim(Farray& i) \ndimensions=ix4 iy4FCdimsx4y5 \n"},
        {[&] { a.loadimage(img); }, "bad array FCarray& FCarray::loadimage(Image& r)  \n" + dims},
    };
    for (const auto& c : cases) {
        CoutCapture out;
        c.load();
        EXPECT_EQ(out.str(), c.message);
    }
    expectBlock(a, before);
}

// Unlike loadre and loadim, loadreim takes on the size of the planes: the 4 x 4 array becomes 1 x
// 2. Without a name argument the array is called "unnamed", which is not the default name that the
// constructors give.
TEST_F(FCarrayTest, LoadreimTakesSizeAndName) {
    FCarray a = numbered(4, 4, "old");
    const Farray r = plane(1, 2, {1, 2}, "r");
    const Farray i = plane(1, 2, {3, 4}, "i");
    a.loadreim(r, i, "new");
    EXPECT_EQ(a.xdim(), 1);
    EXPECT_EQ(a.ydim(), 2);
    EXPECT_STREQ(a.name(), "new");
    expectBlock(a, {{1, 3}, {2, 4}});
    a.loadreim(i, r);
    EXPECT_STREQ(a.name(), "unnamed");
    expectBlock(a, {{3, 1}, {4, 2}});
    // The argument points into the array's own name storage, so the new name has to be copied
    // before the old one is released.
    a.loadreim(r, i, a.name());  // its own name survives the swap
    EXPECT_STREQ(a.name(), "unnamed");

    // The report ends with the addresses of the planes' blocks and names. The planes are not
    // changed by the loads, so the text can be built once and serve both refusals.
    const std::string ptrs = " r.data()=" + addr(r.data()) + " i.data()=" + addr(i.data()) +
                             " r.name()=" + addr(r.name()) + " i.name()=" + addr(i.name()) + "\n";
    CoutCapture out;
    // An empty name and a null name are both refused although the planes are fine; the null one is
    // printed as (null). The array then still has the name and elements of the last successful
    // load.
    a.loadreim(r, i, "");
    EXPECT_EQ(out.str(), "bad array FCarray::loadreim(Farray& r, Farray& i) \n"
                         "dimensions=rx1 ry2 ix1 iy2 n= \n" + ptrs);
    out.clear();
    a.loadreim(r, i, nullptr);
    EXPECT_EQ(out.str(), "bad array FCarray::loadreim(Farray& r, Farray& i) \n"
                         "dimensions=rx1 ry2 ix1 iy2 n=(null) \n" + ptrs);
    EXPECT_STREQ(a.name(), "unnamed");
    expectBlock(a, {{1, 3}, {2, 4}});
}

// A row is the run of elements with one x, given as a 1 x ydim plane; a column has one y and is
// given as xdim x 1. In this 3 x 2 array row 2 covers indices 4 and 5, while column 1 covers 1, 3
// and 5. The calls work on a copy, so the source must be unchanged at the end.
TEST_F(FCarrayTest, RowAndColumnReplacementReturnsACopy) {
    const FCarray a = numbered(3, 2, "src");
    const std::vector<FComplex> before = blockOf(a);
    const FCarray row = a.loadrow_x(plane(1, 2, {7, 8}), plane(1, 2, {-7, -8}), 2);
    expectBlock(row, {before[0], before[1], before[2], before[3], {7, -7}, {8, -8}});
    EXPECT_STREQ(row.name(), "src");
    const FCarray row2 = a.loadrow_x(fromList(1, 2, {{5, 5}, {6, 6}}), 0);
    expectBlock(row2, {{5, 5}, {6, 6}, before[2], before[3], before[4], before[5]});
    const FCarray col = a.loadcol_x(plane(3, 1, {1, 2, 3}), plane(3, 1, {4, 5, 6}), 1);
    expectBlock(col, {before[0], {1, 4}, before[2], {2, 5}, before[4], {3, 6}});
    const FCarray col2 = a.loadcol_y(fromList(3, 1, {{9, 0}, {8, 0}, {7, 0}}), 0);
    expectBlock(col2, {{9, 0}, before[1], {8, 0}, before[3], {7, 0}, before[5]});
    expectBlock(a, before);
}

// Two things can be wrong: the position or the shape. Rows 3 and -1 lie outside 0..2 although the
// planes fit, while the column cases use the valid position 0 with 1 x 2 data where 3 x 1 is
// needed.
TEST_F(FCarrayTest, RowAndColumnReplacementReportsWithTraces) {
    const FCarray a = numbered(3, 2, "src");
    const Farray r = plane(1, 2, {7, 8});
    const FCarray fc = fromList(1, 2, {{5, 5}, {6, 6}}, "fc");
    // Only the first line of the trace is looked for. It holds the sizes and the block address,
    // which is enough to tell the trace of this array from that of the argument.
    const std::string trace = "** -- FC TRACE -- **:FCaxdim=3 FCaydim=2 FCarr=" + addr(a.data());
    struct Case {
        std::function<FCarray()> call;
        std::string head;
    } const cases[] = {
        {[&] { return a.loadrow_x(r, r, 3); },
         "bad array FCarray::loadrow_x(Farray& r, Farray& i, int n) \n"
         "dimensions=rx=1 ry=2 ix=1 iy=2  n=3 \n"},
        {[&] { return a.loadrow_x(fc, -1); },
         "bad array FCarray::loadrow_x(FCarray& fc,  int n) \ndimensions=fcx=1 fcy=2  n=-1 \n"},
        {[&] { return a.loadcol_x(r, r, 0); },
         "bad array FCarray::loadcol_x(Farray& r, Farray& i, int n) \n"
         "dimensions=rx=1 ry=2 ix=1 iy=2  n=0 \n"},
        {[&] { return a.loadcol_y(fc, 0); },
         "bad array FCarray::loadcol_y(FCarray& fc,  int n) \ndimensions=fcx=1 fcy=2  n=0 \nfc=\n"
         "** -- FC TRACE -- **:FCaxdim=1 FCaydim=2 FCarr=" + addr(fc.data())},
    };
    for (const auto& c : cases) {
        CoutCapture out;
        const FCarray got = c.call();
        const std::string text = out.str();
        // rfind with start position 0 can match only at the beginning, so the report must open the
        // output; the trace may follow anywhere after it.
        EXPECT_EQ(text.rfind(c.head, 0), 0u) << text;
        EXPECT_NE(text.find(trace), std::string::npos) << text;
        expectEmpty(got);
    }
    // loadcol_y prints two traces, first that of the argument and then that of the array itself.
    // The label "this=" ties the second one to the array.
    CoutCapture out;
    a.loadcol_y(fc, 0);
    EXPECT_NE(out.str().find("this=\n" + trace), std::string::npos);
}

// ---- assignment and trace --------------------------------------------------

TEST_F(FCarrayTest, AssignmentCopiesValuesSizeAndName) {
    // The target is smaller than the source, so assignment has to replace the block by one of the
    // new size, and it must not end up sharing the source's block.
    const FCarray big = numbered(4, 4, "big");
    FCarray small = numbered(2, 2, "small");
    small = big;
    EXPECT_EQ(small.xdim(), 4);
    EXPECT_STREQ(small.name(), "big");
    EXPECT_NE(small.data(), big.data());
    expectBlock(small, blockOf(big));

    FCarray same = numbered(4, 4, "same");
    // The address is taken before the assignment to show that the block is kept when the sizes
    // match. Pointers from data() therefore stay valid over such an assignment, but not over one
    // that changes the size.
    FComplex* const block = same.data();
    same = fromList(4, 4, std::vector<FComplex>(16, FComplex(1, 2)), "other");
    EXPECT_EQ(same.data(), block);  // equal sizes reuse the block
    EXPECT_STREQ(same.name(), "other");
    expectBlock(same, std::vector<FComplex>(16, FComplex(1, 2)));

    const std::vector<FComplex> before = blockOf(small);
    // Self-assignment must not release or clear the block or the name before reading them.
    small = small;
    expectBlock(small, before);
    EXPECT_STREQ(small.name(), "big");
    EXPECT_TRUE(boxes.texts().empty());
}

// The two directions differ. An empty source is reported and leaves the target as it was; an empty
// target shows a box but still takes over the size, the name and the values.
TEST_F(FCarrayTest, AssignmentFromAndToEmptyArrays) {
    FCarray target = numbered(2, 2, "t");
    const std::vector<FComplex> before = blockOf(target);
    {
        const FCarray e = emptyArray();
        CoutCapture out;
        target = e;
        EXPECT_EQ(out.str(), "null array assignment in FCarray::operator= \n"
                             " fc.FCaxdim=0 fc.FCaydim=0 fc.FCarr=0\n");
    }
    expectBlock(target, before);
    EXPECT_STREQ(target.name(), "t");

    // Leaving the scope above destroyed an empty array, which recorded a box. Without this the
    // count below would be 2.
    boxes.clear();
    FCarray empty = emptyArray();
    empty = target;
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.texts()[0], "FCarray::operator= Nullpointer");
    EXPECT_STREQ(empty.name(), "t");
    expectBlock(empty, before);
}

// The dump covers at most 2 x 2 elements, cut to what exists: with xdim 1 there is only the line
// for x = 0, and of the five elements just the first two appear.
TEST_F(FCarrayTest, TraceDumpsFieldsAndTheFirstElements) {
    const FCarray a = fromList(1, 5, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 0}}, "t5");
    CoutCapture out;
    a.trace();
    EXPECT_EQ(out.str(), "** -- FC TRACE -- **:FCaxdim=1 FCaydim=5 FCarr=" + addr(a.data()) + "\n" +
                             " FCname=" + addr(a.name()) + " FCname=t5 this=" + addr(&a) + "\n" +
                             "first 2 x 2 elements of 1 by 5 FCarray t5\n"
                             "x,y=0,0  -> (1, 2) (3, 4) \n");
    // With no name and no block, the trace must say so in words and not follow the null pointers.
    const FCarray e = emptyArray();
    out.clear();
    e.trace();
    EXPECT_EQ(out.str(), "** -- FC TRACE -- **:FCaxdim=0 FCaydim=0 FCarr=0\nFCname is null\n this=" +
                             addr(&e) + "\nFCarr is null\n");
}

// ---- display mappings --------------------------------------------------------

std::vector<unsigned char> pixels(const Image& img) {
    // The bytes come in the same order as the elements of the array they were made from, so the
    // expected lists can be read side by side with the input.
    return std::vector<unsigned char>(img.data(), img.data() + static_cast<std::size_t>(img.xdim()) * img.ydim());
}

TEST_F(FCarrayTest, LinimageScalesMagnitudes) {
    // The magnitudes are 4, 2, 1 and 0. Scaled so that the largest becomes 255 they are 255,
    // 127.5, 63.75 and 0, and the expected bytes are these rounded, not cut off. The signs and the
    // mix of parts show that the magnitude counts and not the real part.
    const FCarray a = fromList(2, 2, {{0, 4}, {-2, 0}, {0.6f, -0.8f}, {0, 0}});
    const Image img = a.linimage();
    EXPECT_EQ(img.xdim(), 2);
    EXPECT_EQ(img.ydim(), 2);
    EXPECT_EQ(pixels(img), (std::vector<unsigned char>{255, 128, 64, 0}));

    CoutCapture out;
    // All magnitudes are zero, so there is nothing to divide by. The range is set to 1 with a
    // warning and every pixel becomes 0.
    const Image zero = FCarray(2, 3).linimage();
    EXPECT_EQ(out.str(), "warning: zero normalization in FCarray::linimage(void)\nmax=0,  force max=1\n");
    EXPECT_EQ(pixels(zero), std::vector<unsigned char>(6, 0));
}

TEST_F(FCarrayTest, TenlogmagimageMapsRatiosLogarithmically) {
    const float m = 1000.0f;
    // The pixel depends on the ratio to the largest magnitude, here 1000: ratio 1 gives 249, 0.5
    // gives 230, 0.1 gives 187, and 1e-7 is down to 0. The last element has magnitude sqrt(0.6² +
    // 0.8²) = 1 times m and so must match the first.
    const FCarray a = fromList(1, 9, {{m, 0}, {0, -0.5f * m}, {0.1f * m, 0}, {0.01f * m, 0}, {0.001f * m, 0},
                                      {1e-4f * m, 0}, {1e-5f * m, 0}, {1e-7f * m, 0}, {-0.6f * m, 0.8f * m}});
    EXPECT_EQ(pixels(a.tenlogmagimage()),
              (std::vector<unsigned char>{249, 230, 187, 125, 65, 19, 3, 0, 249}));
}

// An infinite or NaN magnitude once took the whole range (and every pixel
// to 0); they map to 0 now and the range comes from the finite ones.
TEST_F(FCarrayTest, NonFiniteMagnitudesMapToZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The finite magnitudes are 4 and 2, so the range must be 4: linimage gives 255 and 128, and
    // the logarithmic mapping gives 249 and 230, the same as ratios 1 and 0.5 in the test above.
    const FCarray a = fromList(1, 5, {{inf, 0}, {0, 4}, {nan, 1}, {-2, 0}, {0, -inf}});
    EXPECT_EQ(pixels(a.linimage()), (std::vector<unsigned char>{0, 255, 0, 128, 0}));
    EXPECT_EQ(pixels(a.tenlogmagimage()), (std::vector<unsigned char>{0, 249, 0, 230, 0}));

    CoutCapture out;
    // With no finite magnitude at all there is no range to take, yet both mappings must still
    // return an image of zeros. The output is caught only to keep the run quiet; its text is not
    // compared.
    const FCarray none = fromList(1, 2, {{nan, 0}, {inf, inf}});
    EXPECT_EQ(pixels(none.linimage()), std::vector<unsigned char>(2, 0));
    EXPECT_EQ(pixels(none.tenlogmagimage()), std::vector<unsigned char>(2, 0));
}

// The wedge sits in x = 0..24 of the last five rows, for images of at least 51 x 51.
void expectWedge(const Image& img, bool present) {
    // Five steps of five columns each: x / 5 picks the level, so x = 7 gives level 1, which is
    // 187. The levels are the pixels that tenlogmagimage gives for ratios 1, 0.1, 0.01, 0.001 and
    // 0.0001. The last two checks look just right of the wedge and just above it, and they need an
    // image that is 0 elsewhere.
    const int y0 = img.ydim() - 5;
    const unsigned char levels[] = {249, 187, 125, 65, 19};
    for (int x = 0; x < 25; ++x)
        for (int y = y0; y < img.ydim(); ++y)
            EXPECT_EQ(img.getel(x, y), present ? levels[x / 5] : 0) << x << "," << y;
    EXPECT_EQ(img.getel(25, y0), 0);
    EXPECT_EQ(img.getel(0, y0 - 1), 0);
}

TEST_F(FCarrayTest, TenlogmagimageStampsTheWedgeOnLargeImages) {
    CoutCapture out;
    struct Case {
        int x, y;
        bool wedge;
    } const cases[] = {{64, 64, true}, {51, 51, true}, {50, 64, false}, {64, 50, false}};
    // 51 is the smallest extent that gets the wedge, and it is needed in both directions: 50 in
    // either one leaves it out. The arrays are all zero, so any pixel that is not 0 comes from the
    // wedge.
    for (const auto& c : cases) {
        out.clear();
        const Image img = FCarray(c.x, c.y).tenlogmagimage();
        EXPECT_EQ(out.str(), "warning: zero normalization in FCarray::tenlogmagimage(void)\nmax=0\n");
        expectWedge(img, c.wedge);
        if (c.wedge) {
            EXPECT_EQ(img.getel(30, 10), 0);
        }
    }
}

TEST_F(FCarrayTest, MappingsRefuseAnEmptyArray) {
    // Neither mapping may read the range of a missing block; each reports the sizes and returns an
    // image without size or data.
    const FCarray e = emptyArray();
    CoutCapture out;
    const Image l = e.linimage();
    const Image t = e.tenlogmagimage();
    EXPECT_EQ(out.str(), "bad array FCarray::linimage(void)   \ndimensions FCaxdim=0  y=0FCarr=0 \n"
                         "bad array FCarray::tenlogmagimage(void)   \ndimensions FCaxdim=0  y=0FCarr=0 \n");
    EXPECT_EQ(l.xdim(), 0);
    EXPECT_EQ(t.data(), nullptr);
}

// ---- arithmetic ------------------------------------------------------------------

struct ScalarCase {
    // Pairs an operator on the whole array with the same operator on a single element. The
    // expected block is computed with element, so the two must agree exactly; refusal is the full
    // text printed for an empty array.
    const char* what;
    std::function<FCarray(const FCarray&)> op;
    std::function<FComplex(const FComplex&)> element;
    std::string refusal;
};

TEST_F(FCarrayTest, ScalarArithmeticKeepsTheName) {
    // The lambdas capture this by reference, so it has to live as long as the table.
    const FComplex c(2, -1);
    const ScalarCase cases[] = {
        {"/ 2", [](const FCarray& a) { return a / 2.0f; }, [](const FComplex& z) { return z / 2.0f; },
         "null array assignment in FCarray::operator/(float x) \n"},
        {"* 3", [](const FCarray& a) { return a * 3.0f; }, [](const FComplex& z) { return z * 3.0f; },
         "null array assignment in FCarray::operator*(float x) \n"},
        {"+ 1.5", [](const FCarray& a) { return a + 1.5f; }, [](const FComplex& z) { return z + 1.5f; },
         "null array assignment in FCarray::operator+(float x) \n"},
        {"- 1.5", [](const FCarray& a) { return a - 1.5f; }, [](const FComplex& z) { return z - 1.5f; },
         "null array assignment in FCarray::operator-(float x) \n"},
        {"/ c", [&](const FCarray& a) { return a / c; }, [&](const FComplex& z) { return z / c; },
         "null array assignment in FCarray::operator/(FComplex x) \n"},
        {"* c", [&](const FCarray& a) { return a * c; }, [&](const FComplex& z) { return z * c; },
         "null array assignment in FCarray::operator*(FComplex x) \n"},
        {"+ c", [&](const FCarray& a) { return a + c; }, [&](const FComplex& z) { return z + c; },
         "null array assignment in FCarray::operator+(FComplex x) \n"},
        {"- c", [&](const FCarray& a) { return a - c; }, [&](const FComplex& z) { return z - c; },
         "null array assignment in FCarray::operator-(FComplex x) \n"},
    };
    const FCarray a = numbered(2, 3, "left");
    const FCarray e = emptyArray();
    for (const auto& k : cases) {
        const FCarray r = k.op(a);
        EXPECT_STREQ(r.name(), "left") << k.what;
        std::vector<FComplex> want;
        for (const FComplex& z : blockOf(a))
            want.push_back(k.element(z));
        expectBlock(r, want);
        CoutCapture out;
        const FCarray refused = k.op(e);
        EXPECT_EQ(out.str(), k.refusal) << k.what;
        expectEmpty(refused);
    }
    // The loop compares the array only with the element operators, so this adds numbers worked out
    // by hand: (11, -2) / 2 = (5.5, -1). All of these halves are exact in float.
    expectBlock(a / 2.0f, {{0, -0.5f}, {0.5f, -0.5f}, {1, -0.5f}, {5, -1}, {5.5f, -1}, {6, -1}});
}

// A zero scalar divisor refuses the whole operation and gives an empty result, unlike division by
// an array that holds some zeros, which skips only those elements.
TEST_F(FCarrayTest, ScalarDivisionByZeroIsRefused) {
    const FCarray a = numbered(2, 3);
    CoutCapture out;
    const FCarray f = a / 0.0f;
    EXPECT_EQ(out.str(), "divisor=0 in FCarray::operator/(float x)\n");
    expectEmpty(f);
    out.clear();
    const FCarray c = a / FComplex(0, 0);
    EXPECT_EQ(out.str(), "divisor=0 in FCarray::operator/(FComplex x)\n");
    expectEmpty(c);
}

struct ArrayCase {
    const char* what;
    // The left operand is not const because these operators change its name.
    std::function<FCarray(FCarray&, const FCarray&)> op;
    std::function<FComplex(const FComplex&, const FComplex&)> element;
    const char* sign;
};

TEST_F(FCarrayTest, ArrayArithmeticRenamesTheLeftOperand) {
    const ArrayCase cases[] = {
        {"*", [](FCarray& a, const FCarray& b) { return a * b; },
         [](const FComplex& x, const FComplex& y) { return x * y; }, "*"},
        {"/", [](FCarray& a, const FCarray& b) { return a / b; },
         [](const FComplex& x, const FComplex& y) { return x / y; }, "/"},
        {"+", [](FCarray& a, const FCarray& b) { return a + b; },
         [](const FComplex& x, const FComplex& y) { return x + y; }, "+"},
        {"-", [](FCarray& a, const FCarray& b) { return a - b; },
         [](const FComplex& x, const FComplex& y) { return x - y; }, "-"},
    };
    for (const auto& k : cases) {
        FCarray a = numbered(2, 2, "a");
        // None of these elements is zero, so the division case stays clear of the special
        // treatment of zero divisors, which has a test of its own.
        const FCarray b = fromList(2, 2, {{1, 2}, {-3, 1}, {0.5f, 0}, {0, -2}}, "b");
        const std::vector<FComplex> av = blockOf(a);
        const FCarray r = k.op(a, b);
        // The result takes over the name of the left operand, which is itself renamed to "unamed",
        // spelled that way. Only the name changes: the values of both operands stay.
        EXPECT_STREQ(r.name(), "a") << k.what;
        EXPECT_STREQ(a.name(), "unamed") << k.what;
        EXPECT_STREQ(b.name(), "b") << k.what;
        expectBlock(a, av);
        std::vector<FComplex> want;
        for (std::size_t i = 0; i < av.size(); ++i)
            want.push_back(k.element(av[i], b.data()[i]));
        expectBlock(r, want);

        const std::string op = k.sign;
        // A fresh left operand is needed since the successful call has renamed the first one. It
        // goes through both refusals, a size mismatch and an empty right side, and must still have
        // its name at the end.
        FCarray c = numbered(2, 2, "c");
        CoutCapture out;
        const FCarray mismatch = k.op(c, numbered(2, 3));
        EXPECT_EQ(out.str(), "error dropthrough all tests in FCarray::operator" + op + "(FCarray x) \n");
        expectEmpty(mismatch);
        out.clear();
        const FCarray e = emptyArray();
        const FCarray refused = k.op(c, e);
        EXPECT_EQ(out.str(), "null array assignment in FCarray::operator" + op + "(FCarray& x) \n");
        expectEmpty(refused);
        EXPECT_STREQ(c.name(), "c") << "a refused operation renames nothing";
    }
}

TEST_F(FCarrayTest, ArrayDivisionSkipsZeroDivisors) {
    // The middle divisor is zero, so the dividend (6, 1) passes through unchanged and the rest are
    // still divided: (4 + 2i) / 2 = 2 + i and (1 + i) / i = 1 - i. The report appears once.
    FCarray a = fromList(1, 3, {{4, 2}, {6, 1}, {1, 1}});
    const FCarray b = fromList(1, 3, {{2, 0}, {0, 0}, {0, 1}});
    CoutCapture out;
    const FCarray q = a / b;
    EXPECT_EQ(out.str(), "divide by zero in FCarray::operator/(FCarray& x) \n");
    expectBlock(q, {{2, 1}, {6, 1}, {1, -1}}, 1e-6f);
}

// ---- whole-array operations ------------------------------------------------------

TEST_F(FCarrayTest, WholeArrayTransforms) {
    const FCarray a = fromList(3, 2, {{1, -1}, {2, 2}, {-3, 3}, {4, -4}, {5, 0}, {0, 6}}, "w");
    // Padding doubles both extents and puts the original at the low corner, so 3 x 2 becomes 6 x 4
    // with zeros at x >= 3 or y >= 2. The row length changes from 2 to 4, which is why the
    // elements are compared by (x, y) and not by block index.
    const FCarray pad = a.zeropad();
    EXPECT_EQ(pad.xdim(), 6);
    EXPECT_EQ(pad.ydim(), 4);
    EXPECT_STREQ(pad.name(), "FCarray-unnamed");
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 4; ++y) {
            const FComplex want = (x < 3 && y < 2) ? a.getel(x, y) : FComplex(0, 0);
            EXPECT_EQ(pad.getel(x, y).re, want.re);
            EXPECT_EQ(pad.getel(x, y).im, want.im);
        }
    // Negating the zero imaginary part of (5, 0) may give -0; the exact comparison treats it as
    // equal to 0.
    expectBlock(a.conj(), {{1, 1}, {2, -2}, {-3, -3}, {4, 4}, {5, 0}, {0, -6}});
    expectBlock(a.zerore(), {{0, -1}, {0, 2}, {0, 3}, {0, -4}, {0, 0}, {0, 6}});
    expectBlock(a.zeroim(), {{1, 0}, {2, 0}, {-3, 0}, {4, 0}, {5, 0}, {0, 0}});
    EXPECT_STREQ(a.conj().name(), "w");
    // The real parts add up to 1 + 2 - 3 + 4 + 5 + 0 = 9 and the imaginary parts to -1 + 2 + 3 - 4
    // + 0 + 6 = 6, both exact in float.
    const FComplex s = a.sum();
    EXPECT_EQ(s.re, 9.0f);
    EXPECT_EQ(s.im, 6.0f);
    EXPECT_EQ(fromList(1, 2, {{3, 4}, {-6, 0}}).maxabs(), 6.0f);
    EXPECT_EQ(FCarray(2, 2).maxabs(), 0.0f);
    // The square of 1e30 is beyond the range of float, so squaring the parts in single precision
    // would give infinity. The true magnitude, 1e30 times the square root of 2, does fit and is
    // what must come out.
    const FCarray mag = fromList(1, 2, {{3, -4}, {-1e30f, 1e30f}}, "m").magnitude();
    EXPECT_STREQ(mag.name(), "FCarray-unnamed");
    expectBlock(mag, {{5, 0}, {1.41421356e30f, 0}}, 1e24f);
}

TEST_F(FCarrayTest, ChopClearsPartsBelowTheThresholdAndDropsSigns) {
    // The parts are judged one by one: 0.005 is cleared while its neighbour -1000 stays, and 0.01
    // is kept. What stays loses its sign. chop works in place and returns the same array.
    FCarray a = fromList(1, 2, {{-1000, 0.005f}, {0.01f, -3}});
    EXPECT_EQ(&a.chop(), &a);
    expectBlock(a, {{1000, 0}, {0.01f, 3}});
}

struct ShiftCase {
    int sx, sy;
    std::vector<int> order;  // source position of each result element
};

TEST_F(FCarrayTest, ShiftxyIsCyclic) {
    const FCarray line = fromList(4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, "line");
    const FCarray grid = numbered(2, 3, "grid");
    // Element x moves to (x + sx) mod 4, so a shift by 2 puts source element 2 first. A shift by
    // the full extent, 4, is allowed and changes nothing, and sy = 1 has no effect because ydim is
    // 1.
    const ShiftCase lineCases[] = {{2, 0, {2, 3, 0, 1}}, {1, 1, {3, 0, 1, 2}}, {4, 0, {0, 1, 2, 3}}, {0, 0, {0, 1, 2, 3}}};
    for (const auto& c : lineCases) {
        const FCarray s = line.shiftxy(c.sx, c.sy);
        EXPECT_STREQ(s.name(), "line");
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(s.data()[k].re, static_cast<float>(c.order[k])) << c.sx << "," << c.sy;
    }
    // (x, y) -> ((x + 1) mod 2, (y + 2) mod 3)
    const FCarray g = grid.shiftxy(1, 2);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(g.getel((x + 1) % 2, (y + 2) % 3).re, grid.getel(x, y).re);

    // Valid shifts run from 0 to the extent inclusive, so 5 on an extent of 4 and any negative
    // value are refused; they are not wrapped.
    CoutCapture out;
    expectEmpty(line.shiftxy(5, 0));
    expectEmpty(line.shiftxy(0, -1));
    EXPECT_EQ(out.str(), "null array assignment in FCarray::shiftxy(int sx, int sy) \nsx=5 sy=0 FCaxdim=4 FCaydim=1\n"
                         "null array assignment in FCarray::shiftxy(int sx, int sy) \nsx=0 sy=-1 FCaxdim=4 FCaydim=1\n");
}

TEST_F(FCarrayTest, WholeArrayOperationsRefuseAnEmptyArray) {
    // Not const, since chop modifies its array. The same object serves all the cases and must
    // still be empty after the last one.
    FCarray e = emptyArray();
    // Operations that return an array give an empty one, the two that return a number give zero,
    // and chop returns the array it was called on.
    struct Case {
        std::function<void()> call;
        std::string message;
    } const cases[] = {
        {[&] { expectEmpty(e.zeropad()); }, "null array assignment in FCarray::zeropad \n"},
        {[&] { expectEmpty(e.conj()); }, "null array assignment in FCarray::conj \n"},
        {[&] { expectEmpty(e.zerore()); }, "null array assignment in FCarray::zerore() \n"},
        {[&] { expectEmpty(e.zeroim()); }, "null array assignment in FCarray::zeroim() \n"},
        {[&] { expectEmpty(e.shiftxy(0, 0)); }, "null array assignment in FCarray::shiftxy(int sx, int sy)\n"},
        {[&] {
             const FComplex s = e.sum();
             EXPECT_EQ(s.re, 0.0f);
             EXPECT_EQ(s.im, 0.0f);
         },
         "null array assignment in FCarray::sum(FCarray & x)\n"},
        {[&] { EXPECT_EQ(e.maxabs(), 0.0f); }, "null array assignment in  FCarray::maxabs(void)\n"},
        {[&] { EXPECT_EQ(&e.chop(), &e); }, "null array assignment in FCarray:chop(void)\n"},
        {[&] { expectEmpty(e.magnitude()); }, "null array assignment in FCarray::magnitude(void)\n"},
    };
    for (const auto& c : cases) {
        CoutCapture out;
        c.call();
        EXPECT_EQ(out.str(), c.message);
    }
    expectEmpty(e);
}

// ---- transform -----------------------------------------------------------------

// The definition, in double precision: sign -1 forward, +1 inverse (unscaled).
std::vector<std::complex<double>> directDft(const FCarray& a, int sign) {
    // Sums over all elements for each output element, so the cost grows with the square of the
    // element count and only small arrays are practical here.
    const int X = a.xdim(), Y = a.ydim();
    std::vector<std::complex<double>> out(static_cast<std::size_t>(X) * Y);
    for (int u = 0; u < X; ++u)
        for (int v = 0; v < Y; ++v) {
            std::complex<double> acc = 0;
            for (int x = 0; x < X; ++x)
                for (int y = 0; y < Y; ++y) {
                    // The casts come before the divisions, as integer division of x * u by X would
                    // lose the fraction. The sign is the only difference between the two
                    // directions; the division by the element count is left to the caller.
                    const double ph = sign * 2 * std::numbers::pi * (static_cast<double>(x) * u / X + static_cast<double>(y) * v / Y);
                    const FComplex e = a.data()[x * Y + y];
                    acc += std::complex<double>(e.re, e.im) * std::polar(1.0, ph);
                }
            out[static_cast<std::size_t>(u) * Y + v] = acc;
        }
    return out;
}

FCarray pseudoRandom(int x, int y, unsigned seed) {
    FCarray a(x, y, "rnd");
    for (int k = 0; k < x * y; ++k) {
        // Unsigned arithmetic wraps around, so the sequence is well defined and the same seed
        // always gives the same array. The shift drops the low bits, which repeat after few steps
        // in such a generator. The remainder 0..2000 is mapped to -1..1 in steps of 0.001: 0 gives
        // -1, 1000 gives 0 and 2000 gives 1.
        seed = seed * 1103515245u + 12345u;
        const float re = static_cast<float>((seed >> 8) % 2001) / 1000.0f - 1.0f;
        seed = seed * 1103515245u + 12345u;
        const float im = static_cast<float>((seed >> 8) % 2001) / 1000.0f - 1.0f;
        a.data()[k] = FComplex(re, im);
    }
    return a;
}

TEST_F(FCarrayTest, FftMatchesTheDefinition) {
    // Covers a single element, powers of two, mixed factors, primes and arrays that are one line
    // in either direction.
    const int sizes[][2] = {{1, 1}, {2, 2}, {3, 5}, {6, 10}, {8, 8}, {13, 7}, {7, 1}, {1, 12}};
    for (const auto& s : sizes) {
        const FCarray a = pseudoRandom(s[0], s[1], 7u * s[0] + s[1]);
        const double n = static_cast<double>(s[0]) * s[1];
        const FCarray f = a.fwdfft();
        const FCarray i = a.invfft();
        EXPECT_STREQ(f.name(), "rnd");
        EXPECT_STREQ(i.name(), "rnd");
        const auto fw = directDft(a, -1);
        const auto bw = directDft(a, +1);
        // The forward result is an unscaled sum of n terms, so its rounding error may grow with n:
        // for 6 x 10 this allows about 6.1e-4. The inverse is divided by n and keeps a fixed
        // tolerance.
        const double tol = 1e-5 * n + 1e-5;
        for (std::size_t k = 0; k < fw.size(); ++k) {
            EXPECT_NEAR(f.data()[k].re, fw[k].real(), tol) << s[0] << "x" << s[1] << " @" << k;
            EXPECT_NEAR(f.data()[k].im, fw[k].imag(), tol) << s[0] << "x" << s[1] << " @" << k;
            EXPECT_NEAR(i.data()[k].re, bw[k].real() / n, 1e-5) << s[0] << "x" << s[1] << " @" << k;
            EXPECT_NEAR(i.data()[k].im, bw[k].imag() / n, 1e-5) << s[0] << "x" << s[1] << " @" << k;
        }
    }
}

TEST_F(FCarrayTest, FftKnownSpectraAndRoundTrip) {
    FCarray impulse(4, 4);
    // An impulse at y = 1 transforms to exp(-2πi v / 4) whatever u is, so over v the values run 1,
    // -i, -1, i. With the wrong sign in the exponent, v = 1 and v = 3 would change places.
    impulse.setel(0, 1, FComplex(1, 0));
    const FCarray f = impulse.fwdfft();
    const FComplex per_v[] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 4; ++v) {
            EXPECT_NEAR(f.getel(u, v).re, per_v[v].re, 1e-6);
            EXPECT_NEAR(f.getel(u, v).im, per_v[v].im, 1e-6);
        }

    // A constant array has its whole spectrum at (0, 0): 30 elements of (2, -1) add up to (60,
    // -30). The sum of all magnitudes less the one at (0, 0) is what has leaked to other places,
    // and it must be about zero.
    const FCarray c(5, 6, FComplex(2, -1));
    const FCarray cf = c.fwdfft();
    EXPECT_NEAR(cf.getel(0, 0).re, 60, 1e-4);
    EXPECT_NEAR(cf.getel(0, 0).im, -30, 1e-4);
    EXPECT_NEAR(cf.magnitude().sum().re - abs(cf.getel(0, 0)), 0, 1e-3);
    expectBlock(cf.invfft(), std::vector<FComplex>(30, FComplex(2, -1)), 1e-5f);

    const FCarray big = pseudoRandom(256, 256, 3);
    const FCarray back = big.fwdfft().invfft();
    float worst = 0;
    // Keeps only the largest deviation, so a failure gives one message and not one for each of the
    // 65536 elements.
    for (int k = 0; k < 256 * 256; ++k)
        worst = std::max(worst, abs(back.data()[k] - big.data()[k]));
    EXPECT_LT(worst, 1e-5f);
}

// The inverse is the unscaled engine result divided by the element count, to
// the bit, as dividing the array by that float gives it.
TEST_F(FCarrayTest, InverseIsTheEngineResultDividedByTheCount) {
    const FCarray a = pseudoRandom(6, 10, 11);
    const Farray re = a.getre();
    const Farray im = a.getim();
    // The engine takes the fastest-running dimension first, and in the block that is y, so a 6 x
    // 10 array is passed as {10, 6}. dir is 0 for the inverse direction and 1 for the forward one.
    const int dims[2] = {10, 6}, ndims = 2, dir = 0, form = 1;
    std::vector<float> wre(10), wim(10);
    // fourt works in place: re and im are the input before this call and the unscaled result after
    // it.
    fourt(re.data(), im.data(), dims, &ndims, &dir, &form, wre.data(), wim.data());
    FCarray unscaled(6, 10, "rnd");
    unscaled.loadre(re);
    unscaled.loadim(im);
    // 60 is the element count, 6 * 10. It has to be a division: multiplying by 1 / 60, which is
    // not exact in float, could round differently in the last bit.
    const FCarray want = unscaled / 60.0f;
    const FCarray got = a.invfft();
    for (int k = 0; k < 60; ++k) {
        EXPECT_EQ(got.data()[k].re, want.data()[k].re) << k;
        EXPECT_EQ(got.data()[k].im, want.data()[k].im) << k;
    }
}

// Both directions give the engine's own result on split planes to the bit,
// on shapes with partial blocks, odd and prime extents and single lines.
// Small planes, and every plane on one worker, get their result built after
// the transform; larger ones (1025 x 1024 on) on several workers from the
// engine's hand-over (threads_test compares the two). From 2048 x 1024 on
// the hand-over writes past the caches, from 2048 x 2048 on the planes
// between the two dimensions too, where their lines are whole cache lines
// (not those of 2047 x 2049, whose last block is a single line).
TEST_F(FCarrayTest, TransformsAreTheEngineResultsToTheBit) {
    struct Extent {
        int x, y;
    } const shapes[] = {{2, 2}, {6, 10}, {3, 1000}, {131, 67}, {97, 97}, {300, 12}, {257, 256},
                        {1, 17}, {17, 1}, {64, 1021}, {1021, 33}, {1025, 1024}, {2048, 2048}, {2047, 2049},
                        // long lines, done as planes: square and unequal splits
                        {1, 1 << 16}, {3 << 14, 1}, {1, 20000}};
    for (const Extent& e : shapes) {
        SCOPED_TRACE(std::to_string(e.x) + "x" + std::to_string(e.y));
        const FCarray a = pseudoRandom(e.x, e.y, static_cast<unsigned>(e.x * 7 + e.y));
        const std::size_t n = static_cast<std::size_t>(e.x) * e.y;
        // The largest count here is 2048 * 2048 = 4194304, well below the 16777216 up to which
        // float holds every integer, so the divisor is exact.
        const float count = static_cast<float>(n);
        for (int dir : {1, 0}) {
            SCOPED_TRACE(dir);
            // Filled anew for each direction, because the engine overwrites both planes with its
            // result.
            std::vector<float> re(n), im(n);
            for (std::size_t k = 0; k < n; ++k) {
                re[k] = a.data()[k].re;
                im[k] = a.data()[k].im;
            }
            const int dims[2] = {e.y, e.x}, ndims = 2, form = 1;
            fourt(re.data(), im.data(), dims, &ndims, &dir, &form, nullptr, nullptr);
            const FCarray got = dir ? a.fwdfft() : a.invfft();
            ASSERT_EQ(got.xdim(), e.x);
            ASSERT_EQ(got.ydim(), e.y);
            // Mismatches are counted and checked once, as a check for each element would print up
            // to millions of messages. A NaN on either side also counts, since it differs from
            // everything.
            std::size_t wrong = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const float wr = dir ? re[k] : re[k] / count, wi = dir ? im[k] : im[k] / count;
                wrong += got.data()[k].re != wr || got.data()[k].im != wi;
            }
            EXPECT_EQ(wrong, 0u);
            EXPECT_STREQ(got.name(), "rnd");
            // The unscaled split planes that the container's commands take.
            std::vector<float> sre(n), sim(n);
            // fftsplit leaves out the division in both directions, so its planes are compared with
            // the engine's values directly, also for the inverse.
            a.fftsplit(dir, sre.data(), sim.data());
            EXPECT_TRUE(sre == re && sim == im);
        }
    }
}

TEST_F(FCarrayTest, FftRefusesAnEmptyArray) {
    const FCarray e = emptyArray();
    CoutCapture out;
    // Both directions report under the same name, FCarray::fft(), so the text does not tell which
    // of them was called.
    expectEmpty(e.fwdfft());
    expectEmpty(e.invfft());
    EXPECT_EQ(out.str(), "bad array FCarray::fft()FCaxdim0 y 0\nbad array FCarray::fft()FCaxdim0 y 0\n");
}

}  // namespace
