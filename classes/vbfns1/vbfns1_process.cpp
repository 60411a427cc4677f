// Processing operations of the image container: spectrum, inverse spectrum
// and signed display, the local coherence measures, the 3 x 3 smoothing, and
// the two generated images of the workbench (test pattern and zoom).
//
// The operations read the source planes in place through their blocks and
// write the result planes the same way; the values are those of the
// plane-by-plane recipe, element for element.

#include "vbfns1.h"

#include "plane_tasks.h"
#include "block_cache.h"
#include "split_scratch.h"
#include "worker_pool.h"

#include <optional>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using quvo::kElementsPerTask;
using quvo::kWindowElementsPerTask;
using quvo::rowsPerTask;

// A C-style cut toward zero that stays defined for NaN (0) and for values
// beyond the int range (saturated).
int truncToInt(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

// The correctly rounded square root (NaN below 0), as std::sqrt gives it but
// without the library call that std::sqrt keeps for errno.
double root(double v) {
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(v)));
#else
    return std::sqrt(v);
#endif
}

std::size_t elementCount(int x, int y) {
    return static_cast<std::size_t>(x) * static_cast<std::size_t>(y);
}

// Neighbour indices with wrap-around, so that no remainder is taken in the
// pixel loops: entry p + h + d is (p + d) mod n, for -h <= d <= h.
std::vector<int> wrapTable(int n, int h) {
    std::vector<int> t(static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(h));
    for (int i = 0; i < n + 2 * h; ++i) {
        int v = (i - h) % n;
        t[static_cast<std::size_t>(i)] = v < 0 ? v + n : v;
    }
    return t;
}

// body(x) for every row x of an xdim by ydim plane, rows spread over the
// workers in tasks sized for the window measures; each call writes only the
// elements of its own row.
template <class Body>
void forEachRow(int xdim, int ydim, Body body) {
    const std::size_t rows = static_cast<std::size_t>(std::max(xdim, 0));
    // The row loop is nearly all of the window measures' work.
    const workers::ProgressSpan share(0.0, 0.95);
    workers::parallelFor(rows, rowsPerTask(ydim, kWindowElementsPerTask), [&](std::size_t first, std::size_t end) {
        for (std::size_t x = first; x < end; ++x)
            body(static_cast<int>(x));
    });
}

// Square window of half-size H over one float plane, read with wrap-around.
template <int H>
class Window {
public:
    static constexpr int side = 2 * H + 1;
    static constexpr int count = side * side;
    static constexpr int centre = H * side + H;

    Window(const float* plane, int xdim, int ydim) : plane_(plane), rows_(wrapTable(ydim, H)) {
        std::vector<int> cols = wrapTable(xdim, H);
        colOffsets_.reserve(cols.size());
        for (int c : cols)
            colOffsets_.push_back(static_cast<std::ptrdiff_t>(c) * ydim);
    }

    // The window values around (x, y), dx outer and dy inner, each from -H to H.
    void gather(int x, int y, float* w) const {
        const std::ptrdiff_t* cols = colOffsets_.data() + x;
        const int* rows = rows_.data() + y;
        for (int a = 0; a < side; ++a) {
            const float* col = plane_ + cols[a];
            for (int b = 0; b < side; ++b)
                *w++ = col[rows[b]];
        }
    }

private:
    const float* plane_;
    std::vector<int> rows_;
    std::vector<std::ptrdiff_t> colOffsets_;
};

// First two moments of n values, summed in single precision in the given
// order: m = S1 / n, q = S2 / n.
struct Moments {
    float m;
    float q;
};

Moments moments(const float* w, int n) {
    float s1 = 0.0f;
    float s2 = 0.0f;
    for (int i = 0; i < n; ++i) {
        s1 += w[i];
        s2 = static_cast<float>(s2 + static_cast<double>(w[i]) * w[i]);
    }
    return {static_cast<float>(static_cast<double>(s1) / n), static_cast<float>(static_cast<double>(s2) / n)};
}

