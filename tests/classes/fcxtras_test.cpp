// Convolution, autocorrelations, lag windows, Gaussian filters and the
// amplitude models of the complex array, checked against direct sums.
#include "fcxtras.h"

#include "farray.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using C = std::complex<double>;

// A plain X x Y grid of doubles, the reference side of every comparison.
struct Grid {
    int X, Y;
    // Cells are stored row by row, with (x, y) at x * Y + y, and start at zero, so the sums below
    // can add straight into a new grid.
    std::vector<C> v;
    Grid(int x, int y) : X(x), Y(y), v(std::size_t(x) * y) {}
    // Indices wrap in both directions. C++ keeps the sign in %, hence the second step: for X = 4,
    // x = -1 gives -1, then 3, then 3. Both sizes must be non-zero.
    C& at(int x, int y) { return v[std::size_t(((x % X) + X) % X) * Y + ((y % Y) + Y) % Y]; }
    // Casting const away only reuses the wrapping above; the cell is returned by value, so nothing
    // is written.
    C at(int x, int y) const { return const_cast<Grid*>(this)->at(x, y); }
};

// The fixed seed makes a run repeatable. Values are rounded to float here, so toarray copies them
// without loss and both sides of a comparison start from equal data.
Grid randomgrid(int X, int Y, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Grid g(X, Y);
    for (C& c : g.v)
        c = C(static_cast<float>(d(gen)), static_cast<float>(d(gen)));
    return g;
}

FCarray toarray(const Grid& g, const char* name = "data") {
    FCarray a(g.X, g.Y, name);
    for (int x = 0; x < g.X; ++x)
        for (int y = 0; y < g.Y; ++y)
            a.setel(x, y, static_cast<float>(g.at(x, y).real()), static_cast<float>(g.at(x, y).imag()));
    return a;
}

// The sizes are asserted first so that the loops stay inside the array. A failed ASSERT leaves
// only this helper, and the calling test goes on.
void expectnear(const FCarray& a, const Grid& want, double tol) {
    ASSERT_EQ(a.xdim(), want.X);
    ASSERT_EQ(a.ydim(), want.Y);
    for (int x = 0; x < want.X; ++x)
        for (int y = 0; y < want.Y; ++y) {
            const FComplex z = a.getel(x, y);
            EXPECT_NEAR(z.re, want.at(x, y).real(), tol) << "at " << x << "," << y;
            EXPECT_NEAR(z.im, want.at(x, y).imag(), tol) << "at " << x << "," << y;
        }
}

// Direct sum over f(u, v) * a(x - u, y - v), where at() wraps the negative differences. The work
// grows with the square of the cell count, 4096 products for 8 x 8, so the grids stay small.
Grid circularconvolution(const Grid& f, const Grid& a) {
    Grid c(f.X, f.Y);
    for (int x = 0; x < f.X; ++x)
        for (int y = 0; y < f.Y; ++y)
            for (int u = 0; u < f.X; ++u)
                for (int v = 0; v < f.Y; ++v)
                    c.at(x, y) += f.at(u, v) * a.at(x - u, y - v);
    return c;
}

// Works on a copy and leaves f unchanged. The grid must have at least one cell, since the sum is
// divided by the cell count.
Grid minusmean(const Grid& f) {
    C mean;
    for (const C& c : f.v)
        mean += c;
    mean /= double(f.v.size());
    Grid g = f;
    for (C& c : g.v)
        c -= mean;
    return g;
}

// sum over x' of f(x') conj(f(x' - lag)), cyclic or with zeros outside.
C correlation(const Grid& f, int lx, int ly, bool cyclic) {
    C s;
    for (int x = 0; x < f.X; ++x)
        for (int y = 0; y < f.Y; ++y) {
            const int u = x - lx, v = y - ly;
            // Without wrapping, a partner cell outside the grid counts as zero. In the cyclic case
            // the test is skipped and at() folds u and v back into range.
            if (!cyclic && (u < 0 || u >= f.X || v < 0 || v >= f.Y))
                continue;
            // At lag (0, 0) each term is a squared magnitude, so the sum there is real and equals
            // the energy of f.
            s += f.at(x, y) * std::conj(f.at(u, v));
        }
    return s;
}

