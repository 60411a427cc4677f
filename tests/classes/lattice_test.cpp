// The lattice basis, Bragg filter, strain maps, autocorrelation, windows and
// spectral density: against a double-precision numpy computation of their
// definitions on a small strained lattice (tests/tools/make_lattice_fixtures.py),
// and for accuracy on generated 1024 x 1024 lattices.

#include "lattice.h"
#include "test_support.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

using namespace quvo;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 96, kH = 80;  // the fixture's size

std::vector<float> readF32(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> v(static_cast<std::size_t>(kW) * kH);
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
    EXPECT_TRUE(in) << path;
    return v;
}

VBfns fixtureImage() {
    const std::vector<float> v = readF32(fixture("lattice/lattice.f32"));
    return VBfns(Farray(kW, kH, v.data(), "lattice"));
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The largest difference from the reference over the elements whose
// positions pass keep, relative to the reference's largest magnitude.
template <class Keep>
double relativeDifference(const float* values, const std::vector<float>& reference, Keep keep) {
    double largest = 0.0, scale = 0.0;
    for (int x = 0; x < kW; ++x)
        for (int y = 0; y < kH; ++y) {
            if (!keep(x, y))
                continue;
            const std::size_t k = static_cast<std::size_t>(x) * kH + static_cast<std::size_t>(y);
            largest = std::max(largest, std::fabs(double(values[k]) - reference[k]));
            scale = std::max(scale, std::fabs(double(reference[k])));
        }
    return largest / scale;
}
double relativeDifference(const float* values, const std::vector<float>& reference) {
    return relativeDifference(values, reference, [](int, int) { return true; });
}

// Splits CSV text into rows of numbers (the header and any word left out).
std::vector<std::vector<double>> csvNumbers(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<double> row;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ','))
            row.push_back(cell == "a" || cell == "b" ? 0.0 : std::stod(cell));
        rows.push_back(row);
    }
    return rows;
}

void expectCsvNear(const std::string& text, const std::string& reference, double relative) {
    EXPECT_EQ(text.substr(0, text.find('\n')), reference.substr(0, reference.find('\n')));
    const auto got = csvNumbers(text), want = csvNumbers(reference);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t r = 0; r < got.size(); ++r) {
        ASSERT_EQ(got[r].size(), want[r].size());
        for (std::size_t c = 0; c < got[r].size(); ++c)
            EXPECT_NEAR(got[r][c], want[r][c], relative * std::max(1.0, std::fabs(want[r][c])))
                << "row " << r << " column " << c;
    }
}

}  // namespace

TEST(LatticeNumpy, BasisMatchesTheReference) {
    const VBfns image = fixtureImage();
    const Lattice lattice = findLattice(image);
    ASSERT_TRUE(lattice.found);
    expectCsvNear(latticeCsv(lattice), readText(fixture("lattice/lattice.csv")), 1e-4);
    // The bases are dual.
    EXPECT_NEAR(lattice.a[0] * lattice.g1[0] + lattice.a[1] * lattice.g1[1], 1.0, 1e-12);
    EXPECT_NEAR(lattice.a[0] * lattice.g2[0] + lattice.a[1] * lattice.g2[1], 0.0, 1e-12);
    // A spectrum window gives the lattice of its image.
    const Lattice ofSpectrum = findLattice(image.fft());
    ASSERT_TRUE(ofSpectrum.found);
    EXPECT_NEAR(ofSpectrum.a[0], lattice.a[0], 1e-3);
    EXPECT_NEAR(ofSpectrum.b[1], lattice.b[1], 1e-3);
}

