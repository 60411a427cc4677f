/*
 * Checks an in-place, unscaled Fourier transform of split float arrays against direct sums worked
 * out in double. A test draws seeded input, transforms a copy and compares it with a reference, so
 * the input stays available for the direct sums and for further runs. Comparisons with a reference
 * in double use a relative error bound, while two routes through the library itself must agree
 * exactly. Arrays hold the first dimension contiguously, and the helpers rely on that order. The
 * worker count is state outside the tests, so the test that changes it puts it back.
 */
#include "fourt.h"
#include "fourt_plan.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using cd = std::complex<double>;
using fourt_detail::Engine;

// Real and imaginary parts in separate arrays of equal length. With dims {8, 5}, element (i1, i2)
// sits at i1 + 8 * i2.
struct Data {
    std::vector<float> re, im;
};

// Both parts come from one generator in turn, so a given count and seed give the same data on each
// call and a failure can be repeated.
Data randomData(std::size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Data d{std::vector<float>(count), std::vector<float>(count)};
    for (std::size_t i = 0; i < count; ++i) {
        d.re[i] = u(gen);
        d.im[i] = u(gen);
    }
    return d;
}

// An empty list gives 1 and a zero size gives 0. A negative size would wrap to a huge unsigned
// count, so tests with such sizes take their data from elsewhere.
std::size_t countOf(const std::vector<int>& dims) {
    std::size_t n = 1;
    for (int d : dims) n *= static_cast<std::size_t>(d);
    return n;
}

// Direct DFT in double along every dimension in turn; sign -1 is forward.
std::vector<cd> directDft(const Data& d, const std::vector<int>& dims, int sign) {
    std::vector<cd> x(d.re.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = {d.re[i], d.im[i]};
    // Distance between neighbours of a line in the current dimension, equal to the product of the
    // sizes already done. For {6, 10} the first pass has inner 1 and 10 blocks, the second inner 6
    // and one block.
    std::size_t inner = 1;
    const std::size_t total = x.size();
    for (int size : dims) {
        const std::size_t n = static_cast<std::size_t>(size);
        std::vector<cd> w(n), line(n);
        // The leading 2.0 makes the whole product floating point, so dividing by n does not
        // truncate.
        for (std::size_t t = 0; t < n; ++t) w[t] = std::polar(1.0, sign * 2.0 * std::numbers::pi * t / n);
        for (std::size_t o = 0; o < total / (n * inner); ++o)
            for (std::size_t i = 0; i < inner; ++i) {
                const std::size_t base = o * n * inner + i;
                for (std::size_t k = 0; k < n; ++k) {
                    cd s = 0;
                    // The factors repeat every n steps, so the reduced index finds the right one:
                    // with n = 4, j = 3 and k = 3, 9 % 4 picks w[1].
                    for (std::size_t j = 0; j < n; ++j) s += x[base + j * inner] * w[j * k % n];
                    // Each output needs the whole input line, so results wait here until the last
                    // k is done and only then overwrite x.
                    line[k] = s;
                }
                for (std::size_t k = 0; k < n; ++k) x[base + k * inner] = line[k];
            }
        inner *= n;
    }
    return x;
}

// Root of the summed squared error over the summed squared reference. Only want.size() elements
// are read, so got may be longer. An all-zero reference gives NaN or infinity, and both fail an
// upper bound.
double relativeRms(const Data& got, const std::vector<cd>& want) {
    double err = 0, ref = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        err += std::norm(cd(got.re[i], got.im[i]) - want[i]);
        ref += std::norm(want[i]);
    }
    return std::sqrt(err / ref);
}

// Transforms d in place and requires a return value of 0. A failed ASSERT leaves only this
// function, so the calling test carries on.
void run(const Engine& e, Data& d, const std::vector<int>& dims, int dir) {
    const int nd = static_cast<int>(dims.size());
    ASSERT_EQ(fourt_detail::fourt_with(e, d.re.data(), d.im.data(), dims.data(), &nd, &dir), 0);
}

std::string describe(const std::vector<int>& dims) {
    std::string s;
    for (int d : dims) (s += (s.empty() ? "" : "x")) += std::to_string(d);
    return s;
}

// Points at an engine without owning it; the name only labels failures.
struct EngineCase {
    const char* name;
    const Engine* engine;
};

std::vector<EngineCase> engines() {
    std::vector<EngineCase> v{{"generic", &fourt_detail::generic_engine}};
    // Compared by address, so the generic engine is not tested twice when it is also the best one.
    if (&fourt_detail::best_engine() != &fourt_detail::generic_engine)
        v.push_back({"best", &fourt_detail::best_engine()});
    return v;
}

