// Regions, statistics, spectrum masks, the masked inverse and the peaks,
// against values worked out by hand or from the definitions directly.

#include "spectrum_edit.h"
#include "test_support.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace quvo;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A real image from f(x, y).
template <class F>
VBfns imageOf(int X, int Y, F f) {
    VBfns image(X, Y);
    for (int x = 0; x < X; ++x)
        for (int y = 0; y < Y; ++y) {
            const float v = static_cast<float>(f(x, y));
            image.setel(x, y, 0, v, v, 0.0f);
        }
    return image;
}

// Cosines of frequencies (fu, fv) cycles over the whole width and height.
VBfns lattice(int X, int Y, const std::vector<std::pair<double, double>>& waves) {
    return imageOf(X, Y, [&](int x, int y) {
        double s = 0.0;
        for (auto [fu, fv] : waves)
            s += std::cos(2 * kPi * (fu * x / X + fv * y / Y));
        return s;
    });
}

// Hann window as the filter applies it.
VBfns hann(const VBfns& image) {
    const int X = image.getvbx(), Y = image.getvby();
    return imageOf(X, Y, [&](int x, int y) {
        const double wx = 0.5 - 0.5 * std::cos(2 * kPi * x / (X - 1));
        const double wy = 0.5 - 0.5 * std::cos(2 * kPi * y / (Y - 1));
        return image.getreal(x, y) * wx * wy;
    });
}

}  // namespace

TEST(Regions, OnImageAndCrop) {
    const VBfns image = imageOf(6, 4, [](int x, int y) { return 10 * x + y; });
    struct Case {
        Region r;
        bool on;
    } cases[] = {{{0, 0, 6, 4}, true},  {{5, 3, 1, 1}, true},  {{1, 1, 0, 2}, false}, {{-1, 0, 2, 2}, false},
                 {{5, 0, 2, 1}, false}, {{0, 3, 1, 2}, false}, {{2147483647, 0, 2147483647, 1}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(regionOnImage(image, c.r), c.on) << c.r.x << "," << c.r.y << "," << c.r.width << "," << c.r.height;

    const VBfns crop = cropRegion(image, Region{2, 1, 3, 2});
    ASSERT_EQ(crop.getvbx(), 3);
    ASSERT_EQ(crop.getvby(), 2);
    EXPECT_EQ(crop.getfreq(), 0);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) {
            EXPECT_EQ(crop.getreal(x, y), 10 * (x + 2) + y + 1);
            EXPECT_EQ(crop.getcomplex(x, y).re, crop.getreal(x, y));
        }
    // Bytes as the filters show theirs: the smallest value black, the largest white.
    EXPECT_EQ(crop.getbyte(0, 0), 0);
    EXPECT_EQ(crop.getbyte(2, 1), 255);
}

TEST(Regions, StatisticsOfFiniteValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Column x = 0 holds 1, 2, inf; column 1 holds 4, nan, 6.
    const float values[2][3] = {{1, 2, inf}, {4, nan, 6}};
    const VBfns image = imageOf(2, 3, [&](int x, int y) { return values[x][y]; });

    const RegionStats all = imageStats(image);
    EXPECT_EQ(all.count, 4u);
    EXPECT_EQ(all.nonFinite, 2u);
    EXPECT_DOUBLE_EQ(all.sum, 13.0);
    EXPECT_DOUBLE_EQ(all.mean, 3.25);
    EXPECT_DOUBLE_EQ(all.sd, std::sqrt((2.25 * 2.25 + 1.25 * 1.25 + 0.75 * 0.75 + 2.75 * 2.75) / 3));
    EXPECT_EQ(all.min, 1.0);
    EXPECT_EQ(all.max, 6.0);

    // Clipped to the image; a single value has no sd, no value no mean.
    const RegionStats corner = regionStats(image, Region{1, 2, 5, 5});
    EXPECT_EQ(corner.count, 1u);
    EXPECT_EQ(corner.mean, 6.0);
    EXPECT_TRUE(std::isnan(corner.sd));
    const RegionStats none = regionStats(image, Region{0, 2, 1, 1});
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(none.nonFinite, 1u);
    EXPECT_TRUE(std::isnan(none.mean) && std::isnan(none.min) && std::isnan(none.max));
    EXPECT_EQ(statsCsv(none), "count,mean,sd,min,max,sum,non_finite\n0,nan,nan,nan,nan,0,1\n");
}

TEST(Regions, EllipseTakesPixelCentres) {
    // In a 5 x 3 box the inscribed ellipse takes the middle row whole and
    // the three middle pixels of the rows above and below.
    const Region box{0, 0, 5, 3};
    const char* rows[] = {".###.", "#####", ".###."};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(insideEllipse(box, x, y), rows[y][x] == '#') << x << "," << y;
    const VBfns ones = imageOf(7, 5, [](int, int) { return 1.0; });
    EXPECT_EQ(ellipseStats(ones, Region{1, 1, 5, 3}).count, 11u);
    std::vector<bool> selected(35, false);
    selected[3] = selected[34] = true;
    EXPECT_EQ(maskedStats(ones, selected).count, 2u);
    EXPECT_EQ(maskedStats(ones, std::vector<bool>(3, true)).count, 0u);
}

TEST(Masks, ShapesActWithTheirPartners) {
    // 8 x 7 window: zero frequency at pixel (4, 3).
    const int W = 8, H = 7;
    const MaskShape stop = windowShape(W, H, Region{5, 4, 2, 1}, MaskShapeKind::rectangle, MaskAction::stop);
    EXPECT_DOUBLE_EQ(stop.centreU, 1.5);
    EXPECT_DOUBLE_EQ(stop.centreV, 1.0);
    const SpectrumMask mask = buildMask(W, H, {stop});
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y) {
            const bool stopped = (y == 4 && (x == 5 || x == 6)) || (y == 2 && (x == 3 || x == 2));
            EXPECT_EQ(mask.at(x, y), stopped ? 0.0f : 1.0f) << x << "," << y;
        }

    // A pass shape keeps only what it covers; a stop inside it then removes.
    const MaskShape pass = circleShape(0, 0, 2, MaskAction::pass);
    const MaskShape hole = circleShape(0, 0, 0.5, MaskAction::stop);
    const SpectrumMask band = buildMask(W, H, {hole, pass});
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y) {
            const int u = x - 4, v = y - 3;
            const bool passes = u * u + v * v <= 4 && !(u == 0 && v == 0);
            EXPECT_EQ(band.at(x, y), passes ? 1.0f : 0.0f) << u << "," << v;
        }
}