TEST(LatticeNumpy, BraggStrainAcfAndWindowsMatchTheReference) {
    const VBfns image = fixtureImage();
    const Lattice lattice = findLattice(image);
    ASSERT_TRUE(lattice.found);
    const VBfns bragg = braggFilter(image, lattice, 2.5);
    EXPECT_LT(relativeDifference(bragg.realplane().data(), readF32(fixture("lattice/bragg-2.5.f32"))), 1e-4);
    EXPECT_LT(relativeDifference(autocorrelation(image).realplane().data(), readF32(fixture("lattice/acf.f32"))),
              1e-4);
    const std::pair<WindowKind, const char*> windows[] = {
        {WindowKind::hamming, "hamming"}, {WindowKind::blackman, "blackman"}, {WindowKind::tukey, "tukey"}};
    for (const auto& [kind, name] : windows) {
        const VBfns w = windowImage(image, kind, kind == WindowKind::tukey ? 0.4 : 1.0);
        EXPECT_LT(relativeDifference(w.realplane().data(), readF32(fixture(std::string("lattice/") + name + ".f32"))),
                  1e-6)
            << name;
    }

    // The strain maps, with the whole image's lattice and with a region's.
    struct Case {
        StrainRequest request;
        const char* prefix;
    };
    const Case cases[] = {{{0.0, std::nullopt}, "strain-"}, {{2.0, Region{40, 30, 50, 46}}, "strain-ref-"}};
    for (const Case& c : cases) {
        StrainMaps maps = strainMaps(image, lattice, c.request);
        ASSERT_EQ(maps.error, "");
        const Farray* got[4] = {&maps.exx, &maps.eyy, &maps.exy, &maps.rotation};
        for (int m = 0; m < 4; ++m) {
            const std::vector<float> want =
                readF32(fixture(std::string("lattice/") + c.prefix + kStrainMapNames[m] + ".f32"));
            // Where the spot's amplitude nearly vanishes the phase is noise;
            // those are the few elements on the edges.
            EXPECT_LT(relativeDifference(got[m]->data(), want,
                                         [](int x, int y) { return x > 1 && y > 1 && x < kW - 2 && y < kH - 2; }),
                      2e-3)
                << c.prefix << kStrainMapNames[m];
        }
    }
}

TEST(LatticeNumpy, SpectralDensityMatchesTheReferenceAndParseval) {
    VBfns image = fixtureImage();
    image.setpixelsize(makePixelSize(0.5, 0.5, LengthUnit::nm));
    const RadialProfile profile = radialProfile(image);
    const std::string csv = psdCsv(profile, kW, kH, image.getpixelsize());
    expectCsvNear(csv, readText(fixture("lattice/psd-0.5nm.csv")), 1e-5);
    // sum S du dv over all elements is the mean square of the values.
    const double dx = 0.5, du = 1.0 / (kW * dx), dv = 1.0 / (kH * dx);
    double total = 0.0, meanSquare = 0.0;
    for (const auto& row : csvNumbers(csv))
        total += row[5] * row[3] * du * dv;
    const float* f = image.realplane().data();
    for (int k = 0; k < kW * kH; ++k)
        meanSquare += double(f[k]) * f[k] / (kW * kH);
    EXPECT_NEAR(total, meanSquare, 1e-5 * meanSquare);
}

// The autocorrelation against its definition summed directly in double, for
// sides even and odd (the phase of the centring takes a shorter way when
// both are even).
TEST(Lattice, AutocorrelationIsItsDefinition) {
    for (const auto& [W, H] : {std::pair{12, 8}, std::pair{15, 9}, std::pair{16, 9}, std::pair{7, 10}}) {
        Farray f(W, H);
        double mean = 0;
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y) {
                f.setel(x, y, static_cast<float>(std::sin(0.7 * x + 0.3 * y * y) + 0.1 * ((x * 7 + y * 3) % 5)));
                mean += f.getel(x, y) / (double(W) * H);
            }
        const VBfns acf = autocorrelation(VBfns(f));
        ASSERT_EQ(acf.getvbx(), W);
        ASSERT_EQ(acf.getvby(), H);
        for (int px = 0; px < W; ++px)
            for (int py = 0; py < H; ++py) {
                const int dx = px - W / 2, dy = py - H / 2;
                double r = 0;
                for (int x = 0; x < W; ++x)
                    for (int y = 0; y < H; ++y)
                        r += (f.getel(x, y) - mean) * (f.getel(((x + dx) % W + W) % W, ((y + dy) % H + H) % H) - mean);
                r /= double(W) * H;
                EXPECT_NEAR(acf.getreal(px, py), r, 1e-5) << W << " x " << H << " at " << px << ", " << py;
            }
    }
}