// Dividing by the cell count makes the value at lag (0, 0) the mean squared magnitude.
Grid cyclicacor(const Grid& f) {
    Grid r(f.X, f.Y);
    for (int x = 0; x < f.X; ++x)
        for (int y = 0; y < f.Y; ++y)
            r.at(x, y) = correlation(f, x, y, true) / double(f.X * f.Y);
    return r;
}

// The lag that element i of an n-long cyclic result holds: the one of
// -(n/2) ... n - n/2 - 1 that equals i modulo n.
int lagof(int i, int n) { return i < n - n / 2 ? i : i - n; }

Grid bartlettacor(const Grid& f) {
    Grid r(f.X, f.Y);
    for (int x = 0; x < f.X; ++x)
        for (int y = 0; y < f.Y; ++y) {
            // The weight is 1 - 2|lag| / size along each axis. For size 5 the indices 0 to 4 hold
            // lags 0, 1, 2, -2, -1 and get weights 1, 0.6, 0.2, 0.2, 0.6.
            const double w = std::fabs(1.0 - 2.0 * x / f.X) * std::fabs(1.0 - 2.0 * y / f.Y);
            // The sum is divided by the full cell count at every lag, not by the number of
            // overlapping pairs, which shrinks as the lag grows.
            r.at(x, y) = w * correlation(f, lagof(x, f.X), lagof(y, f.Y), false) / double(f.X * f.Y);
        }
    return r;
}

// The cyclic Gaussian kernel; on an odd size the middle index counts as the
// farther distance, X - X/2.
Grid gaussgrid(int X, int Y, double s) {
    Grid g(X, Y);
    for (int x = 0; x < X; ++x)
        for (int y = 0; y < Y; ++y) {
            // For size 5 the distances are 0, 1, 3, 2, 1; for size 4 they are 0, 1, 2, 1.
            const double dx = x < X / 2 ? x : X - x, dy = y < Y / 2 ? y : Y - y;
            // The factor 1 / (2 pi s^2) is that of the continuous Gaussian. The samples are not
            // rescaled to sum to one, which matters for very small s.
            g.at(x, y) = std::exp(-(dx * dx + dy * dy) / (2 * s * s)) / (2 * std::numbers::pi * s * s);
        }
    return g;
}

}  // namespace

// ---- convolution ----------------------------------------------------------

TEST(Convolve, AgreesWithTheDirectCircularSum) {
    // The sizes mix odd and even lengths, a square power of two and a single row.
    for (auto [X, Y] : {std::pair{4, 3}, {5, 6}, {8, 8}, {1, 7}}) {
        const Grid f = randomgrid(X, Y, 1), a = randomgrid(X, Y, 2);
        const FCarray fa = toarray(f, "left"), aa = toarray(a, "right");
        const FCarray c = fa.convolve(aa);
        SCOPED_TRACE(std::to_string(X) + "x" + std::to_string(Y));
        expectnear(c, circularconvolution(f, a), 1e-4);
        // The result takes the name of the left operand, and neither operand is renamed.
        EXPECT_STREQ(c.name(), "left");
        EXPECT_STREQ(fa.name(), "left");
        EXPECT_STREQ(aa.name(), "right");
    }
}

TEST(Convolve, DeltasGiveTheArrayAndItsShift) {
    const Grid f = randomgrid(4, 5, 3);
    Grid delta(4, 5), shifted(4, 5), moved(4, 5);
    delta.at(0, 0) = 1;
    shifted.at(1, 0) = 1;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 5; ++y)
            moved.at(x + 1, y) = f.at(x, y);
    expectnear(toarray(f).convolve(toarray(delta)), f, 1e-5);
    expectnear(toarray(f).convolve(toarray(shifted)), moved, 1e-5);
}

