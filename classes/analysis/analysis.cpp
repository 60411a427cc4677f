// Window, Gaussian filters, profiles and histogram of the image container.
#include "analysis.h"

#include "plane_blocks.h"
#include "spectrum_edit.h"
#include "worker_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

namespace quvo {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::size_t elementCount(int x, int y) {
    return static_cast<std::size_t>(x) * static_cast<std::size_t>(y);
}

bool hasExtent(const VBfns& image) {
    return image.getvbx() > 0 && image.getvby() > 0 && image.realplane().data() != nullptr;
}

// The smallest and largest finite value; false when there is none.
bool finiteRange(const float* v, std::size_t n, double& lo, double& hi) {
    // Selects instead of branches, and no flag carried from one element to
    // the next: the range is empty exactly when no value was finite.
    constexpr float inf = std::numeric_limits<float>::infinity();
    float low = inf, high = -inf;
    for (std::size_t k = 0; k < n; ++k) {
        const float x = v[k];
        const bool finite = std::fabs(x) < inf;  // false for infinities and NaN
        low = finite && x < low ? x : low;
        high = finite && x > high ? x : high;
    }
    if (!(low <= high))
        return false;
    lo = low;
    hi = high;
    return true;
}

// The bytes of a real result: linear from the smallest finite value (0) to
// the largest (255), to the nearest step; all 0 for a constant plane. Values
// that are not finite show as 0, or 255 for +infinity; all 0 without a
// finite value.
struct ByteOfValue {
    explicit ByteOfValue(const FiniteRange& range)
        : low(range.low), scale(range.any && range.high > range.low ? 255.0 / (range.high - range.low) : 0.0),
          any(range.any) {}
    unsigned char operator()(float x) const {
        if (!any)
            return 0;
        if (std::isfinite(x))
            // (x - low) * scale + 0.5 is never negative, so truncation is the
            // floor, without a call into the maths library per element.
            return static_cast<unsigned char>(static_cast<int>((x - low) * scale + 0.5));
        return x > 0 ? 255 : 0;
    }
    double low, scale;
    bool any;
};

}  // namespace

void FiniteRange::merge(const FiniteRange& other) {
    if (!other.any)
        return;
    low = any ? std::min(low, other.low) : other.low;
    high = any ? std::max(high, other.high) : other.high;
    any = true;
}

FiniteRange finiteRangeOf(const float* values, std::size_t n) {
    FiniteRange range;
    range.any = finiteRange(values, n, range.low, range.high);
    return range;
}

FiniteRange finiteRangeOf(const Farray& values) {
    // Each range of elements finds its own extremes; the smallest and
    // largest of those are the same whatever the split.
    FiniteRange range;
    std::mutex rangeMutex;
    const float* v = values.data();
    workers::parallelFor(elementCount(values.xdim(), values.ydim()), workers::kElementsPerTask,
                         [&](std::size_t first, std::size_t end) {
        const FiniteRange part = finiteRangeOf(v + first, end - first);
        std::lock_guard<std::mutex> lock(rangeMutex);
        range.merge(part);
    });
    return range;
}

VBfns realImage(Farray&& values, const char* name, const PixelSize& size) {
    const FiniteRange range = finiteRangeOf(values);
    return realImage(std::move(values), name, range, size);
}

PixelSize spatialPixelSize(const VBfns& image) {
    const PixelSize& size = image.getpixelsize();
    return size.perUnit ? reciprocalPixelSize(size, image.getvbx(), image.getvby()) : size;
}

Image realImageBytes(const Farray& values) {
    const int X = values.xdim(), Y = values.ydim();
    if (X < 1 || Y < 1 || values.data() == nullptr)
        return Image();
    Image bytes = Image::unfilled(X, Y);
    const float* v = values.data();
    unsigned char* b = bytes.data();
    const ByteOfValue byteOf(finiteRangeOf(values));
    workers::parallelFor(elementCount(X, Y), workers::kElementsPerTask, [=](std::size_t first, std::size_t end) {
        for (std::size_t k = first; k < end; ++k)
            b[k] = byteOf(v[k]);
    });
    return bytes;
}

VBfns realImage(Farray&& values, const char* name, const FiniteRange& range, const PixelSize& size) {
    return realImageIn(std::move(values), nullptr, name, range, size);
}