// Radix-4 and -2 passes, every odd kernel, the general odd pass, Rader's method
// (nested for 509 = 4 * 127 + 1, twice in a row for 1517 = 37 * 41) and their
// mixtures, in one and more dimensions.
TEST(FourtTest, MatchesDirectDftInEveryDirection) {
    const std::vector<std::vector<int>> cases = {
        // one dimension: powers of two, small and large primes, prime powers, mixtures
        {2}, {3}, {4}, {5}, {7}, {8}, {11}, {13}, {16}, {17}, {29}, {32}, {37}, {64}, {97}, {101},
        {125}, {128}, {243}, {256}, {343}, {509}, {512}, {1000}, {1018}, {1021}, {1024}, {1517},
        {2048}, {2 * 3 * 5 * 7 * 11}, {4096},
        // several dimensions, with blocks of lines that are full, partial or single
        {6, 10}, {13, 7}, {1, 9}, {9, 1}, {1, 1021}, {1021, 1}, {8, 8}, {37, 64}, {64, 37}, {20, 3},
        {4, 6, 5}, {256, 256}, {3, 509}, {2, 97, 3}, {80, 13}, {64, 7}, {128, 4}, {16, 2, 1000}};
    for (const auto& dims : cases)
        for (int dir : {1, 0}) {
            const Data in = randomData(countOf(dims), 7);
            // Made once per direction and shared by the engines, because the direct sums cost far
            // more than the transforms under test.
            const std::vector<cd> want = directDft(in, dims, dir ? -1 : 1);
            for (const EngineCase& ec : engines()) {
                SCOPED_TRACE(std::string(ec.name) + " " + describe(dims) + " dir " + std::to_string(dir));
                Data d = in;
                run(*ec.engine, d, dims, dir);
                // About four times the float epsilon of 1.19e-7, so even a small loss of accuracy
                // in one kernel shows up.
                EXPECT_LE(relativeRms(d, want), 5e-7);
            }
        }
}

// A large 2-D case checked at sample points, the full direct reference being slow.
TEST(FourtTest, LargeImageMatchesDirectSumsAtSamplePoints) {
    const int nx = 480, ny = 640;
    const std::vector<int> dims = {nx, ny};
    const Data in = randomData(countOf(dims), 3);
    Data d = in;
    run(fourt_detail::best_engine(), d, dims, 1);
    std::mt19937 gen(5);
    double err = 0, ref = 0;
    for (int s = 0; s < 24; ++s) {
        const int k1 = static_cast<int>(gen() % nx), k2 = static_cast<int>(gen() % ny);
        cd sum = 0;
        // The factor for j2 is the same along a row, so each row is summed first and multiplied
        // once. Reducing the index products modulo the size keeps the angles within one turn,
        // where std::polar loses least precision.
        for (int j2 = 0; j2 < ny; ++j2) {
            cd row = 0;
            for (int j1 = 0; j1 < nx; ++j1)
                row += cd(in.re[j1 + nx * j2], in.im[j1 + nx * j2]) *
                       std::polar(1.0, -2.0 * std::numbers::pi * ((k1 * j1) % nx) / nx);
            sum += row * std::polar(1.0, -2.0 * std::numbers::pi * ((static_cast<long>(k2) * j2) % ny) / ny);
        }
        // Same layout as the input: k1 = 5, k2 = 2 gives 5 + 480 * 2 = 965.
        const std::size_t at = k1 + static_cast<std::size_t>(nx) * k2;
        err += std::norm(cd(d.re[at], d.im[at]) - sum);
        ref += std::norm(sum);
    }
    EXPECT_LE(std::sqrt(err / ref), 1e-6);
}

// Neither direction divides by the element count, so a round trip over {6, 10} returns the input
// times 60.
TEST(FourtTest, InverseOfForwardIsInputTimesCount) {
    const std::vector<std::vector<int>> cases = {{4096}, {1021}, {6, 10}, {13, 7}, {480, 640}, {509, 3}, {1, 1}};
    for (const EngineCase& ec : engines())
        for (const auto& dims : cases) {
            SCOPED_TRACE(std::string(ec.name) + " " + describe(dims));
            const Data in = randomData(countOf(dims), 11);
            Data d = in;
            run(*ec.engine, d, dims, 1);
            run(*ec.engine, d, dims, 0);
            const double scale = 1.0 / static_cast<double>(countOf(dims));
            std::vector<cd> want(in.re.size());
            // scale is the reciprocal of the count, so this division multiplies by the count.
            for (std::size_t i = 0; i < want.size(); ++i) want[i] = cd(in.re[i], in.im[i]) / scale;
            EXPECT_LE(relativeRms(d, want), 1e-6);
        }
}