TEST(Masks, SoftEdgeFallsByCosineOutsideTheShape) {
    const int W = 32, H = 32;
    const SpectrumMask mask = buildMask(W, H, {circleShape(6, 0, 2, MaskAction::stop)}, 4.0);
    // Along v = 0 from the centre of the circle at u = 6 (pixel 22).
    const double expected[] = {0, 0, 0, 0.5 - 0.5 * std::cos(kPi / 4), 0.5, 0.5 + 0.5 * std::cos(kPi / 4), 1, 1};
    for (int d = 0; d < 8; ++d)
        EXPECT_NEAR(mask.at(22 + d, 16), expected[d], 1e-6) << d;
    // The partner at u = -6 is the same shape mirrored.
    for (int x = 0; x < W; ++x)
        for (int y = 1; y < H; ++y)
            EXPECT_EQ(mask.at(x, y), mask.at((32 - x) % 32, 32 - y)) << x << "," << y;
}

TEST(Masks, PictureRoundTrip) {
    SpectrumMask mask(3, 2);
    const float weights[] = {0.0f, 1.0f, 0.5f, 0.2f, 2.0f, -1.0f};
    std::memcpy(mask.data(), weights, sizeof weights);
    const Image picture = maskPicture(mask);
    const unsigned char bytes[] = {0, 255, 128, 51, 255, 0};
    EXPECT_EQ(std::memcmp(picture.data(), bytes, sizeof bytes), 0);
    const SpectrumMask back = maskFromImage(VBfns(picture));
    ASSERT_EQ(back.width(), 3);
    EXPECT_FLOAT_EQ(back.data()[2], 128.0f / 255.0f);
    EXPECT_FALSE(back.allPass());
    EXPECT_TRUE(SpectrumMask(4, 4).allPass());
    // A copy is deep; one weight off 1 anywhere in a large mask is found.
    SpectrumMask copy = back;
    copy.set(0, 0, 0.25f);
    EXPECT_FLOAT_EQ(back.at(0, 0), 0.0f);
    copy = back;
    EXPECT_EQ(std::memcmp(copy.data(), back.data(), 6 * sizeof(float)), 0);
    SpectrumMask large(1000, 700);
    EXPECT_TRUE(large.allPass());
    large.set(999, 699, 0.999f);
    EXPECT_FALSE(large.allPass());
    EXPECT_TRUE(SpectrumMask(0, 5).empty());
}

