// Processing operations of the image container: spectrum and inverse,
// signed display, coherence measures, smoothing, test pattern and zoom.

#include "test_support.h"
#include "vbfns1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// A container whose real plane (and the real parts of its complex plane)
// hold f(x, y).
VBfns containerOf(int xdim, int ydim, const std::function<float(int, int)>& f) {
    // Values are laid out with y running fastest, so element (x, y) sits at x * ydim + y. The cast
    // to size_t makes the product unsigned and wide before it is used as a size or index.
    std::vector<float> v(static_cast<std::size_t>(xdim) * ydim);
    // f is called in this fixed order, x outside and y inside, which matters when it draws from a
    // generator: the same seed then gives the same image.
    for (int x = 0; x < xdim; ++x)
        for (int y = 0; y < ydim; ++y)
            v[static_cast<std::size_t>(x) * ydim + y] = f(x, y);
    Farray a(xdim, ydim, v.data(), "values");
    return VBfns(a);
}

// The tests that use this compare results with a recipe run on the same data, or check signs and
// zeros, so none depends on the exact numbers drawn.
VBfns randomContainer(int xdim, int ydim, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(0.0f, 255.0f);
    return containerOf(xdim, ydim, [&](int, int) { return dist(gen); });
}

// Compares the representation instead of the value: +0 and -0 count as different, and a NaN equals
// a NaN with the same bits. Use it where two computations must take exactly the same steps, not
// where rounding may differ.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A failed ASSERT leaves only this helper, not the test that called it, and it needs the void
// return type. The size checks come first so that the loops never index got beyond its own extent.
void expectSameReal(const Farray& got, const Farray& want) {
    ASSERT_EQ(got.xdim(), want.xdim());
    ASSERT_EQ(got.ydim(), want.ydim());
    for (int x = 0; x < want.xdim(); ++x)
        for (int y = 0; y < want.ydim(); ++y)
            ASSERT_TRUE(sameBits(got.getel(x, y), want.getel(x, y)))
                << "at (" << x << ", " << y << "): " << got.getel(x, y) << " vs " << want.getel(x, y);
}

void expectSameBytes(const Image& got, const Image& want) {
    ASSERT_EQ(got.xdim(), want.xdim());
    ASSERT_EQ(got.ydim(), want.ydim());
    for (int x = 0; x < want.xdim(); ++x)
        for (int y = 0; y < want.ydim(); ++y)
            ASSERT_EQ(got.getel(x, y), want.getel(x, y)) << "at (" << x << ", " << y << ")";
}

// Both parts are compared bit by bit, so a recipe must do the same arithmetic in the same order as
// the method it is checked against.
void expectSameComplex(const FCarray& got, const FCarray& want) {
    ASSERT_EQ(got.xdim(), want.xdim());
    ASSERT_EQ(got.ydim(), want.ydim());
    for (int x = 0; x < want.xdim(); ++x)
        for (int y = 0; y < want.ydim(); ++y) {
            ASSERT_TRUE(sameBits(got.getel(x, y).re, want.getel(x, y).re)) << "re at (" << x << ", " << y << ")";
            ASSERT_TRUE(sameBits(got.getel(x, y).im, want.getel(x, y).im)) << "im at (" << x << ", " << y << ")";
        }
}

// Lists the bytes with x outside and y inside. For an n x 1 image this is simply the order of x,
// which lets a case table spell out the expected bytes.
std::vector<int> bytesOf(const VBfns& c) {
    std::vector<int> out;
    for (int x = 0; x < c.getvbx(); ++x)
        for (int y = 0; y < c.getvby(); ++y)
            out.push_back(c.getbyte(x, y));
    return out;
}

}  // namespace

// ---- refusals ---------------------------------------------------------------