TEST(Lattice, ResultsAreTheSameForEveryThreadCount) {
    const VBfns image = fixtureImage();
    workers::setThreadCount(1);
    const Lattice one = findLattice(image);
    const StrainMaps mapsOne = strainMaps(image, one, {0.0, Region{40, 30, 50, 46}});
    const VBfns acfOne = autocorrelation(image);
    workers::setThreadCount(5);
    const Lattice five = findLattice(image);
    const StrainMaps mapsFive = strainMaps(image, five, {0.0, Region{40, 30, 50, 46}});
    const VBfns acfFive = autocorrelation(image);
    workers::setThreadCount(0);
    EXPECT_EQ(latticeCsv(one), latticeCsv(five));
    EXPECT_EQ(0, std::memcmp(mapsOne.exx.data(), mapsFive.exx.data(), sizeof(float) * kW * kH));
    EXPECT_EQ(0, std::memcmp(mapsOne.rotation.data(), mapsFive.rotation.data(), sizeof(float) * kW * kH));
    EXPECT_EQ(0, std::memcmp(acfOne.realplane().data(), acfFive.realplane().data(), sizeof(float) * kW * kH));
}

TEST(Lattice, NoneInNoiseOrASmoothImage) {
    // White noise puts thousands of peaks above a thousandth of the strongest;
    // a few of them always fall on some wide basis, which is no lattice.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    Farray white(256, 256), blob(256, 256);
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            white.setel(x, y, static_cast<float>(noise(random)));
            const double r2 = (x - 120.0) * (x - 120.0) + (y - 130.0) * (y - 130.0);
            blob.setel(x, y, static_cast<float>(std::exp(-r2 / (2 * 30.0 * 30.0)) + 0.01 * noise(random)));
        }
    for (const Farray* image : {&white, &blob}) {
        const Lattice none = findLattice(VBfns(*image));
        EXPECT_FALSE(none.found);
        EXPECT_GT(none.spotCount, 2u);
        EXPECT_EQ(noLatticeText(none), "no lattice found: " + std::to_string(none.spotCount) + " spots");
    }
}

TEST(Lattice, RefusalsNameTheProblem) {
    // One cosine: a single spot, no lattice.
    Farray wave(64, 64);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y)
            wave.setel(x, y, static_cast<float>(std::cos(2 * kPi * (5.0 * x + 3.0 * y) / 64)));
    const Lattice none = findLattice(VBfns(wave));
    EXPECT_FALSE(none.found);
    EXPECT_EQ(noLatticeText(none), "no lattice found: 1 spots");
    EXPECT_EQ(strainMaps(VBfns(wave), none, {}).error, "no lattice found: 1 spots");
    EXPECT_EQ(latticePoints(none).size(), 0u);

    const VBfns image = fixtureImage();
    const Lattice lattice = findLattice(image);
    struct Case {
        StrainRequest request;
        const char* starts;
    };
    const Case cases[] = {
        {{-1.0, std::nullopt}, "the sigma must be"},
        {{0.0, Region{90, 0, 10, 10}}, "the reference region does not lie on the 96 x 80 image"},
        {{0.0, Region{0, 0, 20, 20}}, "the reference region is smaller than 4 sigma"},
        {{6.0, std::nullopt}, "the spots lie closer than 3 sigma"},
    };
    for (const Case& c : cases) {
        const std::string problem = strainProblem(lattice, c.request);
        EXPECT_EQ(problem.rfind(c.starts, 0), 0u) << problem;
        EXPECT_EQ(strainMaps(image, lattice, c.request).error, problem);
    }

    // Two waves under 60 degrees apart: the reduced basis takes their difference
    // as one vector, and the spectrum holds nothing there.
    Farray two(128, 128);
    for (int x = 0; x < 128; ++x)
        for (int y = 0; y < 128; ++y)
            two.setel(x, y, static_cast<float>(std::cos(2 * kPi * 16.0 * x / 128) +
                                               std::cos(2 * kPi * (8.0 * x + 13.0 * y) / 128)));
    const Lattice pair = findLattice(VBfns(two));
    ASSERT_TRUE(pair.found);
    const std::string problem = strainProblem(pair, {});
    EXPECT_EQ(problem.rfind("the lattice has no spot at g", 0), 0u) << problem;
    EXPECT_EQ(strainMaps(VBfns(two), pair, {}).error, problem);
}