float sigmaOf(const Moments& s) {
    return static_cast<float>(root(static_cast<double>(s.q) - static_cast<double>(s.m) * s.m));
}

float rhoOf(const Moments& s) { return static_cast<float>(static_cast<double>(s.m) * s.m / s.q); }

bool inBorder(int x, int y, int xdim, int ydim, int h) {
    return x <= h || y <= h || x >= xdim - h - 1 || y >= ydim - h - 1;
}

struct Range {
    float min = 1e20f;
    float max = -1e20f;
};

Range valueRange(const float* v, std::size_t n) {
    Range r;
    for (std::size_t i = 0; i < n; ++i) {
        if (v[i] < r.min)
            r.min = v[i];
        if (v[i] > r.max)
            r.max = v[i];
    }
    return r;
}

// The values moved so that the smallest is 0 and stretched to 0 .. full; a
// plane without spread is only moved.
// Element by element on the workers, so that a stop asked for is seen.
std::unique_ptr<float[]> scaledPlane(const Farray& plane, double full) {
    const float* v = plane.data();
    const std::size_t n = elementCount(plane.xdim(), plane.ydim());
    const Range r = valueRange(v, n);
    const double spread = static_cast<double>(r.max) - r.min;
    std::unique_ptr<float[]> t(new float[n]);
    float* out = t.get();
    workers::parallelFor(n, workers::kElementsPerTask, [=](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            const double moved = static_cast<double>(v[i]) - r.min;
            out[i] = static_cast<float>(spread > 0 ? moved * full / spread : moved * 1);
        }
    });
    return t;
}

// rice2, rice3: the window RMS where the window is homogeneous (centre and
// largest value within two standard deviations of the mean), else the centre.
// Border pixels are left as they are (zero).
template <int H>
void homogeneousRms(const float* t, int xdim, int ydim, float* out) {
    const Window<H> win(t, xdim, ydim);
    forEachRow(xdim, ydim, [&](int x) {
        float w[Window<H>::count];
        std::size_t i = static_cast<std::size_t>(x) * static_cast<std::size_t>(ydim);
        for (int y = 0; y < ydim; ++y, ++i) {
            if (inBorder(x, y, xdim, ydim, H))
                continue;
            win.gather(x, y, w);
            const Moments s = moments(w, Window<H>::count);
            float top = -1e-20f;
            for (float v : w)
                if (v > top)
                    top = v;
            const float c = w[Window<H>::centre];
            float result = 0.0f;
            if (s.q > 0) {
                const float sigma = sigmaOf(s);
                const double lo = s.m - 2.0 * sigma;
                const double hi = s.m + 2.0 * sigma;
                result = (c >= lo && c <= hi && top <= hi) ? static_cast<float>(root(static_cast<double>(s.q)))
                                                           : c;
            }
            out[i] = result;
        }
    });
}

enum class BandByte { mean, colourClass };

struct BandRule {
    double k;       // band half-width in standard deviations
    int threshold;  // more band members than this replace the window's statistics
    BandByte kind;
};