TEST(MaskedInverse, StopsOneWaveAndKeepsTheOther) {
    const int W = 32, H = 16;
    const VBfns waves = lattice(W, H, {{3, 2}, {8, 0}});
    const VBfns keep = lattice(W, H, {{8, 0}});
    // Stop the wave at (3, 2) and, with it, its partner at (-3, -2).
    const VBfns result = maskedInverse(waves, buildMask(W, H, {circleShape(3, 2, 1, MaskAction::stop)}));
    ASSERT_EQ(result.getvbx(), W);
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y)
            ASSERT_NEAR(result.getreal(x, y), keep.getreal(x, y), 1e-5) << x << "," << y;
    // A spectrum window's mask works on the spectrum it holds: the same image.
    const VBfns viaSpectrum = maskedInverse(waves.fft(), buildMask(W, H, {circleShape(3, 2, 1, MaskAction::stop)}));
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y)
            ASSERT_NEAR(viaSpectrum.getreal(x, y), keep.getreal(x, y), 1e-5);
    // The notch is that mask without a mask of the whole size.
    const VBfns notched = notchFilter(waves, 3, 2, 1);
    EXPECT_EQ(std::memcmp(notched.realplane().data(), result.realplane().data(), W * H * sizeof(float)), 0);
    // A mask of another size changes nothing.
    const VBfns refused = maskedInverse(waves, SpectrumMask(W, H + 1, 0.0f));
    EXPECT_EQ(refused.getreal(1, 1), waves.getreal(1, 1));
}

// The transform of real values made from one of half the width equals the
// complex transform to float precision: widths odd (no halving), twice an
// odd and twice an even number, 2 (one column pair), heights odd and 1; and
// it is the same for every thread count.
TEST(Spectrum, RealColumnsTransformIsTheComplexOneForEveryThreadCount) {
    const int sizes[][2] = {{2, 1}, {2, 5}, {7, 6}, {10, 9}, {12, 8}, {64, 48}, {96, 1}};
    for (const auto& size : sizes) {
        const int W = size[0], H = size[1];
        const VBfns image = imageOf(W, H, [](int x, int y) { return std::sin(0.37 * x * x + 1.3 * y) + 0.01 * x * y; });
        const float* f = image.realplane().data();
        const auto column = [&](std::size_t x, float* out) {
            std::copy(f + x * H, f + (x + 1) * H, out);
        };
        const Spectrum complex = Spectrum::ofRealPlane(image);
        const Spectrum real = Spectrum::ofRealColumns(W, H, column);
        ASSERT_EQ(real.width(), W);
        ASSERT_EQ(real.height(), H);
        double largest = 0.0, difference = 0.0;
        for (std::size_t k = 0; k < static_cast<std::size_t>(W) * H; ++k) {
            largest = std::max(largest, std::hypot(double(complex.re()[k]), double(complex.im()[k])));
            difference = std::max(difference, std::hypot(double(real.re()[k]) - complex.re()[k],
                                                         double(real.im()[k]) - complex.im()[k]));
        }
        EXPECT_LT(difference, 1e-6 * largest) << W << " x " << H;
        workers::setThreadCount(3);
        const Spectrum three = Spectrum::ofRealColumns(W, H, column);
        workers::setThreadCount(0);
        EXPECT_EQ(0, std::memcmp(three.re(), real.re(), sizeof(float) * W * H)) << W << " x " << H;
        EXPECT_EQ(0, std::memcmp(three.im(), real.im(), sizeof(float) * W * H)) << W << " x " << H;
    }
}

TEST(Peaks, LatticeReadToAFractionOfABin) {
    const int W = 128, H = 96;
    const std::vector<std::pair<double, double>> waves = {{10.3, 5.6}, {-7.45, 20.2}, {30.8, 0.0}};
    const std::vector<SpectrumPeak> peaks = findPeaks(hann(lattice(W, H, waves)), 3);
    ASSERT_EQ(peaks.size(), 3u);
    for (auto [fu, fv] : waves) {
        // Listed in the half plane v > 0, or v = 0 and u > 0.
        if (fv < 0 || (fv == 0 && fu < 0)) {
            fu = -fu;
            fv = -fv;
        }
        bool found = false;
        for (const SpectrumPeak& p : peaks)
            if (std::fabs(p.u - fu) < 0.05 && std::fabs(p.v - fv) < 0.05) {
                found = true;
                EXPECT_NEAR(p.frequency, std::hypot(p.u / W, p.v / H), 1e-12);
                EXPECT_NEAR(p.period * p.frequency, 1.0, 1e-12);
                EXPECT_NEAR(p.direction, std::atan2(-p.v, p.u) * 180 / kPi, 1e-12);
            }
        EXPECT_TRUE(found) << fu << "," << fv;
    }
    for (std::size_t k = 1; k < peaks.size(); ++k)
        EXPECT_GE(peaks[k - 1].power, peaks[k].power);
}