TEST(Processing, ContainerWithoutExtentIsRefusedWithItsMessages) {
    BoxRecorder boxes;  // outlives the empty container, whose planes report on destruction
    CoutCapture out;
    VBfns empty(0, 0);
    // Pairs each operation with the exact box texts and console text it must give on the empty
    // container. The operations share one signature, so a member pointer is enough to run them in
    // one loop.
    struct Case {
        VBfns (VBfns::*op)() const;
        std::vector<std::string> boxes;
        std::string out;
    };
    const std::string copyLine = "null array assignment in VBfns::VBfns(VBfns& im) \n";
    // ifft is expected to report under the name of fft, so both rows share these two texts. The
    // order of the texts matters because whole vectors are compared.
    const std::vector<std::string> transformBoxes{"VBfns::fft() 0 dimension", "VBfns::fft() dropthrough error"};
    const Case cases[] = {
        {&VBfns::fft, transformBoxes, copyLine},          {&VBfns::ifft, transformBoxes, copyLine},
        {&VBfns::rice1, {"VBfns::rice1() "}, ""},         {&VBfns::rice2, {"VBfns::rice2() "}, ""},
        {&VBfns::rice3, {"VBfns::rice3() "}, ""},         {&VBfns::rice4, {"VBfns::rice4() "}, ""},
        {&VBfns::rice5, {"VBfns::rice5() "}, ""},         {&VBfns::rice6, {"VBfns::rice6() "}, ""},
        {&VBfns::smooth3x3, {"VBfns::smooth3x3() "}, ""},
    };
    for (const Case& c : cases) {
        // Clearing here drops the messages from building the empty container and from the previous
        // round, so each row sees the output of its own call alone. The texts are compared before
        // r is destroyed.
        boxes.clear();
        out.clear();
        const VBfns r = (empty.*c.op)();
        EXPECT_EQ(boxes.texts(), c.boxes);
        EXPECT_EQ(out.str(), c.out);
        // What comes back is a plain default container that draws and copies quietly.
        EXPECT_EQ(r.getvbx(), 2);
        EXPECT_EQ(r.getvby(), 2);
    }
    boxes.clear();
    out.clear();
    // This operation changes the container in place and returns no new one, so it cannot join the
    // table. The container must keep its zero extent afterwards.
    empty.imgnegative();
    EXPECT_EQ(boxes.texts(),
              (std::vector<std::string>{"VBfns::imgnegative() 0 dimension", "VBfns::imgnegative() dropthrough error"}));
    EXPECT_EQ(out.str(), copyLine);
    EXPECT_EQ(empty.getvbx(), 0);
}

// ---- signed display ---------------------------------------------------------

TEST(Imgnegative, MapsZeroTo128AndIgnoresNegligibleNegatives) {
    struct Case {
        std::vector<float> values;
        std::vector<int> bytes;
    };
    // With a negative value that counts, the byte is 128 plus 127 * v / s, where s is the largest
    // magnitude and the product is cut towards zero before the addition. For -0.01 with s = 1 the
    // product -1.27 becomes -1 and gives 127; for -1 with s = 4 the product -31.75 becomes -31 and
    // gives 97. Adding first and cutting afterwards would give 126 and 96.
    const Case cases[] = {
        {{-1.0f, 0.0f, 1.0f}, {1, 128, 255}},
        {{-2.0f, 1.0f}, {1, 191}},             // 0.5 * 127 = 63.5 is cut to 63
        {{-0.001f, 0.0f, 1.0f}, {0, 0, 255}},  // ratio 1000 > 255: linear mapping of magnitudes
        {{-0.01f, 0.0f, 1.0f}, {127, 128, 255}},
        {{3.0f, 1.0f}, {255, 85}},             // nothing negative: linear mapping
        {{-4.0f, -1.0f}, {1, 97}},             // only negatives: s is the largest magnitude
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.values.size());
        VBfns img = containerOf(n, 1, [&](int x, int) { return c.values[static_cast<std::size_t>(x)]; });
        // The copy must be taken before the call, because imgnegative works in place. It may
        // rewrite the byte plane but must leave the signed real values bit for bit as they were.
        const Farray before = img.getfarray();
        img.imgnegative();
        EXPECT_EQ(bytesOf(img), c.bytes) << "first value " << c.values[0];
        expectSameReal(img.realplane(), before);
    }
}

// ---- spectrum ---------------------------------------------------------------

TEST(Fft, CentresMagnitudeAndLeavesComplexPlaneUnshifted) {
    BoxRecorder boxes;  // the constant image's spectrum maps from an all-zero array
    CoutCapture out;
    // The sum of the image is 8 * 4 * 2 = 64 and is the only nonzero term of the spectrum. It
    // shows at (4, 2) in the centred real plane but at (0, 0) in the complex plane, which is not
    // shifted.
    VBfns flat = containerOf(8, 4, [](int, int) { return 2.0f; });
    flat.setname("flat");
    const VBfns s = flat.fft();
    EXPECT_EQ(s.getfreq(), 1);
    EXPECT_STREQ(s.getname(), "flat");
    EXPECT_EQ(s.getvbx(), 8);
    EXPECT_EQ(s.getvby(), 4);
    EXPECT_EQ(s.getreal(4, 2), 64.0f);
    EXPECT_EQ(s.getcomplex(0, 0).re, 64.0f);
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 4; ++y) {
            // This includes the centre, although its real value is 64: the centre is left out of
            // the display mapping, so nothing but zeros remains to be scaled.
            EXPECT_EQ(s.getbyte(x, y), 0);
            if (x != 4 || y != 2) {
                EXPECT_EQ(s.getreal(x, y), 0.0f);
            }
        }
    }
    // Exactly one box is expected, from the logarithmic mapping of an array whose maximum is zero.
    // A second one would mean that another step also complains about this ordinary input.
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_NE(boxes.texts()[0].find("zero maximum in Farray::tenlogmagimage"), std::string::npos);
    EXPECT_EQ(flat.getfreq(), 0);  // the source is not touched
    EXPECT_EQ(flat.getreal(4, 2), 2.0f);
}