// rice4, rice5, rice6: the mean of the window values within k standard
// deviations of the centre (when enough of them are), clamped to 0 .. 254.
// Border pixels and windows without energy are left as they are (zero).
template <int H>
void bandMeans(const float* t, int xdim, int ydim, const BandRule& rule, float* outReal, unsigned char* outByte) {
    const Window<H> win(t, xdim, ydim);
    forEachRow(xdim, ydim, [&](int x) {
        float w[Window<H>::count];
        std::size_t i = static_cast<std::size_t>(x) * static_cast<std::size_t>(ydim);
        for (int y = 0; y < ydim; ++y, ++i) {
            if (inBorder(x, y, xdim, ydim, H))
                continue;
            win.gather(x, y, w);
            Moments s = moments(w, Window<H>::count);
            if (!(s.q > 0))
                continue;
            const float sigma = sigmaOf(s);
            float rho = rhoOf(s);
            const float c = w[Window<H>::centre];
            const double lo = c - rule.k * sigma;
            const double hi = c + rule.k * sigma;
            int members = 0;
            float b1 = 0.0f;
            float b2 = 1e-20f;
            for (float v : w) {
                if (v > lo && v < hi) {
                    ++members;
                    b1 += v;
                    b2 = static_cast<float>(b2 + static_cast<double>(v) * v);
                }
            }
            if (members == 0)
                members = 1;
            if (members > rule.threshold) {
                s = {static_cast<float>(static_cast<double>(b1) / members),
                     static_cast<float>(static_cast<double>(b2) / members)};
                rho = rhoOf(s);
            }
            float m = s.m;
            if (m > 254.0f)
                m = 254.0f;
            if (m < 0.0f)
                m = 0.0f;
            outReal[i] = m;
            const int b = static_cast<int>(m);
            if (rule.kind == BandByte::mean) {
                outByte[i] = static_cast<unsigned char>(b);
                continue;
            }
            // Colour classes of the colour-ramp table: green for highly
            // coherent windows, red for fairly coherent ones, grey otherwise.
            int j = std::min(truncToInt(100.0 * rho), 99);
            if (members < 28)
                j = 1;
            if (j > 95)
                outByte[i] = static_cast<unsigned char>(160 + b / 8);
            else if (j > 88)
                outByte[i] = static_cast<unsigned char>(128 + b / 8);
            else
                outByte[i] = static_cast<unsigned char>(b / 2);
        }
    });
}

// Magnitude of a complex element as the spectrum shows it: the sum of the
// squared parts and its root in double precision, stored as a float.
float magnitudeOf(float re, float im) {
    const double a = std::fabs(re);
    const double b = std::fabs(im);
    return static_cast<float>(root(a * a + b * b));
}

// The unscaled 2-D transform of a complex plane, left split so that the
// caller can fill its own planes in one pass; the split planes are lent
// scratch, kept for the next transform.
std::unique_ptr<workers::SplitScratch> transformed(const FCarray& plane, int dir) {
    auto t = std::make_unique<workers::SplitScratch>(elementCount(plane.xdim(), plane.ydim()));
    plane.fftsplit(dir, t->re(), t->im());
    return t;
}

}  // namespace

// ---- refusals ---------------------------------------------------------------

namespace {

// Every processing operation refuses a container without extent. What comes
// back then is a default container: it draws, copies and goes away quietly.
bool hasExtent(int x, int y) { return x >= 1 && y >= 1; }

// Shows the refusal box for a container without extent; true if it did.
bool refusedWith(int x, int y, const char* text) {
    if (hasExtent(x, y))
        return false;
    AfxMessageBox(text, MB_OK);
    return true;
}

void reportTransformRefusal(const char* nodimension, const char* dropthrough) {
    AfxMessageBox(nodimension, MB_OK);
    std::cout << "null array assignment in VBfns::VBfns(VBfns& im) \n";
    AfxMessageBox(dropthrough, MB_OK);
}

// The inverse spectrum reports as the spectrum does.
void reportFftRefusal() {
    reportTransformRefusal("VBfns::fft() 0 dimension", "VBfns::fft() dropthrough error");
}

// The result of a measure keeps the source's imaginary parts; its real parts
// are the new real plane.
void combineComplex(const Farray& real, const FCarray& source, FCarray& out) {
    const float* re = real.data();
    const FComplex* in = source.data();
    FComplex* z = out.data();
    workers::parallelFor(elementCount(real.xdim(), real.ydim()), workers::kElementsPerTask,
                         [=](std::size_t first, std::size_t end) {
                             for (std::size_t k = first; k < end; ++k)
                                 z[k] = FComplex(re[k], in[k].im);
                         });
}

// rice2, rice3: input scaled to 0 .. 100, bytes mapped linearly.
template <int H>
void rmsMeasure(const Farray& source, const FCarray& sourceComplex, Farray& real, Image& bytes, FCarray& complex) {
    homogeneousRms<H>(scaledPlane(source, 100.0).get(), source.xdim(), source.ydim(), real.data());
    bytes = real.linimage();
    combineComplex(real, sourceComplex, complex);
}

// rice4, rice5, rice6: input scaled to 0 .. 250, bytes from the band means.
template <int H>
void bandMeasure(const Farray& source, const FCarray& sourceComplex, const BandRule& rule, Farray& real,
                 Image& bytes, FCarray& complex) {
    bandMeans<H>(scaledPlane(source, 250.0).get(), source.xdim(), source.ydim(), rule, real.data(), bytes.data());
    combineComplex(real, sourceComplex, complex);
}

}  // namespace