TEST(Convolve, RejectsEmptyOperandsAndDifferentSizes) {
    BoxRecorder boxes;
    CoutCapture out;
    const FCarray a(2, 2, "a"), b(2, 3, "b"), empty(0, 2);
    // Drops anything written while the arrays were built, so that only the text from convolve is
    // compared.
    out.clear();
    const FCarray r1 = a.convolve(b);
    EXPECT_EQ(out.str(), "error size mismatch in FCarray::convolve(FCarray&) \n"
                         " FCaxdim=2 FCaydim=2 a.FCaxdim=2 a.FCaydim=3\n");
    EXPECT_FALSE(r1.hasStorage());
    out.clear();
    const FCarray r2 = a.convolve(empty);
    // The 0 x 2 operand also differs in size from a, yet only the null message may appear, so
    // emptiness has to be checked before the sizes.
    EXPECT_EQ(out.str(), "null array assignment in FCarray::convolve(FCarray&) \n");
    EXPECT_FALSE(r2.hasStorage());
}

// ---- kernels and windows --------------------------------------------------

TEST(MakeGauss, CyclicDistancesFromTheOrigin) {
    FCarray g(5, 5, "g");
    g.makegauss(1.0f);
    const double top = 1.0 / 6.28318530718;
    EXPECT_NEAR(g.getel(0, 0).re, 0.159155, 1e-6);
    EXPECT_NEAR(g.getel(1, 0).re, top * std::exp(-0.5), 1e-7);
    // Index 4 of 5 is one step from the origin when wrapped, so it must match index 1.
    EXPECT_NEAR(g.getel(4, 0).re, top * std::exp(-0.5), 1e-7);
    // Both distances are 2, giving the exponent -(4 + 4) / 2 = -4. At (2, 2) both are 3, giving
    // -9.
    EXPECT_NEAR(g.getel(3, 3).re, top * std::exp(-4.0), 1e-8);
    EXPECT_NEAR(g.getel(2, 2).re, top * std::exp(-9.0), 1e-10);
    EXPECT_EQ(g.getel(2, 2).im, 0.0f);
    EXPECT_STREQ(g.name(), "g");

    for (auto [X, Y, s] : {std::tuple{4, 4, 1.0}, {6, 3, 0.7}, {7, 8, 2.5}}) {
        FCarray k(X, Y);
        k.makegauss(static_cast<float>(s));
        expectnear(k, gaussgrid(X, Y, s), 1e-6);
    }
    FCarray four(4, 4);
    four.makegauss(1.0f);
    EXPECT_NEAR(four.getel(2, 0).re, top * std::exp(-2.0), 1e-7);  // distance 2 on an even size
}

// Zero width would divide by s^2 = 0. It gives the same message as an empty array, and the old
// contents must survive the refusal.
TEST(MakeGauss, ZeroWidthOrEmptyArrayIsRefusedAndChangesNothing) {
    BoxRecorder boxes;
    FCarray g(3, 3, FComplex(2.0f, 1.0f));
    CoutCapture out;
    g.makegauss(0.0f);
    EXPECT_EQ(out.str(), "null array assignment in FCarray::makegauss(float s)\n");
    EXPECT_EQ(g.getel(1, 1).re, 2.0f);
    FCarray empty(0, 0);
    out.clear();
    empty.makegauss(1.0f);
    EXPECT_EQ(out.str(), "null array assignment in FCarray::makegauss(float s)\n");
}

TEST(LagWindows, HannAndBartlettOnOnes) {
    const FCarray ones(4, 1, FComplex(1.0f, 1.0f));
    const FCarray h = ones.hannwin(), b = ones.bartwin();
    // The windows peak at index 0 and fall to zero at half the length, matching the cyclic layout
    // of the lags. At length 4 the Hann and Bartlett weights happen to be equal.
    const float want[] = {1.0f, 0.5f, 0.0f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(h.getel(i, 0).re, want[i], 1e-7);
        EXPECT_NEAR(h.getel(i, 0).im, want[i], 1e-7);
        EXPECT_NEAR(b.getel(i, 0).re, want[i], 1e-7);
    }
    // Separable in two dimensions: w(i) * w(j).
    const FCarray b2 = FCarray(4, 6, FComplex(2.0f, 0.0f)).bartwin();
    // Index 2 of 6 has the Bartlett weight |1 - 4/6| = 1/3, and index 1 of 4 has 0.5.
    EXPECT_NEAR(b2.getel(1, 2).re, 2.0 * 0.5 * (1.0 / 3.0), 1e-6);
    const FCarray h2 = FCarray(4, 6, FComplex(2.0f, 0.0f)).hannwin();
    // Length 6 tells the windows apart: at index 1 Hann gives (1 + cos 60°) / 2 = 0.75, where
    // Bartlett would give 2/3.
    EXPECT_NEAR(h2.getel(1, 1).re, 2.0 * 0.5 * 0.75, 1e-6);
}

