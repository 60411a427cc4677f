// Window, Gaussian filters, profiles and histogram against values worked out
// independently (numpy, double precision) on small arrays, and the CSV text.

#include "analysis.h"
#include "power_sum.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using namespace quvo;

namespace {

// f(x, y) = (7x + 3y) mod 11 + x / 4: no symmetry that could hide a
// transposed axis or a flipped sign.
VBfns sample(int X, int Y) {
    // Axis lengths go first, so x runs over X columns. With y fastest the element number is x * Y
    // + y, as in the other tests that fill an image from a flat array.
    VBfns image(X, Y);
    for (int x = 0; x < X; ++x)
        for (int y = 0; y < Y; ++y) {
            // The result is a multiple of 0.25 and so exact in float. For example (1, 1) gives 10
            // % 11 + 0.25 = 10.25, and (2, 1) gives 17 % 11 + 0.5 = 6.5; the CSV test below
            // expects these numbers.
            const float v = static_cast<float>((7 * x + 3 * y) % 11) + 0.25f * static_cast<float>(x);
            // The byte is the value cut to an integer, 6 for 6.5, while the real and complex
            // planes hold it unrounded. The imaginary part is 0.
            image.setel(x, y, static_cast<char>(v), v, v, 0.0f);
        }
    return image;
}

// Sums in double so that float rounding does not use up the 1e-5 tolerance of the callers. The
// array needs at least one element: none would give 0 / 0.
double meanOf(const Farray& a) {
    double s = 0.0;
    for (int k = 0; k < a.xdim() * a.ydim(); ++k)
        s += a.data()[k];
    return s / (a.xdim() * a.ydim());
}

// One row of the filter table: the filter with its parameters already bound, the size of the
// sample it runs on, and the one element whose value is compared.
struct FilterCase {
    const char* what;
    int X, Y;
    std::function<VBfns(const VBfns&)> op;
    // Must lie inside X x Y, since it indexes the result directly.
    int x, y;
    double expected;
};

}  // namespace