TEST(Lattice, DisplayReachLeavesTheEdgesOut) {
    // 0.01 inside, 1 on a rim of 5 elements (the wrap-around's errors): the
    // rim lies within three mask widths (64 / (2 pi 2) = 5.1 pixels each) of the edges.
    Farray map(64, 64);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y)
            map.setel(x, y, x < 5 || y < 5 || x >= 59 || y >= 59 ? 1.0f : (x + y) % 2 ? 0.01f : -0.005f);
    EXPECT_FLOAT_EQ(strainDisplayReach(map, 2.0), 0.01f);
    EXPECT_FLOAT_EQ(strainDisplayReach(map, 0.1), 1.0f);  // a mask too wide: every element counts
}

TEST(Lattice, WindowsHaveTheirShapes) {
    // N - 1 denominators: the ends are the window's edge value, the middle 1.
    const auto hamming = windowWeights(9, WindowKind::hamming);
    EXPECT_NEAR(hamming[0], 0.08, 1e-12);
    EXPECT_NEAR(hamming[4], 1.0, 1e-12);
    const auto blackman = windowWeights(9, WindowKind::blackman);
    EXPECT_NEAR(blackman[0], 0.0, 1e-12);
    EXPECT_NEAR(blackman[2], 0.42 - 0.5 * std::cos(kPi / 2) + 0.08 * std::cos(kPi), 1e-12);
    const auto hann = windowWeights(9, WindowKind::hann), tukeyOne = windowWeights(9, WindowKind::tukey, 1.0);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(tukeyOne[i], hann[i], 1e-12);
    for (double w : windowWeights(9, WindowKind::tukey, 0.0))
        EXPECT_EQ(w, 1.0);
    EXPECT_EQ(windowWeights(1, WindowKind::blackman), std::vector<double>{1.0});
}

// ---- accuracy on generated lattices ---------------------------------------------

namespace {

constexpr int kN = 1024;

struct Basis {
    double ax, ay, bx, by;
};

// A basis of lengths la, lb at angle gamma (degrees), a turned by theta.
Basis turnedBasis(double la, double lb, double gamma, double theta) {
    const double t = theta * kPi / 180, g = (theta + gamma) * kPi / 180;
    return {la * std::cos(t), -la * std::sin(t), lb * std::cos(g), -lb * std::sin(g)};
}

// A lattice of cosines (the first spots) or of Gaussian atoms (sigma 0.2 |a|,
// as its Fourier series), with displacement ux(x) along x, and Gaussian noise
// of the given signal-to-noise ratio (signal rms / noise sd).
template <class Displacement>
VBfns generatedLattice(const Basis& basis, bool atoms, double snr, unsigned seed, Displacement ux) {
    const double det = basis.ax * basis.by - basis.ay * basis.bx;
    const double g1x = basis.by / det, g1y = -basis.bx / det, g2x = -basis.ay / det, g2y = basis.ax / det;
    struct Wave {
        double gx, gy, amplitude;
    };
    std::vector<Wave> waves;
    const double s = 0.2 * std::hypot(basis.ax, basis.ay);
    const int reach = atoms ? 5 : 1;
    for (int h = -reach; h <= reach; ++h)
        for (int k = 0; k <= reach; ++k) {
            if (k == 0 && h <= 0)
                continue;  // one of each pair
            const double gx = h * g1x + k * g2x, gy = h * g1y + k * g2y;
            double amplitude = 1.0;
            if (atoms)
                amplitude = std::exp(-2 * kPi * kPi * s * s * (gx * gx + gy * gy));
            else if (std::abs(h) + k > 1 && gx * gx + gy * gy > (g1x * g1x + g1y * g1y) * (1 + 1e-9))
                continue;  // cosines: g1, g2 and, of a hexagonal lattice, the third of the first ring
            if (amplitude > 1e-4)
                waves.push_back({gx, gy, amplitude});
        }
    std::vector<double> signal(static_cast<std::size_t>(kN) * kN);
    workers::parallelFor(kN, 16, [&](std::size_t first, std::size_t end) {
        for (std::size_t x = first; x < end; ++x)
            for (int y = 0; y < kN; ++y) {
                const double rx = x - ux(static_cast<double>(x));
                double v = 0.0;
                for (const Wave& w : waves)
                    v += w.amplitude * std::cos(2 * kPi * (w.gx * rx + w.gy * y));
                signal[x * kN + static_cast<std::size_t>(y)] = v;
            }
    });
    double sum = 0, squares = 0;
    for (double v : signal) {
        sum += v;
        squares += v * v;
    }
    const double mean = sum / signal.size(), rms = std::sqrt(squares / signal.size() - mean * mean);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, rms / snr);
    Farray values = Farray::unfilled(kN, kN);
    for (std::size_t k = 0; k < signal.size(); ++k)
        values.data()[k] = static_cast<float>(100.0 + signal[k] + noise(random));
    return VBfns(values);
}

}  // namespace