// ---- autocorrelations -----------------------------------------------------

TEST(Autocorrelation, EstimatesAgreeWithDirectSums) {
    for (auto [X, Y] : {std::pair{4, 3}, {5, 4}, {6, 6}}) {
        SCOPED_TRACE(std::to_string(X) + "x" + std::to_string(Y));
        const Grid f = randomgrid(X, Y, 7);
        const FCarray a = toarray(f, "data");
        const FCarray bart = a.bartacor();
        expectnear(bart, bartlettacor(f), 1e-5);
        // The two Bartlett estimates carry a default name, while the cyclic one below keeps the
        // name of its source.
        EXPECT_STREQ(bart.name(), "FCarray-unnamed");
        // Removing the mean first must be the only difference from bartacor, so the same reference
        // is used on mean-free data.
        const FCarray zbart = a.zerobartacor();
        expectnear(zbart, bartlettacor(minusmean(f)), 1e-5);
        EXPECT_STREQ(zbart.name(), "FCarray-unnamed");
        const FCarray cyc = a.zerocyclicacor();
        expectnear(cyc, cyclicacor(minusmean(f)), 1e-5);
        EXPECT_STREQ(cyc.name(), "data");
        EXPECT_STREQ(a.name(), "data");
    }
}

TEST(Autocorrelation, GaussianResidualAgreesWithDirectSums) {
    const int X = 6, Y = 5;
    const double s = 1.3;
    const Grid f = randomgrid(X, Y, 11);
    // The mean-free data minus its Gaussian smoothing, then made mean-free
    // (the spectrum's zero frequency is cleared), then its cyclic correlation.
    const Grid g = minusmean(f);
    // g sums to zero, so its circular convolution with any kernel does too. The later minusmean(h)
    // therefore removes only rounding residue.
    const Grid smooth = circularconvolution(g, gaussgrid(X, Y, s));
    Grid h(X, Y);
    for (std::size_t k = 0; k < h.v.size(); ++k)
        h.v[k] = g.v[k] - smooth.v[k];
    const FCarray a = toarray(f, "data");
    const FCarray r = a.gausszerocyclicacor(static_cast<float>(s));
    expectnear(r, cyclicacor(minusmean(h)), 1e-5);
    EXPECT_STREQ(r.name(), "data");
}

TEST(Autocorrelation, EdgeValues) {
    const FCarray flat(4, 5, FComplex(3.0f, -2.0f));
    // A constant array is all mean, so nothing is left to correlate at any lag.
    const FCarray z = flat.zerocyclicacor();
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 5; ++y)
            EXPECT_NEAR(abs(z.getel(x, y)), 0.0, 1e-5);

    const Grid f = randomgrid(4, 4, 5);
    double energy = 0;
    for (const C& c : f.v)
        energy += std::norm(c);
    const FCarray b = toarray(f).bartacor();
    EXPECT_EQ(b.xdim(), 4);
    // Lag zero has window weight 1 and loses no pairs at the border, so it is the energy divided
    // by the 16 cells.
    EXPECT_NEAR(b.getel(0, 0).re, energy / 16, 1e-5);
}