TEST(Analysis, FiltersMatchIndependentValues) {
    // The sizes cover odd by even, even by even and odd by odd, because the place of the highest
    // frequency depends on parity. The Hann rows can be checked by hand: element (2, 1) is 6.5,
    // and on 5 x 4 the window is 1 along x and 0.5 - 0.5 cos(2 pi / 3) = 0.75 along y, which gives
    // 4.875.
    const FilterCase cases[] = {
        {"gauss 2.5, 5 x 4", 5, 4, [](const VBfns& v) { return gaussSmooth(v, 2.5); }, 1, 2, 5.74829392},
        {"gauss 2.5 at the origin", 5, 4, [](const VBfns& v) { return gaussSmooth(v, 2.5); }, 0, 0, 5.78849049},
        {"gauss 0.7, 5 x 4", 5, 4, [](const VBfns& v) { return gaussSmooth(v, 0.7); }, 3, 1, 5.90724282},
        {"gauss 2.5, 6 x 6", 6, 6, [](const VBfns& v) { return gaussSmooth(v, 2.5); }, 1, 2, 5.39950833},
        {"gauss 0.7, 6 x 6", 6, 6, [](const VBfns& v) { return gaussSmooth(v, 0.7); }, 3, 1, 5.93784127},
        {"gauss 0.7, 7 x 3", 7, 3, [](const VBfns& v) { return gaussSmooth(v, 0.7); }, 3, 1, 5.93285747},
        {"hann, 5 x 4", 5, 4, hannWindow, 2, 1, 4.875},
        {"hann, 6 x 6", 6, 6, hannWindow, 2, 1, 2.03125},
        {"hann, 7 x 3", 7, 3, hannWindow, 2, 1, 4.875},
        {"bandpass 0.8,2, 5 x 4", 5, 4, [](const VBfns& v) { return bandPass(v, 0.8, 2.0); }, 1, 1, 0.487796175},
        {"bandpass 0.8,2, 6 x 6", 6, 6, [](const VBfns& v) { return bandPass(v, 0.8, 2.0); }, 1, 1, 0.69843248},
        {"bandpass 0.8,2, 7 x 3", 7, 3, [](const VBfns& v) { return bandPass(v, 0.8, 2.0); }, 1, 1, 0.435206645},
        {"highpass 1.2, 5 x 4", 5, 4, [](const VBfns& v) { return highPass(v, 1.2); }, 4, 0, 0.93162406},
        {"highpass 1.2, 6 x 6", 6, 6, [](const VBfns& v) { return highPass(v, 1.2); }, 4, 0, 0.701797236},
        {"highpass 1.2, 7 x 3", 7, 3, [](const VBfns& v) { return highPass(v, 1.2); }, 4, 0, 0.63731627},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        const VBfns source = sample(c.X, c.Y);
        const VBfns r = c.op(source);
        // A wrong size ends the test here, before the loops below index outside the result.
        ASSERT_EQ(r.getvbx(), c.X);
        ASSERT_EQ(r.getvby(), c.Y);
        EXPECT_NEAR(r.getreal(c.x, c.y), c.expected, 2e-5);
        // Real-valued result: the complex plane holds it with zero imaginary
        // parts, the bytes span 0 .. 255 from its smallest to its largest value.
        const Farray& real = r.realplane();
        // The byte formula below divides by hi - lo, so a row added to the table must give a
        // result that is not constant.
        const float lo = real.min(), hi = real.max();
        for (int x = 0; x < c.X; ++x)
            for (int y = 0; y < c.Y; ++y) {
                EXPECT_EQ(r.getcomplex(x, y).re, r.getreal(x, y));
                EXPECT_EQ(r.getcomplex(x, y).im, 0.0f);
                // Rounds halves up: the smallest value gives 0, the largest 255, and one exactly
                // midway gives floor(127.5 + 0.5) = 128.
                const double expectedByte = std::floor((r.getreal(x, y) - lo) * 255.0 / (hi - lo) + 0.5);
                EXPECT_EQ(r.getbyte(x, y), expectedByte);
            }
        // The flag is 1 for a spectrum, so 0 says that the result is an image in space although it
        // may be computed through a transform.
        EXPECT_EQ(r.getfreq(), 0);
        EXPECT_EQ(source.getreal(1, 1), sample(c.X, c.Y).getreal(1, 1));  // source left alone
    }
}

TEST(Analysis, GaussKeepsTheMeanAndPassesRemoveIt) {
    const VBfns source = sample(9, 8);
    const double mean = meanOf(source.realplane());
    // The widths run from well under one pixel to far more than the 9 x 8 image, so the mean has
    // to survive at both extremes.
    for (double sigma : {0.3, 1.0, 3.7, 40.0}) {
        SCOPED_TRACE(sigma);
        EXPECT_NEAR(meanOf(gaussSmooth(source, sigma).realplane()), mean, 1e-5);
        EXPECT_NEAR(meanOf(highPass(source, sigma).realplane()), 0.0, 1e-5);
        // The second width is the larger one. A filter that gives the zero frequency weight 0
        // leaves a mean of 0 whatever the image holds.
        EXPECT_NEAR(meanOf(bandPass(source, sigma, sigma * 2).realplane()), 0.0, 1e-5);
    }
    // A very wide Gaussian is the mean everywhere; a very narrow one the image.
    const VBfns wide = gaussSmooth(source, 1e6);
    const VBfns narrow = gaussSmooth(source, 1e-6);
    for (int x = 0; x < 9; ++x)
        for (int y = 0; y < 8; ++y) {
            EXPECT_NEAR(wide.getreal(x, y), mean, 1e-4);
            EXPECT_NEAR(narrow.getreal(x, y), source.getreal(x, y), 1e-4);
        }
}