TEST(Fft, EqualsThePlaneByPlaneRecipe) {
    // Odd and even sizes: the centre element lies at (X/2, Y/2).
    for (auto [X, Y] : {std::pair{4, 6}, {5, 5}, {7, 3}, {1, 8}, {16, 16}}) {
        // The seed is built from the size, for example 406 for 4 x 6, so each size has its own
        // repeatable data.
        const VBfns src = randomContainer(X, Y, static_cast<unsigned>(X * 100 + Y));
        const VBfns got = src.fft();
        const FCarray spectrum = src.complexplane().fwdfft();
        // The shift comes before the magnitude and affects only this copy; spectrum itself stays
        // unshifted for the comparison with the complex plane.
        const Farray centred = spectrum.shiftxy(X / 2, Y / 2).magnitude().getre();
        // The centre is zeroed in a second copy because only the bytes leave it out. The real
        // plane must still hold the true value there, so centred is kept as it is.
        Farray shown(centred);
        shown.setel(X / 2, Y / 2, 0.0f);
        SCOPED_TRACE(testing::Message() << X << " x " << Y);
        expectSameComplex(got.complexplane(), spectrum);
        expectSameReal(got.realplane(), centred);
        expectSameBytes(got.byteplane(), shown.tenlogmagimage());
        EXPECT_EQ(got.getfreq(), 1);
    }
}

TEST(Fft, TestPatternSpectrumHasItsSumAtTheCentre) {
    const VBfns pattern = makeTestPattern();
    // Adding up in double keeps the reference free of the rounding that 65536 float additions
    // could collect, so the relative tolerance of 1e-6 is left to the transform.
    double sum = 0;
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
            sum += pattern.getreal(x, y);
    const VBfns s = pattern.fft();
    EXPECT_NEAR(s.getreal(128, 128), sum, sum * 1e-6);
    EXPECT_EQ(s.getbyte(128, 128), 0);
    // The pattern is symmetric about (128, 128), so the magnitude is too.
    EXPECT_NEAR(s.getreal(129, 128), s.getreal(127, 128), 1e-2 * s.getreal(129, 128));
}

// The second transform has to start from the complex plane of the first result. Starting from its
// real plane would feed in centred magnitudes, which have lost their phase.
TEST(Fft, TwiceTransformsTheUnshiftedSpectrum) {
    const VBfns src = randomContainer(6, 4, 7);
    const VBfns once = src.fft();
    const VBfns twice = once.fft();
    expectSameComplex(twice.complexplane(), once.complexplane().fwdfft());
}

TEST(Ifft, EqualsThePlaneByPlaneRecipe) {
    for (auto [X, Y] : {std::pair{4, 6}, {5, 5}, {3, 1}}) {
        // A spectrum-like complex plane with imaginary parts, so that the
        // inverse has negative real values.
        std::mt19937 gen(static_cast<unsigned>(X + Y));
        std::uniform_real_distribution<float> dist(-10.0f, 10.0f);
        FCarray plane(X, Y);
        // C++ does not fix which of the two draws is made first, so real and imaginary values may
        // swap between compilers. That is harmless here, since src and the expected inverse both
        // come from this one plane.
        for (int x = 0; x < X; ++x)
            for (int y = 0; y < Y; ++y)
                plane.setel(x, y, dist(gen), dist(gen));
        VBfns src(plane);
        const VBfns got = src.ifft();

        // The recipe is the inverse transform followed by the signed display mapping in place. The
        // real plane keeps the signed values, and only the bytes go through the mapping.
        const FCarray inverse = plane.invfft();
        VBfns want(inverse);
        want.imgnegative();
        SCOPED_TRACE(testing::Message() << X << " x " << Y);
        expectSameComplex(got.complexplane(), inverse);
        expectSameReal(got.realplane(), inverse.getre());
        expectSameBytes(got.byteplane(), want.byteplane());
        EXPECT_EQ(got.getfreq(), 0);
    }
}