TEST(Peaks, RulesOfTheDefinition) {
    // Waves at whole bins: no window, no sub-bin shift. (2, 1) is too close
    // to the centre, (0, -5) is listed as its partner (0, 5), and
    // (-4, 0) as (4, 0).
    const VBfns image = lattice(16, 16, {{2, 1}, {0, -5}, {-4, 0}});
    const std::vector<SpectrumPeak> all = findPeaks(image, 3);
    ASSERT_GE(all.size(), 2u);
    // Rounding noise may make small maxima of its own, far below the waves.
    if (all.size() > 2) {
        EXPECT_LT(all[2].power, 1e-3);
    }
    for (const SpectrumPeak& p : std::vector<SpectrumPeak>(all.begin(), all.begin() + 2)) {
        const bool known = (p.ku == 0 && p.kv == 5) || (p.ku == 4 && p.kv == 0);
        EXPECT_TRUE(known) << p.ku << "," << p.kv;
        EXPECT_NEAR(p.u, p.ku, 1e-6);
        EXPECT_NEAR(p.power, 128.0 * 128.0, 1.0);  // (16 * 16 / 2)^2
    }
    EXPECT_TRUE(findPeaks(image, 0).empty());
    EXPECT_TRUE(findPeaks(VBfns(imageOf(8, 8, [](int, int) { return 1.0; })), 5).empty());
}

// On even sizes the Nyquist row and column have pairs of their own: a wave
// there is listed once, with u >= 0, and a spot refined past Nyquist comes
// back on the other side, inside (-W/2, W/2] x (-H/2, H/2].
TEST(Peaks, NyquistRowAndColumnAreListedAndRefinementsWrap) {
    const struct {
        int W, H;
        double fu, fv;  // the wave
        int ku, kv;     // the element listed
        double u, v;    // the refined position, to within tolerance
        double tolerance;
    } cases[] = {
        {512, 384, 10, 192, 10, -192, 10, 192, 1e-6},       // the Nyquist row: v = -H/2 is its own
        {64, 48, -7, 24, 7, -24, 7, 24, 1e-6},              // (-7, -24) pairs with (7, -24) there
        {64, 48, 32, 0, -32, 0, 32, 0, 1e-6},               // the Nyquist column on v = 0
        {64, 48, 32, -5, -32, 5, 32, 5, 1e-6},              // the Nyquist column: v > 0 as elsewhere
        {512, 64, 255.6, 3.3, -256, 3, 255.6, 3.3, 0.15},   // refined past u = W/2
        {64, 47, 31.7, 5, -32, 5, 31.7, 5, 0.15},           // and on an odd height as well
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " (" + std::to_string(c.fu) + ", " +
                     std::to_string(c.fv) + ")");
        VBfns image = lattice(c.W, c.H, {{c.fu, c.fv}});
        if (c.tolerance > 1e-3)
            image = hann(image);
        const std::vector<SpectrumPeak> peaks = findPeaks(image, 1);
        ASSERT_EQ(peaks.size(), 1u);
        const SpectrumPeak& p = peaks.front();
        EXPECT_EQ(p.ku, c.ku);
        EXPECT_EQ(p.kv, c.kv);
        EXPECT_NEAR(p.u, c.u, c.tolerance);
        EXPECT_NEAR(p.v, c.v, c.tolerance);
        EXPECT_GT(p.u, -c.W / 2.0);
        EXPECT_LE(p.u, c.W / 2.0);
        EXPECT_GT(p.v, -c.H / 2.0);
        EXPECT_LE(p.v, c.H / 2.0);
        EXPECT_NEAR(p.frequency, std::hypot(p.u / c.W, p.v / c.H), 1e-12);
        EXPECT_NEAR(p.direction, std::atan2(-p.v, p.u) * 180 / kPi, 1e-9);
    }
}

TEST(Peaks, SameForEveryThreadCount) {
    const int before = workers::threadCount();
    const VBfns image = imageOf(300, 257, [](int x, int y) { return std::sin(0.37 * x * y) + ((x * 7 + y * 13) % 17); });
    workers::setThreadCount(1);
    const std::vector<SpectrumPeak> one = findPeaks(image, 50);
    const VBfns inverseOne = maskedInverse(image, buildMask(300, 257, {circleShape(5.5, 7, 3, MaskAction::stop)}, 2));
    workers::setThreadCount(7);
    const std::vector<SpectrumPeak> seven = findPeaks(image, 50);
    const VBfns inverseSeven = maskedInverse(image, buildMask(300, 257, {circleShape(5.5, 7, 3, MaskAction::stop)}, 2));
    workers::setThreadCount(before);
    ASSERT_EQ(one.size(), 50u);
    ASSERT_EQ(seven.size(), one.size());
    for (std::size_t k = 0; k < one.size(); ++k) {
        EXPECT_EQ(one[k].ku, seven[k].ku);
        EXPECT_EQ(one[k].kv, seven[k].kv);
        EXPECT_EQ(one[k].power, seven[k].power);
    }
    EXPECT_EQ(std::memcmp(inverseOne.realplane().data(), inverseSeven.realplane().data(), 300 * 257 * sizeof(float)), 0);
}
