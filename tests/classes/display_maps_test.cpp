// Display range, colour maps, percentiles and the value histogram against
// numpy's and matplotlib's numbers; the spectrum's display modes and the
// pixel size that images carry through the operations.

#include "analysis.h"
#include "display_maps.h"
#include "spectrum_edit.h"
#include "test_support.h"
#include "vbfns1.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace quvo;

namespace {

Farray column(const std::vector<float>& v) {
    return Farray(static_cast<int>(v.size()), 1, v.data(), "values");
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace

TEST(DisplayMaps, IndexOfAValue) {
    const DisplayRange unit{0.0, 1.0};
    const struct {
        double v;
        int index;
    } cases[] = {{-0.5, 0}, {0.0, 0}, {1.0 / 256, 1}, {0.5, 128}, {255.0 / 256 - 1e-12, 254}, {255.0 / 256, 255},
                 {1.0, 255}, {7.0, 255}, {1e300, 255}, {kNaN, -1}, {kInf, -1}, {-kInf, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(displayIndex(c.v, unit), c.index) << c.v;
    // A range of no width: below it 0, from it on 255.
    EXPECT_EQ(displayIndex(2.0, {3.0, 3.0}), 0);
    EXPECT_EQ(displayIndex(3.0, {3.0, 3.0}), 255);
}

TEST(DisplayMaps, PercentilesAreNumpysLinearOnes) {
    // numpy.percentile(values.astype(float64), q) for q = 0, 0.1, 25, 50, 99.9, 100.
    const double qs[] = {0, 0.1, 25, 50, 99.9, 100};
    std::vector<float> ramp(1000);
    for (int i = 0; i < 1000; ++i)
        ramp[static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.37f + 5.0f;
    const struct {
        std::vector<float> values;
        double expected[6];
    } cases[] = {
        {{3, 1, 4, 1, 5, 9, 2, 6}, {1.0, 1.0, 1.75, 3.5, 8.979000000000001, 9.0}},
        {ramp, {5.0, 5.369629885673523, 97.40750122070312, 189.81500244140625, 374.26037976074224, 374.6300048828125}},
        {{7.5}, {7.5, 7.5, 7.5, 7.5, 7.5, 7.5}},
        // Values that are not finite are left out.
        {{-2, kNaN, 0.25f, 1e6f, kInf, -1e-3f, 42},
         {-2.0, -1.99200400000019, -0.0010000000474974513, 0.25, 996000.1680000004, 1000000.0}},
    };
    for (const auto& c : cases)
        for (int k = 0; k < 6; ++k) {
            const auto p = percentile(column(c.values), qs[k]);
            ASSERT_TRUE(p);
            EXPECT_NEAR(*p, c.expected[k], 1e-12 * std::max(1.0, std::fabs(c.expected[k])))
                << "q=" << qs[k] << " n=" << c.values.size();
        }
    EXPECT_FALSE(percentile(column({kNaN, kInf}), 50));
    EXPECT_FALSE(autoRange(column({kNaN})));
}

TEST(DisplayMaps, PercentilesOfALargePlaneAreASortsForEveryThreadCount) {
    // Many ranges on the workers: negatives, repeats, a few values far out,
    // values that are not finite; the reference sorts the finite values.
    const int X = 1500, Y = 1000;
    std::vector<float> v(static_cast<std::size_t>(X) * Y);
    std::uint32_t state = 12345;
    for (std::size_t k = 0; k < v.size(); ++k) {
        state = state * 1664525u + 1013904223u;
        const int r = static_cast<int>(state >> 8);
        v[k] = k % 997 == 0 ? kNaN : k % 1009 == 0 ? -kInf : k % 5 == 0 ? 3.0f
             : k % 7777 == 0 ? 1e30f : static_cast<float>(r % 200001 - 100000) * 0.015625f;
    }
    const Farray values(X, Y, v.data(), "values");
    std::vector<double> sorted;
    for (float f : v)
        if (std::isfinite(f))
            sorted.push_back(f);
    std::sort(sorted.begin(), sorted.end());
    auto reference = [&](double q) {
        const double at = q / 100.0 * static_cast<double>(sorted.size() - 1);
        const auto i = static_cast<std::size_t>(std::floor(at));
        const double gamma = at - std::floor(at);
        const double a = sorted[i], b = sorted[std::min(i + 1, sorted.size() - 1)];
        return gamma >= 0.5 ? b - (b - a) * (1.0 - gamma) : a + (b - a) * gamma;
    };
    const int before = workers::threadCount();
    ValueHistogram first;
    for (int threads : {1, 7}) {
        workers::setThreadCount(threads);
        for (double q : {0.0, 0.1, 20.0, 50.0, 99.9, 100.0})
            EXPECT_EQ(*percentile(values, q), reference(q)) << "q=" << q << ", " << threads << " workers";
        const DisplayRange automatic = *autoRange(values);
        EXPECT_EQ(automatic, (DisplayRange{reference(0.1), reference(99.9)}));
        const ValueHistogram h = valueHistogram(values, 128, automatic);
        if (threads == 1)
            first = h;
        EXPECT_EQ(h.counts, first.counts);
        EXPECT_EQ(h.below + h.above + h.nonFinite, first.below + first.above + first.nonFinite);
    }
    workers::setThreadCount(before);
}

TEST(DisplayMaps, AutoRangeLooksPastAHotPixel) {
    // A 16-bit image of values 100..1099 with one pixel at 65535: the full
    // range leaves almost everything in the bottom entries, Auto does not.
    std::vector<float> v(1001);
    for (int i = 0; i < 1000; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(100 + i);
    v[1000] = 65535.0f;
    const Farray values = column(v);
    const DisplayRange full = *fullRange(values);
    EXPECT_EQ(full, (DisplayRange{100.0, 65535.0}));
    const DisplayRange automatic = *autoRange(values);
    EXPECT_NEAR(automatic.lo, 101.0, 1e-9);     // numpy: 101.0
    EXPECT_NEAR(automatic.hi, 1099.0000000073255, 1e-9);  // numpy: 1099.0000000073255
    EXPECT_EQ(displayIndex(600.0, full), 1);
    EXPECT_EQ(displayIndex(600.0, automatic), 127);
}

TEST(DisplayMaps, ValueHistogramCountsAsNumpy) {
    // numpy.histogram(values, bins=N, range=(min, max)) of the float32 values
    // as doubles; 3.3333333f lies just below the edge 10/3, 10 closes the last bin.
    const std::vector<float> v = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0.1f, 9.99f, 3.3333333f, kNaN, -kInf};
    const struct {
        int bins;
        std::vector<std::uint64_t> counts;
    } cases[] = {{1, {14}}, {3, {6, 3, 5}}, {7, {3, 1, 3, 1, 2, 1, 3}}};
    for (const auto& c : cases) {
        const ValueHistogram h = valueHistogram(column(v), c.bins);
        EXPECT_EQ(h.counts, c.counts) << c.bins;
        EXPECT_EQ(h.nonFinite, 2u);
        ASSERT_EQ(h.edges.size(), static_cast<std::size_t>(c.bins) + 1);
        EXPECT_EQ(h.edges.front(), 0.0);
        EXPECT_EQ(h.edges.back(), 10.0);
    }
    EXPECT_EQ(valueHistogram(column(v), 3).edges[1], 3.3333333333333335);

    // One value: numpy widens the range by a half each way.
    const ValueHistogram single = valueHistogram(column({2, 2, 2}), 4);
    EXPECT_EQ(single.counts, (std::vector<std::uint64_t>{0, 0, 3, 0}));
    EXPECT_EQ(single.edges, (std::vector<double>{1.5, 1.75, 2.0, 2.25, 2.5}));
    EXPECT_EQ(valueHistogramCsv(single), "lower,upper,count\n1.5,1.75,0\n1.75,2,0\n2,2.25,3\n2.25,2.5,0\n");
    EXPECT_TRUE(valueHistogram(column({kNaN}), 4).counts.empty());
}

TEST(DisplayMaps, HistogramSpanSeesPastAHotPixel) {
    // 100..1099 and one pixel at 65535: over the full range every value but
    // one falls in the first two of 128 bins. The span is Auto widened by a
    // tenth each way (no further than the values go), and the hot pixel is
    // counted above it.
    std::vector<float> v(1001);
    for (int i = 0; i < 1000; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(100 + i);
    v[1000] = 65535.0f;
    v.push_back(kNaN);
    const Farray values = column(v);
    const ValueHistogram full = valueHistogram(values, 128);
    EXPECT_EQ(full.counts[0] + full.counts[1], 1000u);
    const DisplayRange automatic = *autoRange(values);
    const DisplayRange span = *histogramSpan(values, std::nullopt);
    const double margin = (automatic.hi - automatic.lo) / 10;
    EXPECT_EQ(span.lo, 100.0);
    EXPECT_DOUBLE_EQ(span.hi, automatic.hi + margin);
    const ValueHistogram h = valueHistogram(values, 128, span);
    EXPECT_EQ(h.below, 0u);
    EXPECT_EQ(h.above, 1u);
    EXPECT_EQ(h.nonFinite, 1u);
    EXPECT_EQ(h.edges.front(), span.lo);
    EXPECT_EQ(h.edges.back(), span.hi);
    std::uint64_t inside = 0, most = 0;
    for (std::uint64_t c : h.counts) {
        inside += c;
        most = std::max(most, c);
    }
    EXPECT_EQ(inside, 1000u);
    EXPECT_LE(most, 10u);  // spread over the bins, about 8 a bin

    // The current range is always inside; values below it are counted.
    const DisplayRange wide = *histogramSpan(values, DisplayRange{500.0, 70000.0});
    EXPECT_EQ(wide.lo, span.lo);
    EXPECT_EQ(wide.hi, 70000.0);
    const ValueHistogram narrow = valueHistogram(values, 4, DisplayRange{600.0, 700.0});
    EXPECT_EQ(narrow.below, 500u);
    EXPECT_EQ(narrow.above, 400u);
    // Alike values get the half-wide span numpy gives a single value.
    EXPECT_EQ(*histogramSpan(column({3, 3, 3}), std::nullopt), (DisplayRange{2.5, 3.5}));
    EXPECT_FALSE(histogramSpan(column({kNaN}), std::nullopt));
    EXPECT_TRUE(valueHistogram(values, 4, DisplayRange{1.0, 1.0}).counts.empty());
}

namespace {

// 1, 2 or 5 times a power of ten.
bool oneTwoFive(double v) {
    if (!(v > 0.0))
        return false;
    const double m = v / std::pow(10.0, std::floor(std::log10(v) + 1e-12));
    return std::abs(m - 1.0) < 1e-9 || std::abs(m - 2.0) < 1e-9 || std::abs(m - 5.0) < 1e-9;
}

// The smallest and largest finite value among the elements of byte level b,
// element skip left out.
std::pair<double, double> levelSpan(const VBfns& image, int b, std::size_t skip) {
    double lo = kInf, hi = -kInf;
    const int Y = image.getvby();
    for (int x = 0; x < image.getvbx(); ++x)
        for (int y = 0; y < Y; ++y) {
            const float v = image.getreal(x, y);
            if (static_cast<std::size_t>(x) * Y + y != skip && image.getbyte(x, y) == b && std::isfinite(v)) {
                lo = std::min<double>(lo, v);
                hi = std::max<double>(hi, v);
            }
        }
    return {lo, hi};
}

}  // namespace

TEST(ColourBar, MarksGiveTheValuesEachColourShows) {
    const std::size_t none = std::numeric_limits<std::size_t>::max();
    // An 8-bit image whose values are its bytes, 3 to 250.
    std::vector<unsigned char> bytes(40 * 30);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<unsigned char>(3 + k * 7 % 248);
    const VBfns eightBit(Image(40, 30, bytes.data(), "bytes"));
    // Deep values, 100 to 60000 with a hot pixel, as every real-valued result maps them.
    Farray deepValues(50, 40, "deep");
    for (int x = 0; x < 50; ++x)
        for (int y = 0; y < 40; ++y)
            deepValues.setel(x, y, 100.0f + static_cast<float>((x * 40 + y) % 997) * 3.5f);
    deepValues.setel(7, 9, 60000.0f);
    deepValues.setel(8, 9, kNaN);
    const VBfns deep = realImage(std::move(deepValues), "deep");
    // Signed values through the system's inverse transform, and a spectrum.
    const VBfns pattern = makeTestPattern();
    const VBfns spectrum = pattern.fft();
    VBfns wave(64, 48);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 48; ++y) {
            const float v = static_cast<float>(std::sin(x * 0.3) * 40.0 + std::cos(y * 0.2) * 25.0);
            wave.setel(x, y, 0, v, v, 0.0f);
        }
    const VBfns inverse = wave.fft().ifft();
    ASSERT_LT(finiteRangeOf(inverse.realplane()).low, -50.0);  // bytes from 128 down for negative values
    const std::size_t zero = 128 * 256 + 128;

    const struct {
        const char* what;
        const VBfns& image;
        std::size_t skip;  // the element the marks leave out
    } ordered[] = {{"deep", deep, none}, {"spectrum", spectrum, zero}, {"inverse", inverse, none}};
    for (const auto& c : ordered) {
        SCOPED_TRACE(c.what);
        const BarScale s = barScale(c.image, std::nullopt);
        ASSERT_FALSE(s.levels);
        ASSERT_GE(s.ticks.size(), 2u);
        std::array<std::pair<double, double>, 256> spans;
        double lo = kInf, hi = -kInf;
        for (int b = 0; b < 256; ++b) {
            spans[static_cast<std::size_t>(b)] = levelSpan(c.image, b, c.skip);
            lo = std::min(lo, spans[static_cast<std::size_t>(b)].first);
            hi = std::max(hi, spans[static_cast<std::size_t>(b)].second);
        }
        // Round values: multiples of one round step, or each 1, 2 or 5 times a power of ten.
        const double step = s.ticks[1].value - s.ticks[0].value;
        bool multiples = oneTwoFive(step), powers = true;
        for (const BarTick& t : s.ticks) {
            multiples = multiples && std::abs(t.value / step - std::round(t.value / step)) < 1e-6;
            powers = powers && (t.value == 0.0 || oneTwoFive(std::abs(t.value)));
        }
        EXPECT_TRUE(multiples || powers);
        for (std::size_t i = 0; i < s.ticks.size(); ++i) {
            const BarTick& t = s.ticks[i];
            EXPECT_GE(t.value, lo) << i;
            EXPECT_LE(t.value, hi) << i;
            // At the middle of the level that holds the value, else between the levels around it.
            int holder = -1, below = -1, above = 256;
            for (int b = 0; b < 256; ++b) {
                const auto [l, h] = spans[static_cast<std::size_t>(b)];
                if (l > h)
                    continue;  // a level no element uses
                if (l <= t.value && t.value <= h)
                    holder = b;
                if (h < t.value)
                    below = b;
                if (l > t.value && above == 256)
                    above = b;
            }
            if (holder >= 0) {
                EXPECT_EQ(t.entry, holder + 0.5) << i;
            } else {
                EXPECT_GT(t.entry, below + 0.5) << i;
                EXPECT_LT(t.entry, above + 0.5) << i;
            }
            // Far enough apart for their labels.
            if (i > 0) {
                EXPECT_GE(t.entry - s.ticks[i - 1].entry, 16.0);
                EXPECT_GT(t.value, s.ticks[i - 1].value);
            }
        }
    }
    // The spectrum's zero frequency is far above the rest, on level 0.
    EXPECT_GT(spectrum.getreal(128, 128), barScale(spectrum, std::nullopt).ticks.back().value);

    // Bytes that are the values read as values, round ones at their levels; a range spreads evenly.
    EXPECT_EQ(barScale(eightBit, std::nullopt),
              (BarScale{{{50.5, 50}, {100.5, 100}, {150.5, 150}, {200.5, 200}, {250.5, 250}}, false}));
    EXPECT_EQ(barScale(eightBit, DisplayRange{-1.0, 3.0}).ticks,
              (std::vector<BarTick>{{0, -1}, {64, 0}, {128, 1}, {192, 2}, {256, 3}}));
    EXPECT_EQ(levelScale().ticks.back(), (BarTick{255.5, 255}));

    // Magnitudes of signed values share their bytes: no order, so levels.
    const VBfns magnitudes(column({-2.0f, -1.0f, 0.0f, 1.0f, 2.0f}));
    ASSERT_EQ(magnitudes.getbyte(0, 0), magnitudes.getbyte(4, 0));
    EXPECT_EQ(barScale(magnitudes, std::nullopt), levelScale());
    EXPECT_TRUE(levelScale().levels);
    EXPECT_EQ(barScale(realImage(column({kNaN}), "nan"), std::nullopt), levelScale());
}

TEST(ColourBar, RangeMarksAtRoundValues) {
    const VBfns image(column({0.0f, 1.0f}));
    const struct {
        double lo, hi;
        std::vector<double> labels;
    } cases[] = {
        {-1.0, 3.0, {-1, 0, 1, 2, 3}},
        {0.0, 255.0, {0, 50, 100, 150, 200, 250}},
        {0.0, 1.0, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {-1.8309, 3.75, {-1, 0, 1, 2, 3}},
        {0.99268, 1.0, {0.994, 0.996, 0.998, 1}},
        {0.1, 0.3, {0.1, 0.15, 0.2, 0.25, 0.3}},
        {-0.7, 0.7, {-0.5, 0, 0.5}},
        {1234.0, 5678.0, {2000, 3000, 4000, 5000}},
        {-60000.0, -100.0, {-60000, -50000, -40000, -30000, -20000, -10000}},
        {1e-7, 9e-7, {2e-7, 4e-7, 6e-7, 8e-7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << " .. " << c.hi);
        const BarScale s = barScale(image, DisplayRange{c.lo, c.hi});
        EXPECT_FALSE(s.levels);
        std::vector<double> labels;
        for (const BarTick& t : s.ticks) {
            labels.push_back(t.value);
            // Each mark sits where its value lies on the bar.
            EXPECT_NEAR(t.entry, (t.value - c.lo) / (c.hi - c.lo) * 256.0, 1e-9);
            EXPECT_GE(t.entry, 0.0);
            EXPECT_LE(t.entry, 256.0);
        }
        ASSERT_EQ(labels.size(), c.labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i)
            EXPECT_DOUBLE_EQ(labels[i], c.labels[i]) << i;
    }
    // A range with no width keeps its two ends.
    EXPECT_EQ(barScale(image, DisplayRange{2.0, 2.0}).ticks.size(), 5u);
}

TEST(DisplayMaps, NonFiniteValuesShowTheirOwnColour) {
    Farray values = column({0.0f, kNaN, 1.0f, kInf, -kInf});
    const VBfns image = realImage(std::move(values), "holes");
    const std::uint32_t magenta = 0xff00ff;
    ViewLook chosen;
    chosen.map = ColourMap::inferno;
    chosen.nonFinite = Rgb{0, 200, 10};
    const struct {
        const char* what;
        ViewLook look;
        std::uint32_t hole;
    } cases[] = {{"range", ViewLook{DisplayRange{0.0, 1.0}, ColourMap::grey}, magenta},
                 {"map without range", ViewLook{std::nullopt, ColourMap::magma}, magenta},
                 {"chosen colour", chosen, 0x00c80a}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RgbRaster r = lookRaster(image, c.look, ViewScale{1, 1}, 0, 0, 5, 1);
        ASSERT_EQ(r.pixels.size(), 5u);
        for (const std::size_t k : {1u, 3u, 4u})
            EXPECT_EQ(r.pixels[k], c.hole) << k;
        // Finite values keep the map's colours.
        EXPECT_NE(r.pixels[0], c.hole);
        EXPECT_NE(r.pixels[2], c.hole);
    }
}

TEST(ColourBar, SameMarksForEveryThreadCount) {
    // Several ranges of elements each find their levels' values.
    Farray values(600, 400, "values");
    for (int x = 0; x < 600; ++x)
        for (int y = 0; y < 400; ++y)
            values.setel(x, y, static_cast<float>(std::sin(0.01 * x * y) * 1000.0 + (x * 31 + y * 17) % 101));
    const VBfns image = realImage(std::move(values), "values");
    const int before = workers::threadCount();
    workers::setThreadCount(1);
    const BarScale one = barScale(image, std::nullopt);
    workers::setThreadCount(7);
    const BarScale seven = barScale(image, std::nullopt);
    workers::setThreadCount(before);
    EXPECT_FALSE(one.levels);
    EXPECT_GE(one.ticks.size(), 2u);
    EXPECT_EQ(seven, one);
}

TEST(DisplayMaps, TablesAreMatplotlibs) {
    std::ifstream in(fixture("colour-map-spots.csv"));
    ASSERT_TRUE(in) << "colour-map-spots.csv";
    std::string line;
    std::getline(in, line);  // header
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream cells(line);
        std::string word, field;
        std::getline(cells, word, ',');
        int values[4] = {};
        for (int& v : values) {
            std::getline(cells, field, ',');
            v = std::stoi(field);
        }
        const auto map = colourMapNamed(word);
        ASSERT_TRUE(map) << word;
        const Rgb expected{static_cast<unsigned char>(values[1]), static_cast<unsigned char>(values[2]),
                           static_cast<unsigned char>(values[3])};
        EXPECT_EQ(colourTable(*map)[static_cast<std::size_t>(values[0])], expected) << line;
        ++checked;
    }
    EXPECT_GT(checked, 0);
    for (int i : {0, 77, 255}) {
        const auto g = static_cast<unsigned char>(i);
        EXPECT_EQ(colourTable(ColourMap::grey)[static_cast<std::size_t>(i)], (Rgb{g, g, g}));
    }
    EXPECT_EQ(colourMapNamed("RdBu"), ColourMap::rdbu);
    EXPECT_FALSE(colourMapNamed("jet"));
}

TEST(DisplayMaps, PixelsThroughRangeAndMap) {
    VBfns image(2, 2);
    image.setel(0, 0, 10, 0.0f, 0.0f, 0.0f);
    image.setel(1, 0, 20, 0.5f, 0.0f, 0.0f);
    image.setel(0, 1, 30, kNaN, 0.0f, 0.0f);
    image.setel(1, 1, 40, 9.0f, 0.0f, 0.0f);
    const ColourTable& inferno = colourTable(ColourMap::inferno);
    // Rows top first: (0,0) (1,0) / (0,1) (1,1).
    const std::vector<Rgb> ranged = displayPixels(image, DisplayRange{0.0, 1.0}, ColourMap::inferno);
    EXPECT_EQ(ranged, (std::vector<Rgb>{inferno[0], inferno[128], Rgb{0, 0, 0}, inferno[255]}));
    // Without a range the byte plane picks the entries.
    const std::vector<Rgb> bytes = displayPixels(image, std::nullopt, ColourMap::inferno);
    EXPECT_EQ(bytes, (std::vector<Rgb>{inferno[10], inferno[20], inferno[30], inferno[40]}));
}

TEST(DisplayMaps, SpectrumModesReadTheComplexPlaneInPlace) {
    VBfns image(6, 4);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 4; ++y) {
            const float v = static_cast<float>((5 * x + 3 * y) % 7) - 2.5f;
            image.setel(x, y, 0, v, v, 0.0f);
        }
    const VBfns spectrum = image.fft();
    const FCarray& z = spectrum.complexplane();
    const VBfns power = spectrumView(spectrum, SpectrumMode::powerDb);
    const VBfns phase = spectrumView(spectrum, SpectrumMode::phase);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 4; ++y) {
            // The magnitude of element (x, y) sits at ((x + 3) mod 6, (y + 2) mod 4), and so do these.
            const FComplex e = z.getel(x, y);
            const int xd = (x + 3) % 6, yd = (y + 2) % 4;
            ASSERT_FLOAT_EQ(spectrum.getreal(xd, yd), std::hypot(e.re, e.im));
            const double p = 10.0 * std::log10(double(e.re) * e.re + double(e.im) * e.im);
            if (std::isfinite(p))
                EXPECT_FLOAT_EQ(power.getreal(xd, yd), static_cast<float>(p));
            else
                EXPECT_FALSE(std::isfinite(power.getreal(xd, yd)));
            EXPECT_FLOAT_EQ(phase.getreal(xd, yd), static_cast<float>(std::atan2(double(e.im), double(e.re))));
        }
    // Only the picture and the values shown change: the complex plane and the flag stay.
    EXPECT_EQ(power.getfreq(), 1);
    EXPECT_EQ(std::memcmp(power.complexplane().data(), z.data(), sizeof(FComplex) * 24), 0);
    double lo = 0, hi = 0;
    const FiniteRange range = finiteRangeOf(phase.realplane());
    ASSERT_TRUE(range.any);
    lo = range.low;
    hi = range.high;
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(phase.getbyte(x, y),
                      static_cast<unsigned char>(std::floor((phase.getreal(x, y) - lo) * 255.0 / (hi - lo) + 0.5)));
}

TEST(PixelSize, CarriedThroughTheOperations) {
    VBfns image = makeTestPattern();
    image.setpixelsize(makePixelSize(0.5, 0.25, LengthUnit::nm));
    // A spectrum's step is 1 / (N size) cycles per unit; the inverse gives the size back.
    const VBfns spectrum = image.fft();
    EXPECT_EQ(spectrum.getpixelsize(), (PixelSize{1.0 / 128, 1.0 / 64, LengthUnit::nm, true}));
    EXPECT_EQ(spectrum.ifft().getpixelsize(), image.getpixelsize());
    EXPECT_EQ(spatialPixelSize(spectrum), image.getpixelsize());
    VBfns moved = VBfns::fftOf(VBfns(image));
    EXPECT_EQ(moved.getpixelsize(), spectrum.getpixelsize());
    // Derived images keep it; a zoom's elements are a quarter as large.
    for (const VBfns& derived : {image.smooth3x3(), image.rice5(), hannWindow(image), gaussSmooth(image, 2.0)})
        EXPECT_EQ(derived.getpixelsize(), image.getpixelsize());
    EXPECT_EQ(makeZoom(image, 100, 100).getpixelsize(), (PixelSize{0.125, 0.0625, LengthUnit::nm, false}));
    // The spectrum edits give images in space, of a spectrum too.
    EXPECT_EQ(notchFilter(image, 5, 5, 2).getpixelsize(), image.getpixelsize());
    EXPECT_EQ(notchFilter(spectrum, 5, 5, 2).getpixelsize(), image.getpixelsize());
    EXPECT_EQ(cropRegion(image, Region{1, 2, 8, 8}).getpixelsize(), image.getpixelsize());
    VBfns assigned;
    assigned = image;
    EXPECT_EQ(assigned.getpixelsize(), image.getpixelsize());
    // Without a size, none anywhere.
    EXPECT_FALSE(makeTestPattern().fft().getpixelsize().known());
}

TEST(PixelSize, UnitsAndBestUnit) {
    double factor = 0;
    const struct {
        const char* word;
        std::optional<LengthUnit> unit;
        double factor;
    } words[] = {{"m", LengthUnit::m, 1},         {"mm", LengthUnit::mm, 1},       {"um", LengthUnit::um, 1},
                 {"\u00b5m", LengthUnit::um, 1},  {"micron", LengthUnit::um, 1},  {"nm", LengthUnit::nm, 1},
                 {"A", LengthUnit::angstrom, 1}, {"Angstrom", LengthUnit::angstrom, 1}, {"cm", LengthUnit::mm, 10},
                 {"inch", LengthUnit::mm, 25.4},  {"pc", std::nullopt, 1},         {"", std::nullopt, 1}};
    for (const auto& w : words) {
        EXPECT_EQ(parseUnit(w.word, factor), w.unit) << w.word;
        if (w.unit) {
            EXPECT_EQ(factor, w.factor) << w.word;
        }
    }
    EXPECT_EQ(pixelSizeInMetres(2.5e-6, 3e-6), (PixelSize{2.5, 3.0, LengthUnit::um, false}));
    EXPECT_EQ(pixelSizeInMetres(5e-11, 5e-11).unit, LengthUnit::angstrom);
    EXPECT_FALSE(makePixelSize(0.0, 1.0, LengthUnit::nm).known());
    EXPECT_FALSE(makePixelSize(1.0, std::nan(""), LengthUnit::nm).known());
}

TEST(PixelSize, PeaksGiveTheirPeriodInTheUnit) {
    // Stripes 8 pixels apart along x and 4 along y, on pixels 0.5 nm wide and
    // 2 nm high: periods of 4 nm and 8 nm.
    VBfns image(64, 32);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 32; ++y) {
            const float v = static_cast<float>(std::cos(2 * M_PI * x / 8.0) + 0.5 * std::cos(2 * M_PI * y / 4.0));
            image.setel(x, y, 0, v, v, 0.0f);
        }
    image.setpixelsize(makePixelSize(0.5, 2.0, LengthUnit::nm));
    const std::vector<SpectrumPeak> peaks = findPeaks(image, 2);
    ASSERT_EQ(peaks.size(), 2u);
    std::istringstream csv(peaksCsv(peaks, image.fft()));  // of the spectrum: the same units
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "u,v,frequency,period,direction,power,period_nm");
    std::vector<double> periods;
    while (std::getline(csv, line))
        periods.push_back(std::stod(line.substr(line.rfind(',') + 1)));
    ASSERT_EQ(periods.size(), 2u);
    EXPECT_NEAR(periods[0], 4.0, 1e-6);
    EXPECT_NEAR(periods[1], 8.0, 1e-6);
    EXPECT_EQ(peaksCsv(peaks, makeTestPattern()), peaksCsv(peaks));  // no size, no column
}

TEST(ScaleBar, RoundLengthIsOneTwoOrFiveTimesAPowerOfTen) {
    const struct {
        double most, length;
    } cases[] = {{1.0, 1.0},   {1.99, 1.0}, {2.0, 2.0},   {4.999, 2.0}, {5.0, 5.0}, {9.99, 5.0},
                 {10.0, 10.0}, {0.3, 0.2},  {1e-3, 1e-3}, {730, 500},   {1e9, 1e9}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(roundLength(c.most), c.length) << c.most;
    for (const double bad : {0.0, -1.0, std::nan(""), HUGE_VAL})
        EXPECT_EQ(roundLength(bad), 0.0) << bad;
}