// The way back leaves rounding errors, so zeros of the pattern may return as tiny negatives.
// Against a maximum near 254, a negative below 1e-3 in size gives a ratio above 250000, far over
// the limit of 255, so the signed mapping is not used and the bytes must equal linimage.
TEST(Ifft, OfTheSpectrumGivesTheImageBackWithLinearBytes) {
    const VBfns pattern = makeTestPattern();
    const VBfns back = pattern.fft().ifft();
    EXPECT_EQ(back.getfreq(), 0);
    float worst = 0;
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
            worst = std::max(worst, std::fabs(back.getreal(x, y) - pattern.getreal(x, y)));
    EXPECT_LT(worst, 1e-3f);
    expectSameBytes(back.byteplane(), back.realplane().linimage());
}

// ---- coherence measures -----------------------------------------------------

TEST(Rice, ConstantSourceGivesZerosAndRice1ItsFallback) {
    CoutCapture out;  // linimage of all-zero planes warns on the standard output
    const VBfns flat = containerOf(12, 12, [](int, int) { return 7.0f; });
    // rice1 is left out because it does not give zeros for a constant source; its value is checked
    // separately below.
    for (auto op : {&VBfns::rice2, &VBfns::rice3, &VBfns::rice4, &VBfns::rice5, &VBfns::rice6}) {
        const VBfns r = (flat.*op)();
        for (int x = 0; x < 12; ++x)
            for (int y = 0; y < 12; ++y) {
                ASSERT_EQ(r.getreal(x, y), 0.0f);
                ASSERT_EQ(r.getbyte(x, y), 0);
                ASSERT_EQ(r.getcomplex(x, y).re, 0.0f);
            }
    }
    const VBfns r1 = flat.rice1();
    // The fallback value 1e20 has 0.999 of itself taken off, as the smallest ratio has in an
    // ordinary image. The product is formed in double and then cut to float; the exact comparison
    // depends on repeating these steps in this order.
    const float expected = 1e20f - static_cast<float>(1e20f * 0.999);
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 12; ++y)
            ASSERT_EQ(r1.getreal(x, y), expected);
}

// The measure is the squared mean over the mean square of a 3 x 3 window, so the scale cancels.
// Around a bright centre five of nine pixels are 100: 500 * 500 / (9 * 5 * 10000) = 5/9. Around a
// dark centre there are four, which gives 4/9.
TEST(Rice, Rice1OfACheckerboardGivesFourOrFiveNinths) {
    const VBfns board = containerOf(8, 8, [](int x, int y) { return (x + y) % 2 ? 100.0f : 0.0f; });
    const VBfns r = board.rice1();
    const float rhoMin = 4.0f / 9.0f;
    // The result is lowered by 0.999 of the smallest ratio, so a 4/9 pixel ends near 0.00044 and a
    // 5/9 pixel near 0.1116.
    const float off = static_cast<float>(rhoMin * 0.999);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            // The border is one pixel wider than the half window, so two pixels on each side here,
            // and it takes the smallest ratio instead of its own.
            const bool border = x <= 1 || y <= 1 || x >= 6 || y >= 6;
            const float rho = (x + y) % 2 ? 5.0f / 9.0f : 4.0f / 9.0f;
            const float want = border ? rhoMin - off : rho - off;
            EXPECT_NEAR(r.getreal(x, y), want, 1e-6) << x << ", " << y;
        }
    expectSameBytes(r.byteplane(), r.realplane().linimage());
}