TEST(Autocorrelation, UnpadKeepsTheCentralLagsInCyclicLayout) {
    FCarray a(8, 8);
    // Each cell stores its own coordinates, so a result cell shows which input cell it came from.
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            a.setel(x, y, static_cast<float>(x), static_cast<float>(y));
    const FCarray u = a.unpadacor();
    ASSERT_EQ(u.xdim(), 4);
    ASSERT_EQ(u.ydim(), 4);
    EXPECT_STREQ(u.name(), "FCarray-unnamed");
    // These rows hold lags 0, 1, -2 and -1 of the 8-long layout, which is the order a 4-long
    // cyclic layout uses.
    const int rows[] = {0, 1, 6, 7};  // result row r holds input row rows[r]
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(u.getel(r, c).re, rows[r]);
            EXPECT_EQ(u.getel(r, c).im, rows[c]);
        }
}

TEST(Autocorrelation, EmptyArraysAreRefusedWithTheirMessages) {
    BoxRecorder boxes;
    CoutCapture out;
    const FCarray empty(0, 4);
    struct Case {
        std::function<FCarray()> op;
        const char* message;
    };
    // Messages are compared character by character, including their uneven colons, brackets and
    // asterisks, so tidying one changes the tested output.
    const Case cases[] = {
        {[&] { return empty.unpadacor(); }, "null array assignment in FCarray::unpadacor(void)\n"},
        {[&] { return empty.bartacor(); }, "null array assignment in FCarray:::bartacor(void)\n"},
        {[&] { return empty.zerobartacor(); }, "null array assignment in FCarray:::zerobartacor(void)\n"},
        {[&] { return empty.zerocyclicacor(); },
         "null array assignment in FCarray:::zerocyclicacor((void)\n"},
        {[&] { return empty.gausszerocyclicacor(1.0f); },
         "null array assignment in FCarray:::gausszerocyclicacor((void)\n"},
        {[&] { return empty.hannwin(); }, "null array assignment in FCarray::hannwin(void)\n"},
        {[&] { return empty.bartwin(); }, "null array assignment in FCarray::bartwin(void)\n"},
        {[&] { return empty.fd_prefilter(0, 0, 1.0f); },
         "*** error bad dimensions FCarray FCarray::fd_prefilter(...)\n"},
        {[&] { return empty.fd_postfilter(1.0f); },
         "** error bad dimensions FCarray FCarray::fd_postfilter(...)\n"},
        {[&] { return empty.puv_to_asqn(1.0f, 2.0f); },
         "*** error bad dimensions FCarray FCarray::puv_to_asqn(...)\n"},
        {[&] { return empty.asqn_to_musq(); },
         "*** error bad dimensions FCarray FCarray::asqn_to_musq(void)\n"},
    };
    for (const Case& c : cases) {
        out.clear();
        const FCarray r = c.op();
        EXPECT_EQ(out.str(), c.message);
        EXPECT_FALSE(r.hasStorage());
        // A refused result has a null name as well as no storage, so its name must not be used as
        // a string without a check.
        EXPECT_EQ(r.name(), nullptr);
    }
}

// ---- frequency-domain filters ---------------------------------------------

TEST(GaussFilter, PostfilterOfASpectrumIsTheSmoothedImage) {
    const int X = 8, Y = 6;
    const double s = 1.2;
    const Grid img = randomgrid(X, Y, 13);
    const FCarray spectrum = toarray(img, "spectrum").fwdfft();
    const FCarray r = spectrum.fd_postfilter(static_cast<float>(s));
    // Agreement without any extra factor also fixes the scaling: the forward transform followed by
    // the filter's return to the image must not add a factor of X * Y.
    expectnear(r, circularconvolution(img, gaussgrid(X, Y, s)), 1e-5);
    EXPECT_STREQ(r.name(), "spectrum");
    EXPECT_STREQ(spectrum.name(), "spectrum");

    // A kernel of nearly one point scales invfft(this) by 1 / (2 pi s^2).
    const float tiny = 0.05f;
    const FCarray narrow = spectrum.fd_postfilter(tiny);
    // About 63.7. The nearest neighbours have weight e^-200, which is zero in float, so only the
    // kernel's centre counts. The tolerance below grows with k to stay relative.
    const double k = 1.0 / (6.28318530718 * tiny * tiny);
    for (int x = 0; x < X; ++x)
        for (int y = 0; y < Y; ++y)
            EXPECT_NEAR(narrow.getel(x, y).re, k * img.at(x, y).real(), 1e-4 * k);
}