// Lengths within 0.05 % and the angle within 0.05 degrees at SNR 1.
TEST(LatticeAccuracy, SquareHexagonalAndObliqueInAnyOrientation) {
    struct Case {
        const char* name;
        double la, lb, gamma, theta;
        bool atoms;
    };
    const Case cases[] = {
        {"square cosines", 8.7, 8.7, 90.0, 17.0, false},
        {"hexagonal cosines", 9.3, 9.3, 60.0, -41.0, false},
        {"oblique cosines", 7.4, 9.9, 74.0, 123.0, false},
        {"square atoms", 11.2, 11.2, 90.0, 33.0, true},
        {"hexagonal atoms", 10.1, 10.1, 60.0, 8.0, true},
        {"oblique atoms", 9.6, 12.7, 78.0, -66.0, true},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        const VBfns image =
            generatedLattice(turnedBasis(c.la, c.lb, c.gamma, c.theta), c.atoms, 1.0, seed++, [](double) { return 0.0; });
        const Lattice lattice = findLattice(hannWindow(image));
        ASSERT_TRUE(lattice.found) << c.name;
        const double la = std::hypot(lattice.a[0], lattice.a[1]), lb = std::hypot(lattice.b[0], lattice.b[1]);
        EXPECT_NEAR(la, c.la, 5e-4 * c.la) << c.name;
        EXPECT_NEAR(lb, c.lb, 5e-4 * c.lb) << c.name;
        EXPECT_NEAR(lattice.gamma, c.gamma, 0.05) << c.name;
        EXPECT_GE(lattice.indexed, 2u) << c.name;
    }
}

// A lattice whose first spots are 100 times weaker than its second is found
// with the first's period, not the harmonic's.
TEST(LatticeAccuracy, FindsThePrimitiveBasisBesideStrongHarmonics) {
    Farray values = Farray::unfilled(256, 256);
    const double g = 1.0 / 9.0;
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            const double weak = 0.1 * (std::cos(2 * kPi * g * x) + std::cos(2 * kPi * g * y));
            const double strong = std::cos(4 * kPi * g * x) + std::cos(4 * kPi * g * y);
            values.setel(x, y, static_cast<float>(weak + strong));
        }
    const Lattice lattice = findLattice(VBfns(values));
    ASSERT_TRUE(lattice.found);
    EXPECT_NEAR(std::hypot(lattice.a[0], lattice.a[1]), 9.0, 0.02);
    EXPECT_NEAR(std::hypot(lattice.b[0], lattice.b[1]), 9.0, 0.02);
    EXPECT_NEAR(lattice.gamma, 90.0, 0.1);
}