TEST(Rice, Rice2AndRice3GiveTheWindowRmsWhereHomogeneous) {
    // A 10/11 checkerboard; 0 and 100 in column 0 fix the scale to 0 .. 100
    // and lie in no interior window.
    const VBfns board = containerOf(12, 12, [](int x, int y) {
        if (x == 0)
            return y == 0 ? 0.0f : 100.0f;
        return (x + y) % 2 ? 11.0f : 10.0f;
    });
    const VBfns r2 = board.rice2();
    // Pixels of the centre's parity are the centre and its four diagonals, hence five of 100 and
    // four of 121: the root of 984 / 9 is about 10.456. A plain mean would be about 10.444, which
    // the tolerance tells apart.
    EXPECT_NEAR(r2.getreal(4, 4), std::sqrt((5 * 100 + 4 * 121) / 9.0), 1e-4);  // centre 10
    EXPECT_NEAR(r2.getreal(4, 5), std::sqrt((5 * 121 + 4 * 100) / 9.0), 1e-4);  // centre 11
    EXPECT_EQ(r2.getreal(1, 5), 0.0f);
    const VBfns r3 = board.rice3();
    // In the 5 x 5 window 13 pixels share the centre's parity and 12 do not. The zero expected at
    // x = 2 below shows the wider border, while for rice2 the border ends at x = 1.
    EXPECT_NEAR(r3.getreal(6, 6), std::sqrt((13 * 100 + 12 * 121) / 25.0), 1e-4);
    EXPECT_EQ(r3.getreal(2, 6), 0.0f);
    expectSameBytes(r3.byteplane(), r3.realplane().linimage());

    // A bright outlier is not homogeneous with its window: it keeps its value,
    // and so do its neighbours, whose window holds it as largest value.
    const VBfns spike = containerOf(10, 10, [](int x, int y) {
        if (x == 0 && y == 0)
            return 0.0f;
        return x == 4 && y == 4 ? 200.0f : 50.0f;
    });
    // The source range 0 to 200 is scaled to 0 to 100, so 200 becomes 100 and 50 becomes 25. At
    // (7, 7) the window is uniform, and its root mean square is 25 as well.
    const VBfns s2 = spike.rice2();
    EXPECT_FLOAT_EQ(s2.getreal(4, 4), 100.0f);
    EXPECT_FLOAT_EQ(s2.getreal(3, 4), 25.0f);
    EXPECT_FLOAT_EQ(s2.getreal(7, 7), 25.0f);
}

TEST(Rice, BandMeansDropOutliersFromTheNeighbours) {
    // Scaled to 0 .. 250: background 0, one spike of 250 at (6, 6).
    const VBfns spike = containerOf(14, 14, [](int x, int y) { return x == 6 && y == 6 ? 200.0f : 100.0f; });
    // A plain 5 x 5 mean would spread the spike as 10 over all 25 pixels around it. The band
    // admits only values close to the centre pixel, so the neighbours stay at 0.
    const VBfns r = spike.rice5();
    for (int x = 0; x < 14; ++x)
        for (int y = 0; y < 14; ++y) {
            // The spike's band holds only itself (below the threshold), so it
            // keeps the full-window mean 250 / 25.
            const float want = (x == 6 && y == 6) ? 10.0f : 0.0f;
            ASSERT_FLOAT_EQ(r.getreal(x, y), want) << x << ", " << y;
            ASSERT_EQ(r.getbyte(x, y), static_cast<int>(want));
        }
}

TEST(Rice, BandMeansFollowARampAndZeroTheBorder) {
    // Along a ramp the band is the middle columns of the window, whose mean
    // is the centre value.
    const int X = 25, Y = 16;
    const VBfns ramp = containerOf(X, Y, [](int x, int) { return 10.0f * x; });
    // The ramp runs from 0 to 240 and is stretched to 0 to 250, so column 12 goes from 120 to 125.
    const auto scaled = [](int x) { return 10.0 * x * 250.0 / 240.0; };
    struct Member {
        VBfns (VBfns::*op)() const;
        // Half the window width: 2 means 5 x 5 and 4 means 9 x 9.
        int h;
    };
    for (Member m : {Member{&VBfns::rice5, 2}, Member{&VBfns::rice6, 4}}) {
        const VBfns r = (ramp.*m.op)();
        for (int x = 0; x < X; ++x)
            for (int y = 0; y < Y; ++y) {
                // The zeroed border is h + 1 wide. For h = 4 and X = 25 it covers columns 0 to 4
                // and 20 to 24, although a window centred on column 4 would still fit.
                const bool border = x <= m.h || y <= m.h || x >= X - m.h - 1 || y >= Y - m.h - 1;
                if (border) {
                    ASSERT_EQ(r.getreal(x, y), 0.0f) << x << ", " << y;
                    ASSERT_EQ(r.getbyte(x, y), 0);
                    continue;
                }
                ASSERT_NEAR(r.getreal(x, y), scaled(x), 1e-3) << x << ", " << y;
                // The byte is the real value cut to an integer, with no new stretch to 0 to 255 as
                // linimage would do.
                ASSERT_EQ(r.getbyte(x, y), static_cast<int>(r.getreal(x, y)));
                ASSERT_EQ(r.getcomplex(x, y).re, r.getreal(x, y));
            }
    }
}

TEST(Rice, Rice6On16x16LeavesOnlyTheInterior) {
    const VBfns src = randomContainer(16, 16, 3);
    const VBfns r = src.rice6();
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) {
            // With a half window of 4 the border takes 0 to 4 and 11 to 15, which leaves 6 x 6
            // pixels.
            const bool interior = x >= 5 && x <= 10 && y >= 5 && y <= 10;
            if (interior)
                EXPECT_GT(r.getreal(x, y), 0.0f) << x << ", " << y;
            else
                EXPECT_EQ(r.getreal(x, y), 0.0f) << x << ", " << y;
        }
    // Smaller than the window: every index wraps, every pixel is border.
    const VBfns tiny = randomContainer(4, 4, 5).rice6();
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(tiny.getbyte(x, y), 0);
}