TEST(GaussFilter, PrefilterOfACentredSpectrumSmoothsTheImage) {
    const int X = 8, Y = 6;
    const double s = 0.9;
    const Grid img = randomgrid(X, Y, 17);
    // This moves the zero frequency to (4, 3). The filter is given the same shift so that its
    // Gaussian is centred there too.
    const FCarray centred = toarray(img).fwdfft().shiftxy(X / 2, Y / 2);
    const FCarray r = centred.fd_prefilter(X / 2, Y / 2, static_cast<float>(s));
    // Moving the whole spectrum by half the size multiplies the image by (-1)^(x+y).
    const Grid smooth = circularconvolution(img, gaussgrid(X, Y, s));
    Grid want(X, Y);
    for (int x = 0; x < X; ++x)
        for (int y = 0; y < Y; ++y)
            want.at(x, y) = ((x + y) % 2 ? -1.0 : 1.0) * smooth.at(x, y);
    expectnear(r, want, 1e-5);
}

TEST(GaussFilter, RejectedShiftOrWidthProducesNoArray) {
    BoxRecorder boxes;
    const FCarray a(4, 4, FComplex(1.0f, 0.0f));
    CoutCapture out;
    const FCarray r = a.fd_prefilter(5, 0, 1.0f);
    // The refusal comes from shiftxy, whose name is in the text. Comparing the whole output also
    // shows that later steps add no message about the missing array.
    EXPECT_EQ(out.str(), "null array assignment in FCarray::shiftxy(int sx, int sy) \n"
                         "sx=5 sy=0 FCaxdim=4 FCaydim=4\n");
    EXPECT_FALSE(r.hasStorage());
    out.clear();
    const FCarray q = a.fd_postfilter(0.0f);
    // Here makegauss refuses the zero width, and the filter passes the failure on as an array
    // without storage.
    EXPECT_EQ(out.str(), "null array assignment in FCarray::makegauss(float s)\n");
    EXPECT_FALSE(q.hasStorage());
}

// ---- amplitude models -----------------------------------------------------

TEST(Bessel, SeriesValuesAndOverflow) {
    CoutCapture out;
    EXPECT_EQ(bessel_io(0.0f), 1.0f);
    // The value is exactly 1 + 1/4 + 1/64, so the series stops before its next term, 1/2304.
    // Adding terms would improve the result but break this equality.
    EXPECT_EQ(bessel_io(1.0f), 1.265625f);
    EXPECT_NEAR(bessel_io(10.0f), 2813.9, 0.1);
    EXPECT_TRUE(std::isfinite(bessel_io(91.0f)));
    // The function grows roughly like e^x / sqrt(2 pi x), which passes the largest float, about
    // 3.4e38, between 91 and 92.
    EXPECT_EQ(bessel_io(92.0f), std::numeric_limits<float>::infinity());
    EXPECT_EQ(out.str(), "");
}