// Every member below returns one named result on all paths, so that it is
// built in place: a container has no cheap move.
VBfns VBfns::blankLike() const {
    const bool sized = hasExtent(vbx, vby);
    VBfns r = sized ? VBfns(vbx, vby) : VBfns();
    if (sized) {
        r.setname(pvbname);
        r.vbfreq = vbfreq;
        r.vbpixel = vbpixel;
    }
    return r;
}

// ---- spectrum, inverse spectrum, signed display ------------------------------

VBfns VBfns::transformOf(const VBfns& source, int dir, VBfns* drop) {
    VBfns r;
    if (!hasExtent(source.vbx, source.vby)) {
        reportFftRefusal();
        return r;
    }
    const int X = source.vbx;
    const int Y = source.vby;
    r.setname(source.pvbname);
    // Each transform swaps space and frequency: the result's element step is
    // the reciprocal of the source's extent.
    r.vbpixel = quvo::reciprocalPixelSize(source.vbpixel, X, Y);
    const std::size_t n = elementCount(X, Y);
    const float divisor = dir != 0 ? 1.0f : static_cast<float>(n);
    // Small default planes until the result's own are swapped in.
    FCarray complex;
    Farray real;
    // The transform is most of the work; the magnitudes and bytes the rest.
    std::optional<workers::ProgressSpan> share(std::in_place, 0.0, 0.8);
    if (drop == nullptr) {
        // The source stays, so the result's planes are new: the transform is
        // worked out inside them, its real parts in the complex plane's block
        // and its imaginary parts in the real plane's, then joined in place.
        // The process grows by the result alone.
        Farray madeReal = Farray::unfilled(X, Y);
        float* im = madeReal.data();
        FCarray made = FCarray::constructedIn(X, Y, nullptr, [&](FComplex* block) {
            source.vbcarray.fftsplit(dir, reinterpret_cast<float*>(block) + FCarray::splitOffset(n), im);
            FCarray::joinInPlace(block, im, n, divisor);
        });
        complex.swap(made);
        real.swap(madeReal);
    } else {
        // The batch forms keep only the complex plane, the one the transform
        // reads, and let the source's other planes go before it starts.
        FCarray input;
        input.swap(drop->vbcarray);
        *drop = VBfns();
        // The source's byte and real blocks go back to the system rather than
        // waiting beside the scratch for the result's planes: the peak is the
        // complex plane and the scratch alone.
        workers::releaseKeptBlock();
        std::unique_ptr<workers::SplitScratch> t = transformed(input, dir);
        input = FCarray();
        const float* tre = t->re();
        const float* tim = t->im();
        // Normalised as the array's inverse transform is: each element
        // divided by the element count.
        FCarray made = FCarray::generated(X, Y, [=](std::size_t k) {
            return divisor == 1.0f ? FComplex(tre[k], tim[k]) : FComplex(tre[k], tim[k]) / divisor;
        });
        complex.swap(made);
        // The other planes are made from the complex one, which holds the
        // same floats, so that the scratch goes back to the system first:
        // input and result are never held at once beside it.
        t.reset();
        workers::releaseSplitScratch();
        Farray madeReal = Farray::unfilled(X, Y);
        real.swap(madeReal);
    }
    share.emplace(0.8, 0.95);
    const FComplex* z = complex.data();
    float* out = real.data();
    if (dir != 0) {
        // The real plane is the centred magnitude: element (x, y) of the
        // spectrum lands at ((x + X/2) mod X, (y + Y/2) mod Y). Rows go to
        // the workers; each writes rows of its own.
        const int sx = X / 2;
        const int sy = Y / 2;
        const std::size_t grain = rowsPerTask(Y, kElementsPerTask);
        workers::parallelFor(static_cast<std::size_t>(X), grain, [=](std::size_t first, std::size_t end) {
            for (int x = static_cast<int>(first); x < static_cast<int>(end); ++x) {
                const std::size_t row = static_cast<std::size_t>(x) * static_cast<std::size_t>(Y);
                const int xd = x + sx < X ? x + sx : x + sx - X;
                float* centred = out + static_cast<std::size_t>(xd) * static_cast<std::size_t>(Y);
                for (int y = 0; y < Y; ++y) {
                    const FComplex& e = z[row + static_cast<std::size_t>(y)];
                    centred[y + sy < Y ? y + sy : y + sy - Y] = magnitudeOf(e.re, e.im);
                }
            }
        });
    } else {
        workers::parallelFor(n, kElementsPerTask, [=](std::size_t first, std::size_t end) {
            for (std::size_t k = first; k < end; ++k)
                out[k] = z[k].re;
        });
    }
    share.reset();
    r.vbx = X;
    r.vby = Y;
    r.vbcarray.swap(complex);
    r.vbfarray.swap(real);
    if (dir != 0) {
        // The byte plane leaves out the zero frequency, which would dwarf
        // the rest; the real plane keeps it.
        float& zero = out[static_cast<std::size_t>(X / 2) * static_cast<std::size_t>(Y) + static_cast<std::size_t>(Y / 2)];
        const float dc = zero;
        zero = 0.0f;
        r.vbimage = r.vbfarray.tenlogmagimage();
        zero = dc;
        r.vbfreq = 1;
    } else {
        Image bytes = Image::unfilled(X, Y);
        r.vbimage.swap(bytes);
        r.imgnegative();  // writes every byte
        r.vbfreq = 0;
    }
    return r;
}

