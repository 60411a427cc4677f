// The image container: construction of its three planes, copies, element
// writes and names.
#include "vbfns1.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Every element of all three planes equals what f(x, y) gives for the byte.
template <class F>
void expectPlanes(const VBfns& v, int w, int h, F byteAt) {
    // Extents are checked first with fatal assertions, so a wrong size leaves this helper before
    // the loops index past a plane. A fatal failure ends the helper alone; the calling test
    // carries on.
    ASSERT_EQ(v.getvbx(), w);
    ASSERT_EQ(v.getvby(), h);
    ASSERT_EQ(v.byteplane().xdim(), w);
    ASSERT_EQ(v.byteplane().ydim(), h);
    ASSERT_EQ(v.realplane().xdim(), w);
    ASSERT_EQ(v.realplane().ydim(), h);
    ASSERT_EQ(v.complexplane().xdim(), w);
    ASSERT_EQ(v.complexplane().ydim(), h);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            // Callers' lambdas may return int; the value is narrowed to a byte before the float
            // planes are compared with it.
            const unsigned char b = byteAt(x, y);
            EXPECT_EQ(v.getbyte(x, y), b) << x << "," << y;
            EXPECT_EQ(v.getreal(x, y), static_cast<float>(b)) << x << "," << y;
            EXPECT_EQ(v.getcomplex(x, y).re, static_cast<float>(b)) << x << "," << y;
            EXPECT_EQ(v.getcomplex(x, y).im, 0.0f) << x << "," << y;
        }
}

// Values start at 1, so an element left at zero stands out, and they are distinct as long as the
// height is at most 10. Larger sizes must keep 10 * x + y + 1 within 255 for callers that compare
// float planes without wrapping.
Image rampImage(int w, int h) {
    Image im(w, h);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            im.setel(x, y, static_cast<unsigned char>(10 * x + y + 1));
    return im;
}

}  // namespace

TEST(VBfns, DefaultIsTwoByTwoZerosWithItsName) {
    VBfns v;
    expectPlanes(v, 2, 2, [](int, int) { return 0; });
    EXPECT_EQ(v.getfreq(), 0);
    EXPECT_STREQ(v.getname(), "VBfns()-unnamed");
    EXPECT_STREQ(v.GetRuntimeClass()->m_lpszClassName, "VBfns");
    EXPECT_TRUE(v.IsKindOf(RUNTIME_CLASS(CObject)));
}

// The write goes to the last valid element, (2, 4) of 3 x 5, and the three-argument setel must put
// 200 into the byte, real and complex planes alike.
TEST(VBfns, SizedContainerWritesOneElementInAllPlanes) {
    BoxRecorder boxes;
    VBfns v(3, 5);
    EXPECT_STREQ(v.getname(), "VBfns(x,y)-unnamed");
    v.setel(2, 4, static_cast<unsigned char>(200));
    expectPlanes(v, 3, 5, [](int x, int y) { return x == 2 && y == 4 ? 200 : 0; });
    EXPECT_EQ(boxes.count(), 0u);
}