TEST(Rician, DensityBranchesAndWarnings) {
    CoutCapture out;
    EXPECT_NEAR(rician_pdf(0, 1, 1), std::exp(-0.5), 1e-12);  // Rayleigh
    // The density is exactly zero at and below zero, without a report.
    EXPECT_EQ(rician_pdf(2, 1, 0), 0.0);
    EXPECT_EQ(rician_pdf(2, 1, -1), 0.0);
    // The tolerance of 1e-12 ties the result to the rounded constant 6.283185; a more exact 2 pi
    // differs by about 1e-8.
    EXPECT_NEAR(rician_pdf(100, 1, 100), 1 / std::sqrt(6.283185), 1e-12);  // Gaussian limit
    // 0.1 <= f <= 10: h e^g I0(f); f = 2
    EXPECT_NEAR(rician_pdf(1, 1, 2), 2 * std::exp(-2.5) * bessel_io(2.0f), 1e-12);
    // f < 0.1 with a signal: e^(-f^2/4) e^g h; f = 0.05
    EXPECT_NEAR(rician_pdf(0.5, 1, 0.1), std::exp(-0.05 * 0.05 / 4) * std::exp(-0.13) * 0.1, 1e-12);
    // The complex form takes the total noise of both parts, so its 2 corresponds to 1 in
    // rician_pdf.
    EXPECT_EQ(complex_rician_pdf(1, 2, 2), rician_pdf(1, 1, 2));
    EXPECT_EQ(out.str(), "");

    rician_pdf(-1, 1, 1);
    EXPECT_EQ(out.str(), "*** rician error a=-1 n=1\n");
    out.clear();
    rician_pdf(1, 0, 1);  // no noise: the Gaussian limit divides 0 by 0
    // rfind with position 0 tests only how the text starts, because the value printed after "z="
    // is not fixed here.
    EXPECT_EQ(out.str().rfind("*** rician error a=1 n=0\n*** rician error2 a=1 n=0 z=", 0), 0u);
    // Searching for the ending accepts a NaN printed with or without a minus sign.
    EXPECT_NE(out.str().find("nan\n"), std::string::npos) << out.str();
}

TEST(Rician, PlotArraysHoldHeaderAbscissasAndDensities) {
    // The plot methods take their input from the arguments, so an array without contents is enough
    // to call them.
    const FCarray any;
    CoutCapture out;
    const FCarray p = any.complex_rician_plot(2, 1, 4, 7);
    EXPECT_EQ(out.str(), "");
    // Four points need five cells: cell 0 is a header with the point count and the last argument,
    // and the curve starts at index 1.
    ASSERT_EQ(p.xdim(), 5);
    ASSERT_EQ(p.ydim(), 1);
    EXPECT_EQ(p.getel(0, 0).re, 4.0f);
    EXPECT_EQ(p.getel(0, 0).im, 7.0f);
    // The step is 1.49925, so one more step after the last point would reach 6; the upper end
    // itself is not plotted.
    const double xs[] = {0.003, 1.50225, 3.0015, 4.50075};
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NEAR(p.getel(i, 0).re, xs[i - 1], 1e-5);
        // The density is recomputed from the stored float abscissa, not from xs, so rounding of
        // the abscissa cannot cause a mismatch.
        EXPECT_FLOAT_EQ(p.getel(i, 0).im, static_cast<float>(complex_rician_pdf(2, 1, p.getel(i, 0).re)));
    }

    const FCarray g = any.pos_gaussian_plot(5, 4, 3, 2);
    ASSERT_EQ(g.xdim(), 4);
    EXPECT_EQ(g.getel(0, 0).re, 3.0f);
    EXPECT_EQ(g.getel(0, 0).im, 2.0f);
    // lo = 5 - 8 < 0 becomes 7 / 1000, hi = 13
    EXPECT_NEAR(g.getel(1, 0).re, 0.007, 1e-6);
    // The variance is 4, and the constant is 6.2832 rather than a finer 2 pi, because the
    // difference is large enough to fail EXPECT_FLOAT_EQ.
    const float c = static_cast<float>(1 / std::sqrt(4 * 6.2832));
    for (int i = 1; i <= 3; ++i) {
        const double x = g.getel(i, 0).re;
        EXPECT_FLOAT_EQ(g.getel(i, 0).im, static_cast<float>(c * std::exp(-(x - 5) * (x - 5) / 8)));
    }

    out.clear();
    any.complex_rician_plot(-1, 2, 2, 0);
    // Only the start is compared here, while the Gaussian message below has to be the whole
    // output.
    EXPECT_EQ(out.str().rfind("*** error complex_rician_plot() a=-1 n=2\n", 0), 0u) << out.str();
    out.clear();
    any.pos_gaussian_plot(-1, 2, 2, 0);
    EXPECT_EQ(out.str(), "*** error Carray::pos_gaussian_plot() mu=-1 var=2\n");
}