VBfns realImageIn(Farray&& values, FComplex* complexBlock, const char* name, const FiniteRange& range,
                  const PixelSize& size) {
    const int X = values.xdim(), Y = values.ydim();
    if (X < 1 || Y < 1 || values.data() == nullptr) {
        if (complexBlock != nullptr)
            planes::freeElements(complexBlock, planes::count(X, Y));
        return VBfns();
    }
    // The bytes as ByteOfValue maps them.
    Image bytes;  // small, until the plane's own is swapped in
    try {
        Image made = Image::unfilled(X, Y);
        bytes.swap(made);
    } catch (...) {
        if (complexBlock != nullptr)
            planes::freeElements(complexBlock, planes::count(X, Y));
        throw;
    }
    const float* v = values.data();
    unsigned char* b = bytes.data();
    const ByteOfValue byteOf(range);
    // One pass on the workers writes each element's complex value and its byte.
    FCarray complex = FCarray::constructedIn(X, Y, complexBlock, [=](FComplex* z) {
        workers::parallelFor(elementCount(X, Y), workers::kElementsPerTask, [=](std::size_t first, std::size_t end) {
            for (std::size_t k = first; k < end; ++k) {
                b[k] = byteOf(v[k]);
                ::new (static_cast<void*>(z + k)) FComplex(v[k], 0.0f);
            }
        });
    });
    VBfns image(std::move(values), std::move(bytes), std::move(complex), name);
    image.setpixelsize(size);
    return image;
}

namespace {

// ---- Gaussian transfer functions -------------------------------------------

// The DFT of the sampled Gaussian exp(-d^2 / (2 s^2)) along an axis of n
// elements, d the cyclic distance min(i, n - i), divided by its value at
// frequency 0 (the kernel's sum). The kernel is even, so the DFT is real.
// Summed in double over the samples that do not vanish.
std::vector<double> gaussTransfer(int n, double sigma) {
    std::vector<double> kernel;  // kernel[d] for d = 0 .. while it matters
    const double twoSigma2 = 2.0 * sigma * sigma;
    kernel.push_back(1.0);
    for (int d = 1; d <= n / 2; ++d) {
        const double g = std::exp(-(static_cast<double>(d) * d) / twoSigma2);
        if (!(g > 1e-20))
            break;  // the rest lies below double precision of the sum
        kernel.push_back(g);
    }
    std::vector<double> cosines(static_cast<std::size_t>(n));
    for (int m = 0; m < n; ++m)
        cosines[static_cast<std::size_t>(m)] = std::cos(2.0 * kPi * m / n);
    std::vector<double> transfer(static_cast<std::size_t>(n));
    const int support = static_cast<int>(kernel.size());
    for (int u = 0; u < n; ++u) {
        double sum = kernel[0];
        for (int d = 1; d < support; ++d) {
            const double c = cosines[static_cast<std::size_t>((static_cast<long long>(u) * d) % n)];
            // Distance d occurs at i = d and at i = n - d, once when they meet.
            const double weight = (2 * d == n) ? 1.0 : 2.0;
            sum += weight * kernel[static_cast<std::size_t>(d)] * c;
        }
        transfer[static_cast<std::size_t>(u)] = sum;
    }
    const double dc = transfer[0];
    for (double& t : transfer)
        t /= dc;
    return transfer;
}

// The real plane filtered by the separable transfer function
// response(hx[u] * hy[v], ...) of the given sigmas: one forward transform, the
// product, one inverse (the engine the array transforms use).
template <class Response>
VBfns filtered(const VBfns& image, double sigma1, double sigma2, Response response) {
    const int X = image.getvbx();
    const int Y = image.getvby();
    const std::vector<double> hx1 = gaussTransfer(X, sigma1), hy1 = gaussTransfer(Y, sigma1);
    const std::vector<double> hx2 = sigma2 > 0 ? gaussTransfer(X, sigma2) : hx1;
    const std::vector<double> hy2 = sigma2 > 0 ? gaussTransfer(Y, sigma2) : hy1;
    Spectrum spectrum = Spectrum::ofRealPlane(image);
    float* re = spectrum.re();
    float* im = spectrum.im();
    // Rows of the product go to the workers; each element's arithmetic is
    // the same whatever the split.
    const std::size_t rows = std::max<std::size_t>(1, workers::kElementsPerTask / static_cast<std::size_t>(Y));
    workers::parallelFor(static_cast<std::size_t>(X), rows, [&](std::size_t first, std::size_t end) {
        for (int u = static_cast<int>(first); u < static_cast<int>(end); ++u) {
            const std::size_t row = elementCount(u, Y);
            const double a1 = hx1[static_cast<std::size_t>(u)], a2 = hx2[static_cast<std::size_t>(u)];
            for (int v = 0; v < Y; ++v) {
                const std::size_t k = row + static_cast<std::size_t>(v);
                const float h = static_cast<float>(
                    response(a1 * hy1[static_cast<std::size_t>(v)], a2 * hy2[static_cast<std::size_t>(v)]));
                re[k] *= h;
                im[k] *= h;
            }
        }
    });
    VBfns result = inverseImage(std::move(spectrum), image.getname());
    result.setpixelsize(image.getpixelsize());
    return result;
}

// The centred frequency of index i along an axis of n: -n/2 <= u < n/2.
int centred(int i, int n) { return 2 * i < n ? i : i - n; }

}  // namespace

