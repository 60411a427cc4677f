#include "farray.h"
#include "image.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kDtorBox = "Farray::~Farray() Nullpointer";

Farray make(int x, int y, const std::vector<float>& v, const char* name = "a") {
    return Farray(x, y, v.data(), name);
}

std::vector<float> values(const Farray& f) {
    if (f.data() == nullptr)
        return {};
    return std::vector<float>(f.data(), f.data() + f.xdim() * f.ydim());
}

std::string dec(const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); }

std::string hex(const void* p) {
    std::ostringstream os;
    os << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(p);
    return os.str();
}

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
    z.setel(2, 1, 7.5f);
    EXPECT_EQ(z.data()[5], 7.5f);
    EXPECT_STREQ(z.name(), "Farray-unnamed");

    const float a[] = {1, 2, 3, 4, 5, 6};
    char name[] = "source";
    const Farray f(2, 3, a, name);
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
    EXPECT_NE(b.name(), a.name());
    b.setel(0, 0, 9);
    EXPECT_EQ(a.getel(0, 0), 1.0f);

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
    const int bad[][2] = {{0, 4}, {3, 0}, {-1, 0}, {0, -1}};
    for (const auto& xy : bad) {
        CoutCapture out;
        const std::string where = std::to_string(xy[0]) + "," + std::to_string(xy[1]);
        EXPECT_EQ(f.getel(xy[0], xy[1]), 0.0f);
        EXPECT_EQ(out.str(), "access element " + where + " out of range in Farray::getel f34\n");
        out.clear();
        f.setel(xy[0], xy[1], 99.0f);
        EXPECT_EQ(out.str(), "access element " + where + " out of range in Farray::setel f34\n");
    }
    EXPECT_EQ(values(f), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(FarrayTest, RowsAndColumns) {
    const Farray f = make(3, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "f34");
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
    for (Farray* target : {&same, &larger, &none}) {
        *target = b;
        EXPECT_EQ(target->xdim(), 2);
        EXPECT_EQ(target->ydim(), 2);
        EXPECT_EQ(values(*target), values(b));
        EXPECT_STREQ(target->name(), "b");
        EXPECT_NE(target->data(), b.data());
    }
    Farray& self = same;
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
    Farray& r = (t = e);
    EXPECT_EQ(&r, &t);
    EXPECT_EQ(out.str(), "null array assignment in Farray::operator= \n f.Faxdim=0 f.Faydim=0 f.Farr=" +
                             hex(nullptr) + "\n");
    EXPECT_EQ(values(t), (std::vector<float>{5, 6}));
    EXPECT_STREQ(t.name(), "t");
}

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
    const Farray row = make(1, 5, {1.5f, 2, 3, 4, 5}, "r");
    {
        CoutCapture out;
        row.dump2x2();
        EXPECT_EQ(out.str(), "first 2 x2 elements of 1 by 5 Farray r\nx,y=0,0  -> 1.5 2 \n");
    }
    std::vector<float> v(400);
    for (int i = 0; i < 400; ++i)
        v[i] = static_cast<float>(i);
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

}  // namespace