TEST(Rice, Rice4ColourClassesFollowCoherence) {
    // On the ramp 10x (scaled by 250/240) the band is the 35 values of the
    // five middle columns and rho = x^2 / (x^2 + 2): column 4 gives J = 88,
    // 5 and 6 give 92 and 94, 7 and beyond 96 and more.
    const VBfns ramp = containerOf(25, 10, [](int x, int) { return 10.0f * x; });
    const VBfns r = ramp.rice4();
    struct Column {
        int x;
        int base;  // 160 green, 128 red, 0 grey
    };
    for (Column c : {Column{4, 0}, {5, 128}, {6, 128}, {7, 160}, {10, 160}, {20, 160}}) {
        // Only rows 4 and 5 lie inside: the window is 7 x 7, so the border takes four rows at the
        // top and four at the bottom of the ten.
        for (int y = 4; y <= 5; ++y) {
            const int b = static_cast<int>(r.getreal(c.x, y));
            // Grey uses b / 2, at most 125, and so stays below 128. The colours add b / 8, at most
            // 31, to their base, so red stays within 128 to 159 and green within 160 to 191.
            // Column 7 has the scaled value 72.9, so b = 72 and the byte is 160 + 9 = 169.
            const int want = c.base == 0 ? b / 2 : c.base + b / 8;
            EXPECT_EQ(r.getbyte(c.x, y), want) << "column " << c.x;
        }
    }
    EXPECT_EQ(r.getbyte(3, 4), 0);  // border
    EXPECT_EQ(r.getbyte(21, 4), 0);

    // Exactly equal values: empty band, so grey whatever the ratio.
    const VBfns plateau = containerOf(20, 20, [](int x, int) { return x < 10 ? 0.0f : 100.0f; });
    // The two levels become 0 and 250. Column 15 is the last one inside the border, and its window
    // covers columns 12 to 18, all on the upper level, so the grey byte is 250 / 2 = 125.
    const VBfns p = plateau.rice4();
    EXPECT_FLOAT_EQ(p.getreal(15, 10), 250.0f);
    EXPECT_EQ(p.getbyte(15, 10), 125);

    // A checkerboard's band holds only the 24 or 25 values equal to the
    // centre: fewer than 28 members, so grey although rho is near 1.
    const VBfns board = containerOf(16, 16, [](int x, int y) {
        if (x == 0 && y == 0)
            return 0.0f;
        return (x + y) % 2 ? 250.0f : 249.0f;
    });
    const VBfns q = board.rice4();
    // These are the interior pixels, whose windows do not reach the 0 at (0, 0). A byte below 128
    // proves the grey class, since both colours start at 128 or above.
    for (int x = 4; x <= 11; ++x)
        for (int y = 4; y <= 11; ++y)
            EXPECT_LT(q.getbyte(x, y), 128) << x << ", " << y;
}

// The imaginary part x - y differs from the real data and takes both signs, so an operation that
// cleared or recomputed it would be noticed. The source is compared after every call, so a change
// is caught in the round that made it.
TEST(Rice, SourceIsLeftUnchangedAndImaginaryPartsKept) {
    FCarray plane(12, 12);
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 12; ++y)
            plane.setel(x, y, static_cast<float>((x * 7 + y * 3) % 11), static_cast<float>(x - y));
    const VBfns src(plane);
    const VBfns copy(src);
    for (auto op : {&VBfns::rice1, &VBfns::rice2, &VBfns::rice3, &VBfns::rice4, &VBfns::rice5, &VBfns::rice6}) {
        const VBfns r = (src.*op)();
        expectSameReal(src.realplane(), copy.realplane());
        expectSameBytes(src.byteplane(), copy.byteplane());
        expectSameReal(r.complexplane().getre(), r.realplane());
        expectSameReal(r.complexplane().getim(), plane.getim());
    }
}

// ---- smoothing --------------------------------------------------------------