TEST(FourtTest, AnyNonZeroDirIsForward) {
    const std::vector<int> dims = {12, 35};
    const Data in = randomData(countOf(dims), 2);
    Data a = in, b = in, c = in;
    for (auto [data, dir] : {std::pair{&a, 1}, std::pair{&b, -1}, std::pair{&c, 7}}) {
        int nd = 2, form = 1;
        // As long as the larger of the two sizes, 12 and 35.
        std::vector<float> wr(35), wi(35);
        EXPECT_EQ(fourt(data->re.data(), data->im.data(), dims.data(), &nd, &dir, &form, wr.data(), wi.data()), 0);
    }
    EXPECT_EQ(a.re, b.re);
    EXPECT_EQ(a.im, b.im);
    EXPECT_EQ(a.re, c.re);
    EXPECT_EQ(a.im, c.im);
}

// Unit impulse at position 1: the forward transform is exp(-2 pi i k / 4).
TEST(FourtTest, ImpulseGivesUnitRoots) {
    std::vector<float> re = {0, 1, 0, 0}, im(4, 0.0f), w(4);
    const int dims[] = {4};
    int nd = 1, dir = 1, form = 1;
    fourt(re.data(), im.data(), dims, &nd, &dir, &form, w.data(), w.data());
    // For k = 1 the factor is exp(-i pi / 2) = -i, hence real part 0 and imaginary part -1. A
    // swapped direction would flip the signs in wantIm.
    const float wantRe[] = {1, 0, -1, 0}, wantIm[] = {0, -1, 0, 1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(re[k], wantRe[k], 1e-7);
        EXPECT_NEAR(im[k], wantIm[k], 1e-7);
    }
}

// Sizes of 1 must leave the result bit for bit the same, whereas a size below 1 stops the work,
// keeps what was done so far and still returns 0.
TEST(FourtTest, SizeOneIsPassedOverAndSizeBelowOneEndsTheCall) {
    const Data in = randomData(8 * 5, 4);
    Data plain = in;
    run(fourt_detail::best_engine(), plain, {8, 5}, 1);

    Data ones = in;
    run(fourt_detail::best_engine(), ones, {1, 8, 1, 5, 1}, 1);
    EXPECT_EQ(ones.re, plain.re);
    EXPECT_EQ(ones.im, plain.im);

    // Stopped at the zero: only the first dimension of the first line is done.
    Data stopped = in;
    run(fourt_detail::best_engine(), stopped, {8, 0, 5}, 1);
    Data first = in;
    // Cutting the reference input to 8 elements makes want 8 long, so relativeRms looks only at
    // the first line of stopped.
    first.re.resize(8);
    first.im.resize(8);
    const std::vector<cd> want = directDft(first, {8}, -1);
    EXPECT_LE(relativeRms(stopped, want), 1e-6);
    // Elements 8 to 39 belong to the other four lines and must keep their exact input values.
    for (std::size_t i = 8; i < in.re.size(); ++i) {
        EXPECT_EQ(stopped.re[i], in.re[i]);
        EXPECT_EQ(stopped.im[i], in.im[i]);
    }

    // The first entry already stops the call, or there is none, so the data must come back
    // unchanged.
    for (const std::vector<int>& dims : {std::vector<int>{-3, 8}, std::vector<int>{0}, std::vector<int>{}}) {
        Data d = in;
        run(fourt_detail::best_engine(), d, dims, 1);
        EXPECT_EQ(d.re, in.re) << describe(dims);
        EXPECT_EQ(d.im, in.im) << describe(dims);
    }
}

// Plans are made and shared while two threads transform at the same time.
// Axis by axis, the lines of zeros left out, both directions: the same bits
// as one call.
TEST(FourtTest, AxisByAxisEqualsOneCall) {
    const int H = 30, W = 24, dims[2] = {H, W}, nd = 2, form = 1;
    for (int dir : {1, 0}) {
        Data whole = randomData(static_cast<std::size_t>(W) * H, 11);
        // Only columns 20 .. 23 and 0 .. 2 hold values.
        for (int x = 3; x < 20; ++x)
            for (int y = 0; y < H; ++y)
                whole.re[static_cast<std::size_t>(x) * H + y] = whole.im[static_cast<std::size_t>(x) * H + y] = 0.0f;
        Data axes = whole;
        fourt(whole.re.data(), whole.im.data(), dims, &nd, &dir, &form, nullptr, nullptr);
        // The numbers after the arrays match size, inner and outer in directDft: four contiguous
        // lines of length H, starting at column 20. Columns 3 to 19 are zero and would transform
        // to zero, so they can be left out.
        fourt_axis(axes.re.data() + 20 * H, axes.im.data() + 20 * H, H, 1, 4, dir);
        fourt_axis(axes.re.data(), axes.im.data(), H, 1, 3, dir);
        // Has to come last: this pass spreads values into all 24 columns, after which none could
        // be skipped. Another order would also round differently from the single call.
        fourt_axis(axes.re.data(), axes.im.data(), W, H, 1, dir);
        // Comparing bytes also tells -0 from +0, which float equality would not.
        EXPECT_EQ(0, std::memcmp(whole.re.data(), axes.re.data(), whole.re.size() * sizeof(float))) << dir;
        EXPECT_EQ(0, std::memcmp(whole.im.data(), axes.im.data(), whole.im.size() * sizeof(float))) << dir;
    }
}