bool validSigma(double sigma) { return std::isfinite(sigma) && sigma > 0.0; }

std::vector<double> windowWeights(int n, WindowKind kind, double fraction) {
    std::vector<double> w(static_cast<std::size_t>(std::max(n, 0)), 1.0);
    if (n < 2)
        return w;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / (n - 1);
        double value = 1.0;
        switch (kind) {
        case WindowKind::hann: value = 0.5 - 0.5 * std::cos(2.0 * kPi * t); break;
        case WindowKind::hamming: value = 0.54 - 0.46 * std::cos(2.0 * kPi * t); break;
        case WindowKind::blackman:
            value = 0.42 - 0.5 * std::cos(2.0 * kPi * t) + 0.08 * std::cos(4.0 * kPi * t);
            break;
        case WindowKind::tukey:
            // The rise and the fall mirror each other about the middle.
            if (fraction > 0.0) {
                const double edge = std::min(t, 1.0 - t);
                if (edge < fraction / 2.0)
                    value = 0.5 - 0.5 * std::cos(2.0 * kPi * edge / fraction);
            }
            break;
        }
        w[static_cast<std::size_t>(i)] = value;
    }
    return w;
}

VBfns windowImage(const VBfns& image, WindowKind kind, double fraction) {
    if (!hasExtent(image))
        return VBfns(image);
    const int X = image.getvbx();
    const int Y = image.getvby();
    const std::vector<double> wx = windowWeights(X, kind, fraction), wy = windowWeights(Y, kind, fraction);
    Farray values = Farray::unfilled(X, Y);
    const float* in = image.realplane().data();
    float* out = values.data();
    workers::parallelFor(static_cast<std::size_t>(X), std::max<std::size_t>(1, workers::kElementsPerTask / Y),
                         [&](std::size_t first, std::size_t end) {
        for (std::size_t x = first; x < end; ++x)
            for (int y = 0; y < Y; ++y) {
                const std::size_t k = x * static_cast<std::size_t>(Y) + static_cast<std::size_t>(y);
                out[k] = static_cast<float>(in[k] * wx[x] * wy[static_cast<std::size_t>(y)]);
            }
    });
    return realImage(std::move(values), image.getname(), image.getpixelsize());
}

VBfns hannWindow(const VBfns& image) { return windowImage(image, WindowKind::hann); }

VBfns gaussSmooth(const VBfns& image, double sigma) {
    if (!hasExtent(image) || !validSigma(sigma))
        return VBfns(image);
    return filtered(image, sigma, 0.0, [](double h, double) { return h; });
}

VBfns highPass(const VBfns& image, double sigma) {
    if (!hasExtent(image) || !validSigma(sigma))
        return VBfns(image);
    return filtered(image, sigma, 0.0, [](double h, double) { return 1.0 - h; });
}

VBfns bandPass(const VBfns& image, double small, double large) {
    if (!hasExtent(image) || !validSigma(small) || !validSigma(large) || !(small < large))
        return VBfns(image);
    return filtered(image, small, large, [](double h1, double h2) { return h1 - h2; });
}