TEST(Smooth3x3, BrightPixelSpreadsToItsWrappedNeighbours) {
    struct Case {
        int X, Y, px, py;
    };
    // The cases put the bright pixel inside the image, at the first corner and at the last one, so
    // wrapping is tested in both directions. Its value 9 makes the mean of nine reads exactly 1,
    // which permits exact comparisons.
    for (Case c : {Case{6, 5, 2, 2}, {6, 5, 0, 0}, {7, 4, 6, 3}}) {
        const VBfns src = containerOf(c.X, c.Y, [&](int x, int y) { return x == c.px && y == c.py ? 9.0f : 0.0f; });
        const VBfns r = src.smooth3x3();
        for (int x = 0; x < c.X; ++x)
            for (int y = 0; y < c.Y; ++y) {
                // Adding the size before the remainder keeps the distance from going negative.
                // With X = 6 and the bright pixel at 0, column 5 gives dx = 5 = X - 1 and so
                // counts as a direct neighbour across the edge.
                const int dx = (x - c.px + c.X) % c.X;
                const int dy = (y - c.py + c.Y) % c.Y;
                const bool near = (dx <= 1 || dx == c.X - 1) && (dy <= 1 || dy == c.Y - 1);
                EXPECT_EQ(r.getreal(x, y), near ? 1.0f : 0.0f) << x << ", " << y;
                EXPECT_EQ(r.getcomplex(x, y).re, near ? 1.0f : 0.0f);
                EXPECT_EQ(r.getbyte(x, y), near ? 255 : 0);
            }
    }
}

TEST(Smooth3x3, TinyImagesReadPixelsSeveralTimes) {
    const VBfns one = containerOf(1, 1, [](int, int) { return 5.0f; });
    EXPECT_EQ(one.smooth3x3().getreal(0, 0), 5.0f);

    // 2 x 2: the centre once, the side neighbours twice, the diagonal four times.
    const VBfns two = containerOf(2, 2, [](int x, int y) { return x == 0 && y == 0 ? 9.0f : 0.0f; });
    // From x = 1 the offsets -1, 0 and 1 read columns 0, 1 and 0, so column 0 is met twice; from x
    // = 0 it is met once. The counts multiply over both axes, which gives 2 * 2 = 4 reads at (1,
    // 1).
    const VBfns r = two.smooth3x3();
    EXPECT_EQ(r.getreal(0, 0), 1.0f);
    EXPECT_EQ(r.getreal(0, 1), 2.0f);
    EXPECT_EQ(r.getreal(1, 0), 2.0f);
    EXPECT_EQ(r.getreal(1, 1), 4.0f);
}

TEST(Smooth3x3, AveragesTheComplexPlaneAndKeepsTheFlag) {
    const VBfns flat = containerOf(5, 4, [](int, int) { return 3.0f; });
    const VBfns same = flat.smooth3x3();
    expectSameReal(same.realplane(), flat.realplane());

    // On a spectrum both parts of the unshifted complex plane are averaged.
    const VBfns spectrum = randomContainer(6, 6, 11).fft();
    const VBfns r = spectrum.smooth3x3();
    EXPECT_EQ(r.getfreq(), 1);
    const FCarray& z = spectrum.complexplane();
    float sr = 0.0f, si = 0.0f, s = 0.0f;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            // The point (0, 3) lies on the edge in x, so the offset -1 must wrap to column 5. The
            // added 6 keeps the remainder non-negative.
            const int x = (0 + dx + 6) % 6, y = (3 + dy + 6) % 6;
            sr += z.getel(x, y).re;
            si += z.getel(x, y).im;
            // The real plane is averaged on its own from the centred magnitudes. It is not derived
            // from the averaged complex plane, whose elements at the same index belong to other
            // frequencies.
            s += spectrum.getreal(x, y);
        }
    EXPECT_FLOAT_EQ(r.getcomplex(0, 3).re, sr / 9.0f);
    EXPECT_FLOAT_EQ(r.getcomplex(0, 3).im, si / 9.0f);
    EXPECT_FLOAT_EQ(r.getreal(0, 3), s / 9.0f);
    expectSameBytes(r.byteplane(), r.realplane().linimage());
}

// ---- test pattern and zoom ----------------------------------------------------