TEST(VBfns, SetelChecksAgainstWidthAndHeightSeparately) {
    struct Case {
        int x, y;
        bool accepted;
    };
    // Width 3 and height 5 differ so that mixed-up limits show: (0, 4) would be refused if y were
    // held against the width, and (3, 0) would pass if x were held against the height.
    const Case cases[] = {{0, 4, true}, {2, 0, true}, {3, 0, false}, {0, 5, false},
                          {-1, 0, false}, {0, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Form 0 is the three-argument setel and form 1 the six-argument one. A fresh container
        // per form keeps the first write from hiding a missing second one.
        for (int form = 0; form < 2; ++form) {
            VBfns v(3, 5);
            BoxRecorder boxes;
            CoutCapture out;
            if (form == 0)
                v.setel(c.x, c.y, static_cast<unsigned char>(9));
            else
                v.setel(c.x, c.y, static_cast<char>(9), 9.0f, 9.0f, 0.0f);
            // The six-argument call passes 9 for byte, real and real part with a zero imaginary
            // part, so one expectation serves both forms.
            if (c.accepted) {
                EXPECT_EQ(boxes.count(), 0u);
                expectPlanes(v, 3, 5, [&](int x, int y) { return x == c.x && y == c.y ? 9 : 0; });
            } else {
                // A refused write raises exactly one box and leaves all three planes at zero. The
                // count is fatal because the next line indexes the first text.
                ASSERT_EQ(boxes.count(), 1u);
                EXPECT_EQ(boxes.texts()[0],
                          form == 0 ? "VBfns::setel(int x, int y, unsigned char c) bad index"
                                    : "VBfns::setel(int x, int y,char c, float f,r,i ) bad index");
                expectPlanes(v, 3, 5, [](int, int) { return 0; });
            }
        }
    }
}

TEST(VBfns, FullSetelWritesIndependentPlaneValues) {
    VBfns v(2, 3);
    // Where char is signed, 200 is held as -56; reading the plane as unsigned char must still give
    // 200. The float arguments are unrelated to the byte, so no plane may be derived from another
    // here.
    v.setel(1, 2, static_cast<char>(200), -1.5f, 3.0f, -4.0f);
    EXPECT_EQ(v.getbyte(1, 2), 200);
    EXPECT_EQ(v.getreal(1, 2), -1.5f);
    EXPECT_EQ(v.getcomplex(1, 2).re, 3.0f);
    EXPECT_EQ(v.getcomplex(1, 2).im, -4.0f);
    EXPECT_EQ(v.getbyte(0, 2), 0);
}

TEST(VBfns, BadSizeIsReportedAndLeavesAnEmptyContainer) {
    for (auto [x, y] : {std::pair{0, 5}, std::pair{4, -2}, std::pair{-1, -1}}) {
        BoxRecorder boxes;
        CoutCapture out;
        {
            VBfns v(x, y);
            // Further boxes are allowed after the first; the first must name the requested
            // extents.
            ASSERT_GE(boxes.count(), 1u);
            EXPECT_EQ(boxes.texts()[0], "VBfns::VBfns(int x, int y) bad size x=" + std::to_string(x) +
                                            " y=" + std::to_string(y));
            // Both extents drop to zero even if one of them was valid, as with 0 x 5, so they
            // agree with planes that have no storage.
            EXPECT_EQ(v.getvbx(), 0);
            EXPECT_EQ(v.getvby(), 0);
            EXPECT_FALSE(v.byteplane().hasStorage());
            EXPECT_FALSE(v.realplane().hasStorage());
            EXPECT_FALSE(v.complexplane().hasStorage());
            EXPECT_STREQ(v.getname(), "VBfns(x,y)-unnamed");

            // Copying and assigning it, either way round, keep planes and extents in step.
            VBfns copy(v);
            EXPECT_EQ(copy.getvbx(), 0);
            EXPECT_FALSE(copy.byteplane().hasStorage());
            VBfns target(4, 4);
            // Assigning an empty container must release the 4 x 4 planes as well as reset the
            // extents.
            target = v;
            EXPECT_EQ(target.getvbx(), 0);
            EXPECT_FALSE(target.byteplane().hasStorage());
            EXPECT_FALSE(target.complexplane().hasStorage());
            // An emptied container stays usable: a later assignment allocates its planes again.
            target = VBfns(rampImage(3, 2));
            expectPlanes(target, 3, 2, [](int x, int y) { return 10 * x + y + 1; });
        }
    }
}

TEST(VBfns, FromImageCarriesTheBytesInEveryPlane) {
    const Image im = rampImage(4, 2);
    VBfns v(im);
    expectPlanes(v, 4, 2, [](int x, int y) { return 10 * x + y + 1; });
    EXPECT_STREQ(v.getname(), "VBfns(Image)-unnamed");
    EXPECT_EQ(v.getfreq(), 0);
}

// The byte is magnitude * 255 / largest magnitude + 0.5, cut to an integer. With a maximum of 4,
// the value 1 gives 64.25, so 64; -2 gives 128; 4 gives 255.5, so 255. The sign is lost in the
// byte but kept in the real and complex planes.
TEST(VBfns, FromFarrayScalesMagnitudesLinearlyIntoTheBytes) {
    Farray a(2, 2);
    a.setel(0, 0, 1.0f);
    a.setel(0, 1, -2.0f);
    a.setel(1, 0, 4.0f);
    VBfns v(a);
    EXPECT_EQ(v.getbyte(0, 0), 64);
    EXPECT_EQ(v.getbyte(0, 1), 128);
    EXPECT_EQ(v.getbyte(1, 0), 255);
    EXPECT_EQ(v.getbyte(1, 1), 0);
    EXPECT_EQ(v.getreal(0, 1), -2.0f);
    EXPECT_EQ(v.getcomplex(0, 1).re, -2.0f);
    EXPECT_EQ(v.getcomplex(0, 1).im, 0.0f);
    EXPECT_STREQ(v.getname(), "VBfns(Farray)-unnamed");
}

// Bytes are scaled from the complex magnitude, while the real plane takes the real part: (3, 4) is
// the largest magnitude and gives 255, yet its real value stays 3.
TEST(VBfns, FromFCarrayKeepsItAndTakesRealParts) {
    FCarray a(3, 1);
    a.setel(0, 0, 3.0f, 4.0f);   // magnitude 5
    a.setel(2, 0, -1.0f, 0.0f);  // magnitude 1
    VBfns v(a);
    EXPECT_EQ(v.getvbx(), 3);
    EXPECT_EQ(v.getvby(), 1);
    EXPECT_EQ(v.getbyte(0, 0), 255);
    EXPECT_EQ(v.getbyte(1, 0), 0);
    EXPECT_EQ(v.getbyte(2, 0), 51);  // 1 * 255 / 5 + 0.5
    EXPECT_EQ(v.getreal(0, 0), 3.0f);
    EXPECT_EQ(v.getreal(2, 0), -1.0f);
    EXPECT_EQ(v.getcomplex(0, 0).im, 4.0f);
    EXPECT_STREQ(v.getname(), "VBfns-unnamed");
}

TEST(VBfns, SourcesWithoutSizeAreReported) {
    BoxRecorder boxes;
    CoutCapture out;
    const Farray fa(0, 3);
    const FCarray fc(0, 3);
    const Image im(0, 3);
    // Building the zero-sized sources can raise reports of its own, so both recorders are emptied
    // before the containers are made.
    boxes.clear();
    out.clear();
    {
        VBfns a(fa);
        VBfns b(fc);
        VBfns c(im);
        for (const VBfns* v : {&a, &b, &c}) {
            EXPECT_EQ(v->getvbx(), 0);
            EXPECT_FALSE(v->byteplane().hasStorage());
        }
    }
    // The Farray container is built first, so its message must lead. The other two are searched
    // for, since further boxes may lie between them.
    ASSERT_GE(boxes.count(), 3u);
    EXPECT_EQ(boxes.texts()[0], "VBfns::VBfns(Farray& a)  0 dimension");
    EXPECT_NE(std::find(boxes.texts().begin(), boxes.texts().end(),
                        "VBfns::VBfns(FCarray& a)  0 dimension"),
              boxes.texts().end());
    EXPECT_NE(std::find(boxes.texts().begin(), boxes.texts().end(),
                        "VBfns::VBfns(Image& a)  0 dimension"),
              boxes.texts().end());
    // The sources were requested as 0 x 3, but the printed extents are zero in both directions.
    EXPECT_NE(out.str().find(" xdim=0 ydim=0"), std::string::npos) << out.str();
}

TEST(VBfns, CopiesAndAssignmentsAreDeepAndKeepTheSpectrumFlag) {
    // The forward transform sets the frequency flag to 1, where the container built from an image
    // has 0. That makes a copy which drops the flag visible.
    VBfns spectrum = VBfns(rampImage(4, 4)).fft();
    ASSERT_EQ(spectrum.getfreq(), 1);
    spectrum.setname("spectrum");

    VBfns copy(spectrum);
    // Starting at 7 x 3 makes the assignment replace existing planes of another shape.
    VBfns assigned(7, 3);
    assigned = spectrum;
    for (VBfns* v : {&copy, &assigned}) {
        EXPECT_EQ(v->getfreq(), 1);
        EXPECT_STREQ(v->getname(), "spectrum");
        // Compares addresses, not text: each container needs its own name buffer, or renaming one
        // would change or free the other's.
        EXPECT_NE(v->getname(), spectrum.getname());
        EXPECT_EQ(v->getvbx(), 4);
        EXPECT_EQ(v->getvby(), 4);
        EXPECT_EQ(v->getreal(1, 2), spectrum.getreal(1, 2));
        EXPECT_EQ(v->getcomplex(1, 2).im, spectrum.getcomplex(1, 2).im);
        EXPECT_EQ(v->getbyte(1, 2), spectrum.getbyte(1, 2));
    }
    // Changing the copy's elements and name must reach neither the source nor the assigned
    // container.
    copy.setel(0, 0, static_cast<char>(1), 2.0f, 3.0f, 4.0f);
    copy.setname("changed");
    EXPECT_NE(spectrum.getreal(0, 0), 2.0f);
    EXPECT_STREQ(spectrum.getname(), "spectrum");
    EXPECT_STREQ(assigned.getname(), "spectrum");
}

// A container made inside a function comes out without a copy of its planes;
// one without extent is still copied with the copy's messages.
TEST(VBfns, MoveTakesThePlanesOverOrCopiesAnEmptyOne) {
    VBfns source(rampImage(4, 3));
    source.setname("moved");
    source.setpixelsize(quvo::PixelSize{0.5, 0.5, quvo::LengthUnit::nm});
    // The plane addresses are noted before the move; finding them again in the new container
    // proves the buffers were handed over, not copied.
    const float* real = source.realplane().data();
    const FComplex* complex = source.complexplane().data();
    VBfns taken(std::move(source));
    EXPECT_EQ(taken.realplane().data(), real);
    EXPECT_EQ(taken.complexplane().data(), complex);
    EXPECT_STREQ(taken.getname(), "moved");
    EXPECT_EQ(taken.getpixelsize().unit, quvo::LengthUnit::nm);
    expectPlanes(taken, 4, 3, [](int x, int y) { return 10 * x + y + 1; });
    // What is left behind is a default container, whole and quiet.
    expectPlanes(source, 2, 2, [](int, int) { return 0; });
    EXPECT_FALSE(source.getpixelsize().known());

    BoxRecorder boxes;
    CoutCapture out;
    // Moving from a container without extent follows the copy path, so the messages of a real copy
    // are recorded first as the reference. The recorders are cleared before each step, and copying
    // leaves the source empty for the move that follows.
    VBfns empty{Image(0, 3)};
    boxes.clear();
    out.clear();
    VBfns copied(empty);
    const std::vector<std::string> copyBoxes = boxes.texts();
    const std::string copyOut = out.str();
    boxes.clear();
    out.clear();
    VBfns moved(std::move(empty));
    EXPECT_EQ(boxes.texts(), copyBoxes);
    EXPECT_EQ(out.str(), copyOut);
    // Guards the comparison above, which would also hold if neither operation reported anything.
    EXPECT_FALSE(copyBoxes.empty());
    EXPECT_EQ(moved.getvbx(), 0);
}

// The planes grow from the default 2 x 2 to 5 x 3 and then shrink to 1 x 1, so old extents or
// leftover ramp values would show.
TEST(VBfns, AssignmentResizesEveryPlane) {
    VBfns small;
    small = VBfns(rampImage(5, 3));
    expectPlanes(small, 5, 3, [](int x, int y) { return 10 * x + y + 1; });
    small = VBfns(1, 1);
    expectPlanes(small, 1, 1, [](int, int) { return 0; });
}

TEST(VBfns, SelfAssignmentChangesNothing) {
    VBfns v(rampImage(3, 2));
    v.setname("me");
    const char* name = v.getname();
    // Going through a reference hands the assignment operator its own object. Releasing the planes
    // or name before copying would destroy the data being copied.
    VBfns& same = v;
    v = same;
    // This compares pointers, so the name buffer must be the very same one, not an equal
    // replacement.
    EXPECT_EQ(v.getname(), name);
    EXPECT_STREQ(v.getname(), "me");
    expectPlanes(v, 3, 2, [](int x, int y) { return 10 * x + y + 1; });
}

TEST(VBfns, SetnameReplacesTheName) {
    VBfns v;
    // A 700-character name rules out a small fixed buffer, and the one-letter name after it must
    // leave no tail of the longer one.
    const std::string longName(700, 'n');
    v.setname(longName.c_str());
    EXPECT_EQ(v.getname(), longName);
    v.setname("b");
    EXPECT_STREQ(v.getname(), "b");
}

TEST(VBfns, GetfarrayIsACopyOfTheRealPlane) {
    VBfns v(2, 2);
    // The byte is 0 and the real value 7.5, so the returned array can get 7.5 from the real plane
    // but not from the bytes. Writing to that array afterwards must not reach the container.
    v.setel(1, 1, static_cast<char>(0), 7.5f, 0.0f, 0.0f);
    Farray f = v.getfarray();
    EXPECT_EQ(f.getel(1, 1), 7.5f);
    f.setel(1, 1, 1.0f);
    EXPECT_EQ(v.getreal(1, 1), 7.5f);
}