TEST(AmplitudeModels, MomentsFromSignalAndNoise) {
    FCarray a(1, 3, "moments");
    a.setel(0, 0, 1.0f, 1.0f);
    a.setel(0, 1, 5.0f, 0.0f);
    a.setel(0, 2, 1000.0f, 1.0f);  // an limited to 100
    CoutCapture out;
    const FCarray m = a.asqn_to_musq();
    EXPECT_EQ(out.str(), "");
    EXPECT_STREQ(m.name(), "moments");
    // With an = 1 and n = 1 this is (1 + 1.5 + 0.785375) / 2. The imaginary part is the rest of aa
    // + n = 2.
    EXPECT_NEAR(m.getel(0, 0).re, 1.6426875, 1e-6);
    EXPECT_NEAR(m.getel(0, 0).im, 0.3573125, 1e-6);
    EXPECT_EQ(m.getel(0, 1).re, 0.0f);
    EXPECT_EQ(m.getel(0, 1).im, 5.0f);
    // Without the limit on an, the ratio of 1000 would give about 1000.5 instead of about 100.5.
    EXPECT_NEAR(m.getel(0, 2).re, (10000 + 150 + 0.785375) / 101, 1e-3);

    FCarray bad(1, 1, "bad");
    // One cell with an = -1 sets off three reports in a fixed order, since the divisor 1 + an is
    // then zero.
    bad.setel(0, 0, -1.0f, 1.0f);
    bad.asqn_to_musq();
    std::ostringstream z;
    // The expected text is built with the stream operator of FComplex, so it follows any change in
    // that format.
    z << FComplex(-1.0f, 1.0f);
    EXPECT_EQ(out.str(), "*** error an<=o FCarray::asqn_to_musq(void)\n"
                         "an=-1 aa=-1 n=1 z=" + z.str() + "\n"
                         "*** error bad mu^2 FCarray::asqn_to_musq(void)\n"
                         "*** error bad var FCarray::asqn_to_musq(void)\n");
}

TEST(AmplitudeModels, SignalAndNoiseFromTwoWidths) {
    FCarray puv(2, 1, "puv");
    puv.setel(0, 0, 2.0f, 1.25f);  // den = 0.75: n = 1, aa = 1
    puv.setel(1, 0, 3.0f, 3.0f);   // equal estimates: no noise beyond 0
    CoutCapture out;
    const FCarray r = puv.puv_to_asqn(1.0f, 2.0f);
    EXPECT_EQ(out.str(), "");
    EXPECT_STREQ(r.name(), "unnamed");
    // The real part holds the signal and the imaginary part the noise, the same layout that
    // asqn_to_musq reads.
    EXPECT_NEAR(r.getel(0, 0).re, 1.0, 1e-6);
    EXPECT_NEAR(r.getel(0, 0).im, 1.0, 1e-6);
    EXPECT_NEAR(r.getel(1, 0).re, 3.0, 1e-6);
    EXPECT_NEAR(r.getel(1, 0).im, 0.0, 1e-6);

    out.clear();
    // With the widths swapped, den = 1 - (2/1)^2 = -3, and both the order of the widths and den
    // are reported.
    puv.puv_to_asqn(2.0f, 1.0f);
    EXPECT_EQ(out.str().rfind("*** error large sigma <= small sigma \n"
                              "** error den <=0 or >=1in FCarray::puv_to_asqn(...)\n"
                              "** error den =-3\n", 0), 0u)
        << out.str();

    FCarray negative(1, 2, "neg");
    // A negative real part alone is enough for the report. A dump of the array follows it, so only
    // the start of the text is compared.
    negative.setel(0, 0, -1.0f, 0.5f);
    negative.setel(0, 1, 2.0f, 1.0f);
    out.clear();
    negative.puv_to_asqn(1.0f, 2.0f);
    EXPECT_EQ(out.str().rfind("** error min puv_ss <0 in FCarray::puv_to_asqn(...)\n"
                              "** error min =-1\n"
                              "first 2 x2 elements of 1 by 2 Farray ", 0), 0u)
        << out.str();
}