// exx = 0.01 right of a smooth step 20 pixels wide, 0 left of it; the left
// half is the reference. Square, hexagonal and oblique lattices of cosines,
// periods 6 to 10, in several orientations, the default sigma.
//
// At SNR 3 the maps' deviation is the noise that the mask lets through: a
// Gaussian of sigma bins passes phase-gradient noise of variance
// 4 pi^3 sigma^4 (noise sd / A)^2 / N^4 per spot (A the wave's amplitude),
// and e_ij takes it through the real basis, so that
//   var exx = (a_x^2 + b_x^2) v / (4 pi^2),  var eyy = (a_y^2 + b_y^2) v / (4 pi^2),
//   var exy = var rotation = (|a|^2 + |b|^2) v / (16 pi^2).
// Where that floor is at most 1.36e-3 the maps hold 1.5e-3; above it (the
// hexagonal lattices, whose three waves share the power, and the square one
// of period 6) they hold 1.1 times the floor, and nothing more is lost: free
// of noise the same maps deviate by less than 5e-5.
TEST(LatticeAccuracy, StrainMapsOfAStepAtSnr3) {
    constexpr double x0 = 512, strain = 0.01, snr = 3.0;
    auto step = [=](double x) {
        const double t = x - (x0 - 10);
        return t <= 0 ? 0.0 : t >= 20 ? 1.0 : 0.5 - 0.5 * std::cos(kPi * t / 20);
    };
    auto displacement = [=](double x) {
        const double t = x - (x0 - 10);
        return t <= 0 ? 0.0 : t >= 20 ? strain * (x - x0) : strain * (0.5 * t - 10 / kPi * std::sin(kPi * t / 20));
    };
    struct Case {
        const char* name;
        double la, lb, gamma, theta;
        int waves;  // cosines of amplitude 1
    };
    const Case cases[] = {
        {"square 6", 6.0, 6.0, 90.0, 23.0, 2},           {"square 7.3", 7.3, 7.3, 90.0, -52.0, 2},
        {"square 10", 10.0, 10.0, 90.0, 5.0, 2},         {"hexagonal 6", 6.0, 6.0, 60.0, 30.0, 3},
        {"hexagonal 8", 8.0, 8.0, 60.0, -11.0, 3},       {"hexagonal 10", 10.0, 10.0, 60.0, 40.0, 3},
        {"oblique 7, 9.5", 7.0, 9.5, 75.0, 12.0, 2},     {"oblique 6, 8", 6.0, 8.0, 70.0, -35.0, 2},
        {"oblique 8.5, 10", 8.5, 10.0, 80.0, 60.0, 2},
    };
    unsigned seed = 40;
    for (const Case& c : cases)
        for (const bool noisy : {true, false}) {
            const VBfns image =
                generatedLattice(turnedBasis(c.la, c.lb, c.gamma, c.theta), false, noisy ? snr : 1e9, seed++, displacement);
            const Lattice lattice = findLattice(image);
            ASSERT_TRUE(lattice.found) << c.name;
            const StrainMaps maps = strainMaps(image, lattice, {0.0, Region{40, 40, 432, 944}});
            ASSERT_EQ(maps.error, "") << c.name;
            // The floor of each map from the reference basis.
            Vector2 a, b;
            const double det = maps.g1[0] * maps.g2[1] - maps.g1[1] * maps.g2[0];
            a = {maps.g2[1] / det, -maps.g2[0] / det};
            b = {-maps.g1[1] / det, maps.g1[0] / det};
            const double noiseSd = std::sqrt(c.waves / 2.0) / snr;
            const double v = 4 * kPi * kPi * kPi * std::pow(maps.sigma / kN, 4) * noiseSd * noiseSd;
            const double floors[4] = {std::sqrt((a[0] * a[0] + b[0] * b[0]) * v) / (2 * kPi),
                                      std::sqrt((a[1] * a[1] + b[1] * b[1]) * v) / (2 * kPi),
                                      std::sqrt((a[0] * a[0] + a[1] * a[1] + b[0] * b[0] + b[1] * b[1]) * v) / (4 * kPi),
                                      std::sqrt((a[0] * a[0] + a[1] * a[1] + b[0] * b[0] + b[1] * b[1]) * v) / (4 * kPi)};
            const Farray* got[4] = {&maps.exx, &maps.eyy, &maps.exy, &maps.rotation};
            for (int m = 0; m < 4; ++m)
                for (const bool strained : {false, true}) {
                    const int xa = strained ? 512 + 10 + 41 : 41, xb = strained ? kN - 41 : 512 - 10 - 41;
                    double sum = 0, squares = 0, count = 0;
                    for (int x = xa; x <= xb; ++x)
                        for (int y = 41; y < kN - 41; ++y) {
                            const double truth = m == 0 ? strain * step(x) : 0.0;
                            const double d = got[m]->data()[static_cast<std::size_t>(x) * kN + y] - truth;
                            sum += d;
                            squares += d * d;
                            ++count;
                        }
                    const double rms = std::sqrt(squares / count);
                    const double bound = !noisy ? 5e-5 : floors[m] <= 1.36e-3 ? 1.5e-3 : 1.1 * floors[m];
                    EXPECT_LT(std::fabs(sum / count), 2e-4)
                        << c.name << " " << kStrainMapNames[m] << " strained " << strained << " noisy " << noisy;
                    EXPECT_LT(rms, bound) << c.name << " " << kStrainMapNames[m] << " strained " << strained
                                          << " noisy " << noisy << " floor " << floors[m];
                    if (noisy) {
                        EXPECT_LT(rms, 1.1 * floors[m]) << c.name << " " << kStrainMapNames[m];
                    }
                }
        }
}