TEST(FourtTest, ConcurrentCallsAgreeWithASingleCall) {
    const std::vector<std::vector<int>> cases = {{1021, 6}, {480, 64}, {127, 509}};
    for (const auto& dims : cases) {
        const Data in = randomData(countOf(dims), 9);
        Data a = in, b = in, alone = in;
        // Each thread writes only its own copy and both just read dims, so whatever else they
        // share lies inside the library.
        std::thread t1([&] { run(fourt_detail::best_engine(), a, dims, 1); });
        std::thread t2([&] { run(fourt_detail::best_engine(), b, dims, 1); });
        t1.join();
        t2.join();
        run(fourt_detail::best_engine(), alone, dims, 1);
        EXPECT_EQ(a.re, alone.re);
        EXPECT_EQ(b.im, alone.im);
    }
}

// A long line alone in its array (1 x N or N x 1) goes through a plane of
// columns, twiddles and rows; checked at sample points against direct sums,
// for a square split, an unequal one and a prime that is not split.
TEST(FourtTest, LongSingleLineMatchesDirectSumsAtSamplePoints) {
    // 65536 is 256 * 256, 3 << 14 is 49152 and not a perfect square, and 65537 is prime.
    const std::vector<std::vector<int>> cases = {{1 << 16}, {1, 3 << 14}, {40000, 1}, {65537}};
    for (const EngineCase& ec : engines())
        for (const auto& dims : cases) {
            SCOPED_TRACE(std::string(ec.name) + " " + describe(dims));
            const std::size_t n = countOf(dims);
            const Data in = randomData(n, 17);
            for (int dir : {1, 0}) {
                Data d = in;
                run(*ec.engine, d, dims, dir);
                const double sign = dir ? -1.0 : 1.0;
                std::mt19937 gen(23);
                double err = 0, ref = 0;
                for (int s = 0; s < 12; ++s) {
                    const std::size_t k = gen() % n;
                    cd sum = 0;
                    // For 65537, j * k can reach 65536 * 65536 = 2^32, so the product relies on a
                    // 64-bit size_t before it is reduced modulo n.
                    for (std::size_t j = 0; j < n; ++j)
                        sum += cd(in.re[j], in.im[j]) *
                               std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(j * k % n) /
                                                   static_cast<double>(n));
                    err += std::norm(cd(d.re[k], d.im[k]) - sum);
                    ref += std::norm(sum);
                }
                EXPECT_LE(std::sqrt(err / ref), 2e-6);
            }
        }
}

// The lines of a dimension are spread over the worker pool; the result must
// not depend on how many workers there are, bit for bit.
TEST(FourtTest, EveryThreadCountGivesTheSameBits) {
    const std::vector<std::vector<int>> cases = {{1021, 1021}, {509, 640}, {2000, 3}, {97, 89, 5},
                                                 {1 << 16}, {1, 3 << 14}, {65537}};
    // The count outlives this test, so it is saved here and restored at the end for the tests that
    // follow.
    const int before = workers::threadCount();
    for (const auto& dims : cases)
        for (int dir : {1, 0}) {
            SCOPED_TRACE(describe(dims) + " dir " + std::to_string(dir));
            const Data in = randomData(countOf(dims), 29);
            workers::setThreadCount(1);
            Data one = in;
            run(fourt_detail::best_engine(), one, dims, dir);
            // Covers uneven shares, as 1021 lines over 7 workers leave 6 over, and more workers
            // than lines, as {2000, 3} has just 3 lines in its first dimension.
            for (int threads : {2, 7, 16}) {
                workers::setThreadCount(threads);
                Data many = in;
                run(fourt_detail::best_engine(), many, dims, dir);
                EXPECT_EQ(0, std::memcmp(one.re.data(), many.re.data(), one.re.size() * sizeof(float))) << threads;
                EXPECT_EQ(0, std::memcmp(one.im.data(), many.im.data(), one.im.size() * sizeof(float))) << threads;
            }
        }
    workers::setThreadCount(before);
}

}  // namespace