TEST(TestPattern, DiscValuesAtKnownPoints) {
    const VBfns p = makeTestPattern();
    ASSERT_EQ(p.getvbx(), 256);
    ASSERT_EQ(p.getvby(), 256);
    EXPECT_EQ(p.getfreq(), 0);
    struct Point {
        int x, y, value;
    };
    // The values fit 256 - 2r with the distance r from (128, 128) cut to an integer. At (100, 100)
    // r is 39.6, cut to 39, which gives 178; at distance 127 it gives 2, and from 128 outwards 0.
    // The centre is an exception: the formula gives 256 there, but the expected value is 0.
    for (Point q : {Point{0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {129, 128, 254}, {127, 127, 254},
                    {128, 1, 2}, {1, 128, 2}, {128, 255, 2}, {100, 100, 178}}) {
        EXPECT_EQ(p.getbyte(q.x, q.y), q.value) << q.x << ", " << q.y;
        EXPECT_EQ(p.getreal(q.x, q.y), static_cast<float>(q.value));
        EXPECT_EQ(p.getcomplex(q.x, q.y).re, static_cast<float>(q.value));
        EXPECT_EQ(p.getcomplex(q.x, q.y).im, 0.0f);
    }
}

namespace {

// Every element distinct in every plane, so that a zoom shows where it read.
VBfns labelledSource(int X, int Y) {
    VBfns src(X, Y);
    // The real value names its source element by itself: (100, 200) holds 100200, which a float
    // stores exactly. The complex pair (x, -y) does the same, so swapped axes or a wrong offset
    // cannot pass unnoticed.
    for (int x = 0; x < X; ++x)
        for (int y = 0; y < Y; ++y)
            src.setel(x, y, static_cast<char>((x * 7 + y * 3) & 0xff), x * 1000.0f + y, static_cast<float>(x),
                      static_cast<float>(-y));
    return src;
}

// Checks that zoom element (zx, zy) shows source element (sx, sy), or zeros
// when that lies outside the source.
void expectZoomed(const VBfns& zoom, const VBfns& src, int firstX, int firstY) {
    for (int zx = 0; zx < 256; ++zx)
        for (int zy = 0; zy < 256; ++zy) {
            // Integer division makes each source element fill a 4 x 4 block, so the 256 zoom
            // columns show 64 source columns starting at firstX.
            const int sx = firstX + zx / 4;
            const int sy = firstY + zy / 4;
            // firstX may be negative, so both ends are tested. The source is read only when this
            // holds, which keeps the check itself from indexing outside it.
            const bool inside = sx >= 0 && sx < src.getvbx() && sy >= 0 && sy < src.getvby();
            const int byte = inside ? src.getbyte(sx, sy) : 0;
            const float real = inside ? src.getreal(sx, sy) : 0.0f;
            const FComplex z = inside ? src.getcomplex(sx, sy) : FComplex();
            ASSERT_EQ(zoom.getbyte(zx, zy), byte) << zx << ", " << zy;
            ASSERT_EQ(zoom.getreal(zx, zy), real) << zx << ", " << zy;
            ASSERT_EQ(zoom.getcomplex(zx, zy).re, z.re);
            ASSERT_EQ(zoom.getcomplex(zx, zy).im, z.im);
        }
}

}  // namespace

TEST(Zoom, MovesTheCentreInwardsAndCopiesAllPlanes) {
    const VBfns src = labelledSource(256, 256);
    struct Case {
        int x, y, firstX, firstY;
    };
    // A click is first moved into 32 to 224, and the view starts 32 before it. So 10 becomes 32
    // and starts at 0, 250 becomes 224 and starts at 192, and 100 stays and starts at 68.
    for (Case c : {Case{10, 10, 0, 0}, {250, 5, 192, 0}, {100, 200, 68, 168}, {255, 255, 192, 192}}) {
        const VBfns zoom = makeZoom(src, c.x, c.y);
        SCOPED_TRACE(testing::Message() << "click " << c.x << ", " << c.y);
        ASSERT_EQ(zoom.getvbx(), 256);
        ASSERT_EQ(zoom.getvby(), 256);
        EXPECT_EQ(zoom.getfreq(), 0);
        expectZoomed(zoom, src, c.firstX, c.firstY);
    }
}

TEST(Zoom, OfASpectrumIsAnOrdinaryImage) {
    const VBfns spectrum = makeTestPattern().fft();
    const VBfns zoom = makeZoom(spectrum, 128, 128);
    EXPECT_EQ(zoom.getfreq(), 0);
    // The view starts at 128 - 32 = 96, so source column 128 is the 33rd shown and its block
    // begins at 4 * 32. The same holds for y.
    EXPECT_EQ(zoom.getreal(4 * 32, 4 * 32), spectrum.getreal(128, 128));
}

TEST(Zoom, SmallSourceLeavesTheRestZeroWithoutReadingOutside) {
    const VBfns src = labelledSource(20, 70);
    // The recorders start after the source is built, so what they hold comes from the zoom and its
    // checks. An empty record shows that no access outside the planes was reported.
    CoutCapture out;
    BoxRecorder boxes;
    const VBfns zoom = makeZoom(src, 3, 60);
    // x: 3 -> 32 -> 20 - 32 = -12, so columns -44 .. 19; y: 60 -> 70 - 32 = 38.
    expectZoomed(zoom, src, -44, 6);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(boxes.count(), 0u);
}