TEST(Analysis, HannOnSingleElementAxesAndConstantImages) {
    // Along an axis of one element the window is 1; a constant result maps to 0.
    VBfns column(1, 5);
    for (int y = 0; y < 5; ++y)
        column.setel(0, y, 0, 2.0f, 2.0f, 0.0f);
    const VBfns r = hannWindow(column);
    // 0.5 - 0.5 cos(2 pi y / 4) for y = 0 .. 4. The same formula on the x axis would divide by 1 -
    // 1 = 0, hence the separate rule for an axis of one element.
    const double w[] = {0.0, 0.5, 1.0, 0.5, 0.0};
    for (int y = 0; y < 5; ++y)
        EXPECT_NEAR(r.getreal(0, y), 2.0 * w[y], 1e-7);
    // With a single element the smallest and largest values coincide, so stretching to 0 .. 255
    // has no width to divide by and the byte must come out as 0.
    const VBfns flat = gaussSmooth(VBfns(1, 1), 2.0);
    EXPECT_EQ(flat.getbyte(0, 0), 0);
    EXPECT_EQ(flat.getreal(0, 0), 0.0f);
}

TEST(Analysis, SigmaChecks) {
    EXPECT_TRUE(validSigma(0.5));
    EXPECT_TRUE(validSigma(1e-30));
    // NaN fails every ordered comparison, so a test for sigma <= 0 alone would let it through. The
    // casts give the list one type, since INFINITY and NAN are float.
    for (double bad : {0.0, -1.0, double(INFINITY), -double(INFINITY), double(NAN)})
        EXPECT_FALSE(validSigma(bad)) << bad;
}