VBfns VBfns::fft() const { return transformOf(*this, 1, nullptr); }

VBfns VBfns::ifft() const { return transformOf(*this, 0, nullptr); }

VBfns VBfns::fftOf(VBfns&& source) { return transformOf(source, 1, &source); }

VBfns VBfns::ifftOf(VBfns&& source) { return transformOf(source, 0, &source); }

void VBfns::imgnegative() {
    if (!hasExtent(vbx, vby)) {
        reportTransformRefusal("VBfns::imgnegative() 0 dimension",
                               "VBfns::imgnegative() dropthrough error");
        return;
    }
    const float* v = vbfarray.data();
    const std::size_t n = elementCount(vbx, vby);
    // Each range of elements finds its own extremes (from 0, values that
    // are not numbers passed over); the largest and smallest of those are
    // the plane's whatever the split.
    float hi = 0.0f;
    float lo = 0.0f;
    std::mutex extremes;
    workers::parallelFor(n, kElementsPerTask, [&](std::size_t first, std::size_t end) {
        float h = 0.0f;
        float l = 0.0f;
        for (std::size_t i = first; i < end; ++i) {
            if (v[i] > h)
                h = v[i];
            if (v[i] < l)
                l = v[i];
        }
        std::lock_guard<std::mutex> lock(extremes);
        hi = std::max(hi, h);
        lo = std::min(lo, l);
    });
    // Negative values below 1/255 of the positive peak are rounding noise.
    if (lo < 0 && static_cast<double>(hi) / -static_cast<double>(lo) > 255)
        lo = 0.0f;
    float s = hi;
    if (-lo > hi)
        s = -lo;
    if (!(lo < 0)) {
        vbimage = vbfarray.linimage();
        return;
    }
    unsigned char* bytes = vbimage.data();
    workers::parallelFor(n, kElementsPerTask, [=](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            const int level = std::clamp(truncToInt(static_cast<double>(v[i]) / s * 127), -128, 127);
            bytes[i] = static_cast<unsigned char>(level + 128);
        }
    });
}