RadialProfile radialProfile(const VBfns& image) {
    RadialProfile profile;
    if (!hasExtent(image))
        return profile;
    const int W = image.getvbx();
    const int H = image.getvby();
    // Of a spectrum window, the transform it holds: that of its image.
    const Spectrum spectrum = Spectrum::of(image);
    const float* re = spectrum.re();
    const float* im = spectrum.im();

    profile.n = std::max(W, H);
    const double N = profile.n;
    std::vector<double> fu2(static_cast<std::size_t>(W)), fv2(static_cast<std::size_t>(H));
    for (int u = 0; u < W; ++u) {
        const double f = static_cast<double>(centred(u, W)) / W;
        fu2[static_cast<std::size_t>(u)] = f * f;
    }
    for (int v = 0; v < H; ++v) {
        const double f = static_cast<double>(centred(v, H)) / H;
        fv2[static_cast<std::size_t>(v)] = f * f;
    }
    // The corner frequency sqrt(0.5) bounds every bin.
    const std::size_t bins = static_cast<std::size_t>(std::floor(N * std::sqrt(0.5) + 0.5)) + 2;
    std::vector<double> sum(bins, 0.0);
    std::vector<std::uint64_t> count(bins, 0);
    std::size_t largest = 0;
    for (int u = 0; u < W; ++u) {
        const double a = fu2[static_cast<std::size_t>(u)];
        const std::size_t row = elementCount(u, H);
        for (int v = 0; v < H; ++v) {
            const std::size_t k = row + static_cast<std::size_t>(v);
            const std::size_t bin =
                static_cast<std::size_t>(std::floor(N * std::sqrt(a + fv2[static_cast<std::size_t>(v)]) + 0.5));
            const double r = re[k], i = im[k];
            sum[bin] += r * r + i * i;
            ++count[bin];
            largest = std::max(largest, bin);
        }
    }
    profile.power.resize(largest + 1);
    profile.count.assign(count.begin(), count.begin() + static_cast<std::ptrdiff_t>(largest + 1));
    for (std::size_t b = 0; b <= largest; ++b)
        profile.power[b] = count[b] ? sum[b] / static_cast<double>(count[b]) : 0.0;
    return profile;
}

bool insideImage(const VBfns& image, double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && x >= 0.0 && y >= 0.0 && x <= image.getvbx() - 1.0 &&
           y <= image.getvby() - 1.0;
}

LineProfile lineProfile(const VBfns& image, double x0, double y0, double x1, double y1) {
    LineProfile profile;
    if (!hasExtent(image) || !insideImage(image, x0, y0) || !insideImage(image, x1, y1))
        return profile;
    const int X = image.getvbx();
    const int Y = image.getvby();
    const float* real = image.realplane().data();
    auto at = [&](int x, int y) { return static_cast<double>(real[elementCount(x, Y) + static_cast<std::size_t>(y)]); };
    const double length = std::hypot(x1 - x0, y1 - y0);
    const std::size_t points = static_cast<std::size_t>(std::ceil(length)) + 1;
    profile.reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
        const double t = points > 1 ? static_cast<double>(i) / static_cast<double>(points - 1) : 0.0;
        // Rounding may carry the last point a hair past the edge; hold it in.
        const double x = std::clamp(x0 + t * (x1 - x0), 0.0, X - 1.0);
        const double y = std::clamp(y0 + t * (y1 - y0), 0.0, Y - 1.0);
        const int xa = std::min(static_cast<int>(x), X - 1), ya = std::min(static_cast<int>(y), Y - 1);
        const int xb = std::min(xa + 1, X - 1), yb = std::min(ya + 1, Y - 1);
        const double fx = x - xa, fy = y - ya;
        // Neighbours of weight 0 stay out, so that a point on an element reads
        // that element even beside a value that is not finite.
        const double w[4] = {(1 - fx) * (1 - fy), (1 - fx) * fy, fx * (1 - fy), fx * fy};
        const int cx[4] = {xa, xa, xb, xb}, cy[4] = {ya, yb, ya, yb};
        double value = 0.0;
        for (int c = 0; c < 4; ++c)
            if (w[c] > 0.0)
                value += w[c] * at(cx[c], cy[c]);
        profile.push_back({t * length, x, y, value});
    }
    return profile;
}

Histogram histogram(const VBfns& image) {
    Histogram h;
    if (!hasExtent(image))
        return h;
    const std::size_t n = elementCount(image.getvbx(), image.getvby());
    if (const unsigned char* b = image.byteplane().data())
        for (std::size_t k = 0; k < n; ++k)
            ++h.counts[b[k]];
    // The statistics describe the finite values; the others are counted apart.
    const float* v = image.realplane().data();
    finiteRange(v, n, h.min, h.max);
    double sum = 0.0;
    std::size_t finite = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (std::isfinite(v[k])) {
            sum += v[k];
            ++finite;
        }
    h.nonFinite = n - finite;
    if (finite == 0)
        return h;
    h.mean = sum / static_cast<double>(finite);
    double squares = 0.0;
    for (std::size_t k = 0; k < n; ++k)
        if (std::isfinite(v[k])) {
            const double d = v[k] - h.mean;
            squares += d * d;
        }
    h.stddev = std::sqrt(squares / static_cast<double>(finite));
    return h;
}

}  // namespace quvo