TEST(Analysis, RadialProfileMatchesIndependentValues) {
    struct Bin {
        double power;
        std::uint64_t count;
    };
    struct Case {
        int X, Y;
        std::vector<Bin> bins;
    };
    // Bin 0 is the squared sum of the image: the 5 x 4 sample adds up to 116, and 116 * 116 =
    // 13456. Counts add up to the number of elements, 1 + 4 + 10 + 5 = 20. An element belongs to
    // the bin nearest to its frequency times the longer side, halves upwards: on 5 x 4, frequency
    // (0, 1/2) gives 2.5 and falls in bin 3.
    const Case cases[] = {
        {5, 4, {{13456, 1}, {35.1286771, 4}, {309.348529, 10}, {158, 5}}},
        {6, 6, {{38612.25, 1}, {261.75, 8}, {221.333333, 12}, {712.025, 10}, {290.4, 5}}},
        {7, 3, {{15314.0625, 1}, {105.816955, 2}, {53.0012674, 4}, {210.267329, 10}, {493.609433, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << " x " << c.Y);
        const VBfns image = sample(c.X, c.Y);
        const RadialProfile p = radialProfile(image);
        EXPECT_EQ(p.n, std::max(c.X, c.Y));
        ASSERT_EQ(p.power.size(), c.bins.size());
        for (std::size_t k = 0; k < c.bins.size(); ++k) {
            // The tolerance scales with bin 0, by far the largest power, because the rounding
            // error of a transform follows its largest terms and not the small bin under test. For
            // 5 x 4 it is about 0.027.
            EXPECT_NEAR(p.power[k], c.bins[k].power, 2e-6 * c.bins[0].power) << "bin " << k;
            EXPECT_EQ(p.count[k], c.bins[k].count) << "bin " << k;
            EXPECT_DOUBLE_EQ(p.frequency(k), static_cast<double>(k) / p.n);
        }
        // From the spectrum window: the same profile, read from its spectrum.
        const RadialProfile fromSpectrum = radialProfile(image.fft());
        ASSERT_EQ(fromSpectrum.power.size(), p.power.size());
        for (std::size_t k = 0; k < p.power.size(); ++k)
            EXPECT_NEAR(fromSpectrum.power[k], p.power[k], 1e-6 * c.bins[0].power);
    }
}

TEST(Analysis, LineProfiles) {
    const VBfns image = sample(6, 5);
    // Widens to double, so the expected interpolations below are worked out in double from the
    // exact element values.
    auto v = [&](int x, int y) { return static_cast<double>(image.getreal(x, y)); };

    // Along a row: one point per element, the elements themselves.
    const LineProfile row = lineProfile(image, 0, 2, 5, 2);
    ASSERT_EQ(row.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(row[i].distance, i);
        EXPECT_DOUBLE_EQ(row[i].x, i);
        EXPECT_DOUBLE_EQ(row[i].y, 2);
        EXPECT_NEAR(row[i].value, v(i, 2), 1e-9);
    }

    // A diagonal of length 5 from (0, 0) to (3, 4): six points; the fourth at
    // (1.8, 2.4) interpolates elements (1..2, 2..3).
    const LineProfile diagonal = lineProfile(image, 0, 0, 3, 4);
    ASSERT_EQ(diagonal.size(), 6u);
    EXPECT_NEAR(diagonal[3].distance, 3.0, 1e-12);
    EXPECT_NEAR(diagonal[3].x, 1.8, 1e-12);
    EXPECT_NEAR(diagonal[3].y, 2.4, 1e-12);
    // Point 3 of 0 .. 5 lies at 3/5 of the way, (1.8, 2.4). The weights are 0.2 and 0.8 along x,
    // 0.6 and 0.4 along y: 0.2 * 3.45 + 0.8 * 6.3 = 5.73.
    const double expected = 0.2 * (0.6 * v(1, 2) + 0.4 * v(1, 3)) + 0.8 * (0.6 * v(2, 2) + 0.4 * v(2, 3));
    EXPECT_NEAR(diagonal[3].value, expected, 1e-9);
    EXPECT_NEAR(diagonal.back().value, v(3, 4), 1e-9);

    // A fractional length rounds the count up: 1.5 pixels give three points.
    const LineProfile shortLine = lineProfile(image, 1.5, 2.25, 3.0, 2.25);
    ASSERT_EQ(shortLine.size(), 3u);
    // At (1.5, 2.25) column 1 gives 0.75 * 2.25 + 0.25 * 5.25 = 3 and column 2 gives 0.75 * 9.5 +
    // 0.25 * 1.5 = 7.5; their average is 5.25.
    EXPECT_NEAR(shortLine[0].value, 5.25, 1e-9);  // numpy
    // Two steps share the length of 1.5, so the spacing is 0.75 and not a whole pixel.
    EXPECT_NEAR(shortLine[1].x, 2.25, 1e-12);

    // A single point, and the far corner, which has no neighbour beyond it.
    const LineProfile point = lineProfile(image, 5, 4, 5, 4);
    ASSERT_EQ(point.size(), 1u);
    EXPECT_EQ(point[0].distance, 0.0);
    EXPECT_NEAR(point[0].value, v(5, 4), 1e-9);

    // An end off the image gives nothing.
    EXPECT_TRUE(lineProfile(image, 0, 0, 6, 0).empty());
    EXPECT_TRUE(lineProfile(image, -0.1, 0, 1, 1).empty());
    EXPECT_TRUE(lineProfile(image, 0, 0, 1, 4.01).empty());
    // NaN must be refused too, although it is neither below 0 nor above the last element.
    EXPECT_FALSE(insideImage(image, NAN, 1));
}

TEST(Analysis, HistogramCountsBytesAndDescribesRealValues) {
    VBfns image(2, 3);
    const float values[6] = {1, 2, 3, 4, 5, 9};
    // 200 does not fit a signed char and may be stored as a negative number, so counts[200] below
    // also shows that bytes are counted as unsigned.
    for (int k = 0; k < 6; ++k)
        image.setel(k / 3, k % 3, static_cast<char>(k < 4 ? 7 : 200), values[k], values[k], 0.0f);
    const Histogram h = histogram(image);
    EXPECT_EQ(h.counts[7], 4u);
    EXPECT_EQ(h.counts[200], 2u);
    std::uint64_t total = 0;
    for (auto c : h.counts)
        total += c;
    EXPECT_EQ(total, 6u);
    EXPECT_DOUBLE_EQ(h.min, 1);
    EXPECT_DOUBLE_EQ(h.max, 9);
    EXPECT_DOUBLE_EQ(h.mean, 4);
    // The squared distances from the mean of 4 are 9, 4, 1, 0, 1 and 25, 40 in total, divided by 6
    // and not by 5.
    EXPECT_NEAR(h.stddev, std::sqrt(40.0 / 6.0), 1e-12);  // population deviation
}

TEST(Analysis, ValuesThatAreNotFiniteStayOutOfTheRange) {
    // A float image may carry infinities and not-a-number values.
    VBfns image(2, 3);
    const float values[6] = {1, NAN, 3, INFINITY, 5, -INFINITY};
    for (int k = 0; k < 6; ++k)
        image.setel(k / 3, k % 3, 0, values[k], values[k], 0.0f);
    const Histogram h = histogram(image);
    EXPECT_EQ(h.nonFinite, 3u);
    EXPECT_DOUBLE_EQ(h.min, 1);
    EXPECT_DOUBLE_EQ(h.max, 5);
    EXPECT_DOUBLE_EQ(h.mean, 3);
    // The finite values 1, 3 and 5 have mean 3 and squared distances 4, 0 and 4; the divisor is
    // their count, 3, not the 6 elements.
    EXPECT_NEAR(h.stddev, std::sqrt(8.0 / 3.0), 1e-12);
    // A profile through element (0, 0) reads it, whatever lies beside it.
    const LineProfile column = lineProfile(image, 0, 0, 0, 2);
    ASSERT_EQ(column.size(), 3u);
    // Its neighbours are NaN and infinity, and zero times either is NaN, so interpolation must
    // leave out a neighbour of weight 0 instead of multiplying by it.
    EXPECT_EQ(column[0].value, 1.0);
    // NaN is not equal to itself, so EXPECT_EQ could not check this point.
    EXPECT_TRUE(std::isnan(column[1].value));
    EXPECT_EQ(column[2].value, 3.0);
    // The byte plane of a result maps the finite range; the rest shows as 0 or 255.
    const VBfns w = hannWindow(sample(1, 1));
    EXPECT_EQ(w.getbyte(0, 0), 0);
    VBfns row(1, 6);
    for (int y = 0; y < 6; ++y)
        row.setel(0, y, 0, values[y], values[y], 0.0f);
    // The finite results are 0, 3 * 0.905 = 2.71 and 5 * 0.345 = 1.73, which makes the byte range
    // 0 .. 2.71. The last element stays non-finite and takes no part in it.
    const VBfns r = hannWindow(row);  // w = 0, 0.345, 0.905, 0.905, 0.345, 0 along y
    EXPECT_EQ(r.getbyte(0, 1), 0);    // NaN
    EXPECT_EQ(r.getbyte(0, 3), 255);  // +inf
    EXPECT_EQ(r.getbyte(0, 2), 255);  // 3 * 0.905, the largest finite value
}

TEST(AnalysisCsv, NumbersAsPrintfInTheCLocale) {
    // Whatever the user's locale, the file has the decimal point.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = old ? old : "C";
    // If this locale is not installed, the call returns null and changes nothing; the comparisons
    // still hold but no longer exercise a decimal comma.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Nine significant digits are the limit: 123456789 prints in full, while 1234567890 becomes
    // 1.23456789e+09.
    for (double x : {0.0, 1.0, -2.5, 1.0 / 3.0, 123456789.0, 1234567890.0, 1e-7, 6.02e23, 0.1}) {
        char expected[64];
        std::setlocale(LC_NUMERIC, "C");
        std::snprintf(expected, sizeof expected, "%.9g", x);
        // Must come before formatNumber, which would otherwise run under the C locale and prove
        // nothing about the comma.
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        EXPECT_EQ(formatNumber(x), expected);
    }
    // The locale belongs to the whole process, so leaving it changed would affect tests that run
    // later.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(AnalysisCsv, TablesHaveOneHeaderAndARowPerEntry) {
    const VBfns image = sample(5, 4);
    const std::string radial = radialCsv(radialProfile(image));
    EXPECT_EQ(radial.substr(0, radial.find('\n')), "bin,frequency,power,count");
    // The power of bin 1 is matched by its first digits, as the last ones depend on float
    // rounding. The leading line break ties the match to the start of a row.
    EXPECT_NE(radial.find("\n0,0,13456,1\n1,0.2,35.1286"), std::string::npos) << radial;
    EXPECT_NE(radial.find("\n3,0.6,"), std::string::npos) << radial;

    const std::string line = lineCsv(lineProfile(image, 0, 1, 2, 1));
    EXPECT_EQ(line, "distance,x,y,value\n0,0,1,3\n1,1,1,10.25\n2,2,1,6.5\n");

    const std::string hist = histogramCsv(histogram(image));
    EXPECT_EQ(hist.substr(0, 12), "value,count\n");
    // One header and 256 rows, empty levels included. The sample's bytes stay at 11 or below, so
    // row 255 must be there with a count of 0.
    EXPECT_EQ(std::count(hist.begin(), hist.end(), '\n'), 257);
    EXPECT_NE(hist.find("\n255,0\n"), std::string::npos);
}

TEST(AnalysisCsv, FailedWriteLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("profile.csv");
    std::string error;
    ASSERT_TRUE(writeTextFile(path, "old\n", error)) << error;
    {
        // Lives for this block, so the limit covers the one write that has to fail and not the
        // steps after it.
        FileSizeLimit limit(2);
        EXPECT_FALSE(writeTextFile(path, "a longer new text\n", error));
    }
    EXPECT_FALSE(error.empty());
    std::ifstream in(path);
    // The whole old text must still be there, so a write may not empty or partly replace the
    // target before the new text is complete.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old\n");
    EXPECT_FALSE(writeTextFile(dir.file("no/such/folder.csv"), "x", error));
}

// A frame given by its real values alone adds the same power, bit for bit,
// as its container does: the series run takes frames either way.
TEST(Analysis, PowerOfValuesIsThePowerOfTheirContainer) {
    // Sizes from a single column to a million elements, square and not, odd and even, so that
    // different ways through the transform are compared.
    for (const auto& [w, h] : {std::pair{7, 5}, std::pair{64, 48}, std::pair{256, 256}, std::pair{1, 9}, std::pair{300, 509},
                               std::pair{1024, 1024}}) {
        quvo::PowerSum fromImages, fromValues;
        for (int frame = 0; frame < 3; ++frame) {
            Farray real = Farray::unfilled(w, h);
            // The product is formed in long long because k * 7919 passes the range of int on the
            // largest frame. Values run from -40 to about 102.7, and the frame term shifts the
            // pattern so the three frames differ.
            for (int k = 0; k < w * h; ++k)
                real.data()[k] =
                    static_cast<float>((static_cast<long long>(k) * 7919 + frame * 104729) % 1000) / 7.0f - 40.0f;
            const VBfns image(real);
            ASSERT_TRUE(fromImages.add(image));
            ASSERT_TRUE(fromValues.addValues(image.realplane().data(), w, h, image.getpixelsize()));
        }
        // A frame of another size is refused without its values being read, as the null pointer
        // shows. The means are taken afterwards, so a refused frame that still changed the sum
        // would show up.
        EXPECT_FALSE(fromValues.addValues(nullptr, w + 1, h, {}));
        const Farray a = fromImages.mean(), b = fromValues.mean();
        EXPECT_TRUE(std::equal(a.data(), a.data() + w * h, b.data())) << w << " x " << h;
    }
}