// ---- local coherence ----------------------------------------------------------

VBfns VBfns::rice1() const {
    VBfns r = blankLike();
    if (refusedWith(vbx, vby, "VBfns::rice1() "))
        return r;
    constexpr int H = 1;
    const std::size_t n = elementCount(vbx, vby);
    const float* v = vbfarray.data();
    const float lowest = valueRange(v, n).min;
    std::vector<float> t(n);
    for (std::size_t i = 0; i < n; ++i)
        t[i] = static_cast<float>(static_cast<double>(v[i]) - lowest);

    float* out = r.vbfarray.data();
    const Window<H> win(t.data(), vbx, vby);
    // The smallest ratio also counts the border pixels, before they are
    // overwritten. Each row range finds its own; the smallest of those is
    // the same whatever the split.
    float rhoMin = 1e20f;
    std::mutex rhoMutex;
    const int X = vbx;
    const int Y = vby;
    std::optional<workers::ProgressSpan> share(std::in_place, 0.0, 0.95);
    workers::parallelFor(static_cast<std::size_t>(X), rowsPerTask(Y, kWindowElementsPerTask),
                         [&](std::size_t first, std::size_t end) {
        float w[Window<H>::count];
        float least = 1e20f;
        for (int x = static_cast<int>(first); x < static_cast<int>(end); ++x) {
            std::size_t i = static_cast<std::size_t>(x) * static_cast<std::size_t>(Y);
            for (int y = 0; y < Y; ++y, ++i) {
                win.gather(x, y, w);
                const Moments s = moments(w, Window<H>::count);
                float ratio = -1.0f;
                if (s.q > 0) {
                    ratio = rhoOf(s);
                    if (ratio < least)
                        least = ratio;
                }
                out[i] = inBorder(x, y, X, Y, H) ? -1.0f : ratio;
            }
        }
        const std::lock_guard<std::mutex> lock(rhoMutex);
        if (least < rhoMin)
            rhoMin = least;
    });
    share.reset();
    const float offset = static_cast<float>(static_cast<double>(rhoMin) * 0.999);
    for (std::size_t k = 0; k < n; ++k) {
        const float value = out[k] > 0 ? out[k] : rhoMin;
        out[k] = static_cast<float>(static_cast<double>(value) - offset);
    }
    r.vbimage = r.vbfarray.linimage();
    combineComplex(r.vbfarray, vbcarray, r.vbcarray);
    return r;
}

VBfns VBfns::rice2() const {
    VBfns r = blankLike();
    if (!refusedWith(vbx, vby, "VBfns::rice2() "))
        rmsMeasure<1>(vbfarray, vbcarray, r.vbfarray, r.vbimage, r.vbcarray);
    return r;
}

VBfns VBfns::rice3() const {
    VBfns r = blankLike();
    if (!refusedWith(vbx, vby, "VBfns::rice3() "))
        rmsMeasure<2>(vbfarray, vbcarray, r.vbfarray, r.vbimage, r.vbcarray);
    return r;
}

// The recompute thresholds are 2 * 7 / 3, 5 * 5 / 3 and 2 * 9 / 3 band members.
VBfns VBfns::rice4() const {
    VBfns r = blankLike();
    if (!refusedWith(vbx, vby, "VBfns::rice4() "))
        bandMeasure<3>(vbfarray, vbcarray, {1.2, 4, BandByte::colourClass}, r.vbfarray, r.vbimage, r.vbcarray);
    return r;
}

VBfns VBfns::rice5() const {
    VBfns r = blankLike();
    if (!refusedWith(vbx, vby, "VBfns::rice5() "))
        bandMeasure<2>(vbfarray, vbcarray, {1.2, 8, BandByte::mean}, r.vbfarray, r.vbimage, r.vbcarray);
    return r;
}

VBfns VBfns::rice6() const {
    VBfns r = blankLike();
    if (!refusedWith(vbx, vby, "VBfns::rice6() "))
        bandMeasure<4>(vbfarray, vbcarray, {0.5, 6, BandByte::mean}, r.vbfarray, r.vbimage, r.vbcarray);
    return r;
}

// ---- smoothing ----------------------------------------------------------------

VBfns VBfns::smooth3x3() const {
    VBfns r = blankLike();
    if (refusedWith(vbx, vby, "VBfns::smooth3x3() "))
        return r;
    const int X = vbx;
    const int Y = vby;
    const float* real = vbfarray.data();
    const FComplex* cplx = vbcarray.data();
    float* outReal = r.vbfarray.data();
    FComplex* outCplx = r.vbcarray.data();
    forEachRow(X, Y, [=](int x) {
        std::size_t i = static_cast<std::size_t>(x) * static_cast<std::size_t>(Y);
        // Neighbouring columns and rows wrap round; with an extent of 1 or 2
        // the same element is read more than once.
        const std::size_t cols[3] = {static_cast<std::size_t>(x == 0 ? X - 1 : x - 1) * static_cast<std::size_t>(Y),
                                     static_cast<std::size_t>(x) * static_cast<std::size_t>(Y),
                                     static_cast<std::size_t>(x == X - 1 ? 0 : x + 1) * static_cast<std::size_t>(Y)};
        for (int y = 0; y < Y; ++y, ++i) {
            const std::size_t rows[3] = {static_cast<std::size_t>(y == 0 ? Y - 1 : y - 1), static_cast<std::size_t>(y),
                                         static_cast<std::size_t>(y == Y - 1 ? 0 : y + 1)};
            float s = 0.0f;
            float sr = 0.0f;
            float si = 0.0f;
            for (std::size_t col : cols) {
                for (std::size_t row : rows) {
                    s += real[col + row];
                    sr += cplx[col + row].re;
                    si += cplx[col + row].im;
                }
            }
            outReal[i] = static_cast<float>(s / 9.0);
            outCplx[i] = FComplex(static_cast<float>(sr / 9.0), static_cast<float>(si / 9.0));
        }
    });
    r.vbimage = r.vbfarray.linimage();
    return r;
}

// ---- generated images -----------------------------------------------------------

VBfns makeTestPattern() {
    VBfns pattern(256, 256);
    for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 256; ++y) {
            int r = static_cast<int>(std::sqrt((128.0 - x) * (128 - x) + (128 - y) * (128 - y)));
            if (r > 128)
                r = 128;
            pattern.setel(x, y, static_cast<unsigned char>((256 - 2 * r) % 256));
        }
    }
    pattern.setsampledepth(quvo::SampleDepth::bits8);
    return pattern;
}

VBfns makeZoom(const VBfns& src, int x, int y) {
    constexpr int half = 32;  // half-width of the source window
    constexpr int factor = 4;
    VBfns zoom(2 * half * factor, 2 * half * factor);
    zoom.setpixelsize(quvo::enlargedPixelSize(src.getpixelsize(), factor));
    const int xdim = src.getvbx();
    const int ydim = src.getvby();
    if (x < half)
        x = half;
    if (x > xdim - half)
        x = xdim - half;
    if (y < half)
        y = half;
    if (y > ydim - half)
        y = ydim - half;
    for (int i = -half; i < half; ++i) {
        const int sx = x + i;
        if (sx < 0 || sx >= xdim)
            continue;
        for (int j = -half; j < half; ++j) {
            const int sy = y + j;
            if (sy < 0 || sy >= ydim)
                continue;
            const char byte = static_cast<char>(src.getbyte(sx, sy));
            const float real = src.getreal(sx, sy);
            const FComplex z = src.getcomplex(sx, sy);
            for (int k = 0; k < factor; ++k)
                for (int l = 0; l < factor; ++l)
                    zoom.setel(factor * (half + i) + k, factor * (half + j) + l, byte, real, z.re, z.im);
        }
    }
    return zoom;
}
