#include "fcarray.h"

#include "farray.h"
#include "fourt.h"
#include "fourt_plan.h"
#include "image.h"
#include "block_cache.h"
#include "plane_blocks.h"
#include "split_scratch.h"
#include "worker_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

IMPLEMENT_DYNAMIC(FCarray, CObject)

namespace {

const char kUnnamed[] = "FCarray-unnamed";

using workers::kElementsPerTask;

using planes::addr;
using planes::copyName;
using planes::shown;

bool sameSize(const FCarray& a, const FCarray& b) {
    return a.xdim() == b.xdim() && a.ydim() == b.ydim();
}

bool isZero(const FComplex& z) { return z.re == 0.0f && z.im == 0.0f; }

// A value converted to a pixel: truncated toward zero, low eight bits kept.
// What has no integer value (the undefined ratios of an all-zero array) is 0.
unsigned char pixel(double v) {
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return 0;
    return static_cast<unsigned char>(static_cast<int>(v) & 0xff);
}

// The real or the imaginary parts as a plane of the array's size.
Farray partPlane(const FComplex* src, int x, int y, float FComplex::*part) {
    Farray f(x, y);
    float* dst = f.data();
    const std::size_t n = static_cast<std::size_t>(x) * static_cast<std::size_t>(y);
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = src[i].*part;
    return f;
}

// The magnitudes of the elements, and the first largest finite one (0 when
// none is): NaN and infinite magnitudes take no part in the range and map to 0.
std::unique_ptr<float[]> magnitudes(const FComplex* src, std::size_t n, float& max) {
    std::unique_ptr<float[]> m(new float[n]);
    max = 0.0f;
    // The largest of the ranges' largest is the largest whatever the split.
    std::mutex mutex;
    float* mag = m.get();
    workers::parallelFor(n, kElementsPerTask, [&](std::size_t first, std::size_t end) {
        float most = 0.0f;
        for (std::size_t i = first; i < end; ++i) {
            mag[i] = abs(src[i]);
            if (mag[i] > most && std::isfinite(mag[i]))
                most = mag[i];
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (most > max)
            max = most;
    });
    return m;
}

// Pixel i = map(m[i]) on an image of x by y.
template <class Map>
Image mappedImage(const float* m, int x, int y, Map map) {
    Image img = Image::unfilled(x, y);
    unsigned char* dst = img.data();
    const std::size_t n = static_cast<std::size_t>(x) * static_cast<std::size_t>(y);
    workers::parallelFor(n, kElementsPerTask, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            dst[i] = map(m[i]);
    });
    return img;
}

// 27 ln(r * 10000 + 1.000001) + 0.5: ratio 1 gives 249, 1e-4 gives 19.
unsigned char tenlogLevel(double scaled) { return pixel(27.0 * std::log(scaled + 1.000001) + 0.5); }

Image tenlogImage(const float* m, int x, int y, float max) {
    // Lifts zero magnitudes off the logarithm's pole.
    const float lift = static_cast<float>(static_cast<double>(max) / 1e20);
    Image img = mappedImage(m, x, y, [max, lift](float v) {
        const float lifted = v + lift;
        return tenlogLevel(static_cast<double>(lifted) * 10000.0f / max);
    });
    // Calibration wedge: 20 dB steps from ratio 1 down to 1e-4 along the last five rows.
    if (x >= 51 && y >= 51) {
        unsigned char* px = img.data();
        double ratio = 10000.0;
        for (int k = 0; k < 5; ++k, ratio /= 10.0) {
            const unsigned char level = tenlogLevel(ratio);
            for (int col = 5 * k; col <= 5 * k + 4; ++col)
                std::fill_n(px + static_cast<std::size_t>(col) * y + (y - 5), 5, level);
        }
    }
    return img;
}

}  // namespace

// ---- storage ---------------------------------------------------------------

// Blocks are raw storage in which every element is constructed exactly once,
// from its final value: a whole-plane operation writes its result in a single
// pass instead of zero-filling first. FComplex is final and its destructor does
// nothing, so a block is released without a destructor loop. Large blocks go
// back to the block cache, so that the next array of the size reuses pages
// already faulted in.
// Elements need no destruction (their destructor has no effect), so a block
// goes back as it is.
using planes::freeElements;

template <class Value>
void FCarray::build(int x, int y, const char* n, Value value) {
    const std::size_t total = static_cast<std::size_t>(x) * static_cast<std::size_t>(y);
    FComplex* block = planes::rawElements<FComplex>(total);
    for (std::size_t k = 0; k < total; ++k)
        ::new (static_cast<void*>(block + k)) FComplex(value(k));
    FCaxdim = x;
    FCaydim = y;
    FCarr = block;
    if (n != FCname)
        rename(n);
}

void FCarray::buildWith(int x, int y, const char* n, FComplex* block, const std::function<void(FComplex*)>& fill) {
    const std::size_t total = static_cast<std::size_t>(x) * static_cast<std::size_t>(y);
    if (block == nullptr)
        block = planes::rawElements<FComplex>(total);
    try {
        fill(block);
    } catch (...) {
        freeElements(block, total);
        throw;
    }
    FCaxdim = x;
    FCaydim = y;
    FCarr = block;
    rename(n ? n : kUnnamed);
}

// The first touch of a large block is shared by the workers too.
void FCarray::buildSpread(int x, int y, const char* n, const Maker& make) {
    const std::size_t total = static_cast<std::size_t>(x) * static_cast<std::size_t>(y);
    FComplex* block = planes::rawElements<FComplex>(total);
    try {
        workers::parallelFor(total, kElementsPerTask,
                             [&](std::size_t first, std::size_t end) { make(block, first, end); });
    } catch (...) {
        freeElements(block, total);
        throw;
    }
    FCaxdim = x;
    FCaydim = y;
    FCarr = block;
    rename(n ? n : kUnnamed);
}

FCarray FCarray::constructedIn(int x, int y, FComplex* block, const std::function<void(FComplex*)>& fill) {
    FCarray out(Rejected{});
    out.buildWith(x, y, nullptr, block, fill);
    return out;
}

std::size_t FCarray::splitOffset(std::size_t n) {
    // Half a kilobyte in, where the block has room for it beside the plane.
    constexpr std::size_t skew = 128;
    return n * sizeof(FComplex) >= (n + skew) * sizeof(float) ? skew : 0;
}

void FCarray::joinInPlace(FComplex* block, const float* im, std::size_t n, float divisor) {
    const std::size_t skew = splitOffset(n);
    const float* re = reinterpret_cast<const float*>(block) + skew;
    const auto make = [=](std::size_t first, std::size_t end, const float* from) {
        if (divisor == 1.0f)
            for (std::size_t k = first; k < end; ++k)
                ::new (static_cast<void*>(block + k)) FComplex(from[k], im[k]);
        else
            for (std::size_t k = first; k < end; ++k)
                ::new (static_cast<void*>(block + k)) FComplex(from[k] / divisor, im[k] / divisor);
    };
    // Elements from c on are made. The next stretch, a .. c - 1, writes bytes
    // 16a .. 16c, which must lie above every float of re still to be read
    // (those of the elements below c, up to byte 4 (skew + c)); within the
    // stretch reads and writes then never meet, so it can go to the workers.
    // Each stretch is about a quarter of the one before.
    constexpr std::size_t kTail = 8192;
    std::size_t c = n;
    while (c > kTail) {
        const std::size_t a = (skew + c + 3) / 4;
        workers::parallelFor(c - a, kElementsPerTask, [&](std::size_t first, std::size_t end) {
            make(a + first, a + end, re);
        });
        c = a;
    }
    // The first few thousand read their re from a copy, made before any of
    // them overwrites it.
    float head[kTail];
    std::copy(re, re + c, head);
    make(0, c, head);
}

void FCarray::allocate(int x, int y, const char* n) {
    // The zeros are written on the workers: half a gigabyte of fresh pages
    // for a large plane, and a stop asked for meanwhile is seen.
    buildSpread(x, y, n, [](FComplex* block, std::size_t first, std::size_t end) {
        for (std::size_t k = first; k < end; ++k)
            ::new (static_cast<void*>(block + k)) FComplex(0.0f, 0.0f);
    });
}

void FCarray::rename(const char* n) {
    char* fresh = copyName(n);
    delete[] FCname;
    FCname = fresh;
}

bool FCarray::refused(const char* text) const {
    if (hasStorage())
        return false;
    std::cout << text;
    return true;
}

FCarray::FCarray() { allocate(2, 2, kUnnamed); }

FCarray::FCarray(int x, int y, const FComplex* a, const char* n) {
    if (x <= 0 || y <= 0 || a == nullptr || n == nullptr) {
        std::cout << "bad array FCarray( x,  y, *a, *n)" << x << " " << y << " " << addr(a) << " "
                  << addr(n) << "\n";
        return;
    }
    build(x, y, n, [a](std::size_t k) { return a[k]; });
}

FCarray::FCarray(int x, int y, const char* n) {
    if (x <= 0 || y <= 0 || n == nullptr) {
        std::cout << "bad array FCarray( x,  y, *n)" << x << " " << y << " " << addr(n) << "\n";
        return;
    }
    allocate(x, y, n);
}

FCarray::FCarray(int x, int y) {
    if (x < 1 || y < 1) {
        std::cout << "bad array FCarray::FCarray(int x, int y)" << x << " " << y << " " << x << " "
                  << y << "\n";
        return;
    }
    allocate(x, y, kUnnamed);
}

FCarray::FCarray(int x, int y, FComplex k) {
    if (x <= 0 || y <= 0) {
        std::cout << "error bad params in FCarray::FCarray(int x, int y,FComplex k)\n";
        return;
    }
    build(x, y, kUnnamed, [&k](std::size_t) { return k; });
}

FCarray::FCarray(const Farray& r, const Farray& i) {
    if (!r.hasStorage() || !i.hasStorage() || r.xdim() < 1 || r.ydim() < 1 ||
        r.xdim() != i.xdim() || r.ydim() != i.ydim()) {
        std::cout << "bad array FCarray::FCarray(Farray& r, Farray& i) \n"
                  << "dimensions=rx" << r.xdim() << " ry" << r.ydim() << " ix" << i.xdim() << " iy"
                  << i.ydim() << " \n";
        return;
    }
    const float* pr = r.data();
    const float* pi = i.data();
    build(r.xdim(), r.ydim(), kUnnamed, [pr, pi](std::size_t k) { return FComplex(pr[k], pi[k]); });
}

FCarray::FCarray(const FCarray& im) : CObject() {
    if (!im.hasStorage() || im.FCname == nullptr) {
        std::cout << "null array assignment in FCarray::FCarray(FCarray& im) \n"
                  << " im.FCaxdim=" << im.FCaxdim << " im.FCaydim=" << im.FCaydim
                  << " im.FCarr=" << addr(im.FCarr) << "\n";
        return;
    }
    const FComplex* src = im.FCarr;
    build(im.FCaxdim, im.FCaydim, im.FCname, [src](std::size_t k) { return src[k]; });
}

FCarray::~FCarray() {
    // An array whose making was abandoned (a stop asked for, memory running
    // out) goes quietly while the exception unwinds.
    if ((FCarr == nullptr || FCname == nullptr) && std::uncaught_exceptions() == 0)
        AfxMessageBox("FCarray::~FCarray() Nullpointer");
    freeElements(FCarr, count());
    delete[] FCname;
}

FCarray& FCarray::operator=(const FCarray& fc) {
    if (!fc.hasStorage()) {
        std::cout << "null array assignment in FCarray::operator= \n"
                  << " fc.FCaxdim=" << fc.FCaxdim << " fc.FCaydim=" << fc.FCaydim
                  << " fc.FCarr=" << addr(fc.FCarr) << "\n";
        return *this;
    }
    if (&fc == this)
        return *this;
    if (FCname == nullptr)
        AfxMessageBox("FCarray::operator= Nullpointer");
    if (sameSize(*this, fc) && FCarr != nullptr) {
        std::copy(fc.FCarr, fc.FCarr + count(), FCarr);
        rename(fc.FCname);
        return *this;
    }
    // The old block goes only once the new one is built: if that cannot be
    // had, the array stays as it was.
    FComplex* old = FCarr;
    const std::size_t oldCount = count();
    const FComplex* src = fc.FCarr;
    build(fc.FCaxdim, fc.FCaydim, fc.FCname, [src](std::size_t k) { return src[k]; });
    freeElements(old, oldCount);
    return *this;
}

FCarray& FCarray::operator=(FCarray&& fc) noexcept {
    // Equal sizes keep this array's block, as the copy does.
    if (&fc != this && fc.hasStorage() && fc.FCname != nullptr && FCname != nullptr && !sameSize(*this, fc)) {
        swap(fc);
        return *this;
    }
    return *this = static_cast<const FCarray&>(fc);
}

void FCarray::swap(FCarray& fc) noexcept {
    std::swap(FCaxdim, fc.FCaxdim);
    std::swap(FCaydim, fc.FCaydim);
    std::swap(FCarr, fc.FCarr);
    std::swap(FCname, fc.FCname);
}

// ---- element access --------------------------------------------------------

// where is the piece between the indices and the name.
void FCarray::reportAccess(const char* where, int x, int y) const {
    std::cout << "access element " << x << "," << y << where << shown(FCname) << "\n";
}

FComplex& FCarray::el(int x, int y) {
    if (x < 0 || x >= FCaxdim || y < 0 || y >= FCaydim) {
        reportAccess(" out of range in FCarray::el(int x, int y) ", x, y);
        // Reset, so that a read through it sees (0, 0) whatever was written before.
        spare_ = FComplex(0.0f, 0.0f);
        return spare_;
    }
    return FCarr[static_cast<std::size_t>(x) * FCaydim + y];
}

FComplex FCarray::getel(int x, int y) const {
    if (x < 0 || x >= FCaxdim || y < 0 || y >= FCaydim) {
        reportAccess(" out of range in FCarray::getel(int x, int y) ", x, y);
        return FComplex(0.0f, 0.0f);
    }
    return FCarr[static_cast<std::size_t>(x) * FCaydim + y];
}

void FCarray::setel(int x, int y, FComplex v) {
    if (x < 0 || x >= FCaxdim || y < 0 || y >= FCaydim) {
        reportAccess(" out of range in FCarray::setel(int x, int y) ", x, y);
        return;
    }
    FCarr[static_cast<std::size_t>(x) * FCaydim + y] = v;
}

void FCarray::setel(int x, int y, float re, float im) { setel(x, y, FComplex(re, im)); }

// ---- conversion and loading ------------------------------------------------

Farray FCarray::getre() const {
    if (FCaxdim < 1 || FCaydim < 1 || FCarr == nullptr) {
        std::cout << "bad array FCarray::getre( )" << "FCaxdim" << FCaxdim << " y " << FCaydim << "\n";
        return Farray::empty();
    }
    return partPlane(FCarr, FCaxdim, FCaydim, &FComplex::re);
}

Farray FCarray::getim() const {
    if (FCaxdim < 1 || FCaydim < 1 || FCarr == nullptr) {
        std::cout << "bad array FCarray::getim()" << "FCaxdim" << FCaxdim << " y " << FCaydim << "\n";
        return Farray::empty();
    }
    return partPlane(FCarr, FCaxdim, FCaydim, &FComplex::im);
}

// label is 'r' for a real part or an image as the source, 'i' for an imaginary part.
void FCarray::reportLoad(const char* head, char label, int ax, int ay) const {
    const bool im = label == 'i';
    std::cout << head << (im ? "dimensions=ix" : "dimensions=rx") << ax << (im ? " iy" : " ry") << ay << "FCdims"
              << "x" << FCaxdim << "y" << FCaydim << " \n";
}

void FCarray::loadre(const Farray& r) {
    if (r.xdim() < 1 || r.ydim() < 1 || r.data() == nullptr || r.xdim() != FCaxdim ||
        r.ydim() != FCaydim || FCarr == nullptr) {
        reportLoad("bad array FCarray::loadre(Farray& r) \n", 'r', r.xdim(), r.ydim());
        return;
    }
    loadre(r.data());
}

void FCarray::loadre(const Image& r) {
    if (r.xdim() < 1 || r.ydim() < 1 || r.data() == nullptr || r.xdim() != FCaxdim ||
        r.ydim() != FCaydim || FCarr == nullptr) {
        reportLoad("bad array FCarray::loadre(Image& r) \n", 'r', r.xdim(), r.ydim());
        return;
    }
    const unsigned char* src = r.data();
    for (std::size_t k = 0, n = count(); k < n; ++k)
        FCarr[k].re = static_cast<float>(src[k]);
}

void FCarray::loadre(const float* r) {
    if (r == nullptr || FCarr == nullptr)
        return;
    for (std::size_t k = 0, n = count(); k < n; ++k)
        FCarr[k].re = r[k];
}

void FCarray::loadim(const Farray& i) {
    if (i.xdim() < 1 || i.ydim() < 1 || i.data() == nullptr || i.xdim() != FCaxdim ||
        i.ydim() != FCaydim || FCarr == nullptr) {
        reportLoad("bad array FCarray::loadim(Farray& i) \n", 'i', i.xdim(), i.ydim());
        return;
    }
    const float* src = i.data();
    for (std::size_t k = 0, n = count(); k < n; ++k)
        FCarr[k].im = src[k];
}

FCarray& FCarray::loadimage(const Image& r) {
    if (r.xdim() < 1 || r.ydim() < 1 || r.data() == nullptr || r.xdim() != FCaxdim ||
        r.ydim() != FCaydim || FCarr == nullptr) {
        reportLoad("bad array FCarray& FCarray::loadimage(Image& r)  \n", 'r', r.xdim(), r.ydim());
        return *this;
    }
    const unsigned char* src = r.data();
    for (std::size_t k = 0, n = count(); k < n; ++k)
        FCarr[k] = FComplex(static_cast<float>(src[k]), 0.0f);
    return *this;
}

void FCarray::loadreim(const Farray& r, const Farray& i, const char* n) {
    if (r.xdim() < 1 || r.ydim() < 1 || r.data() == nullptr || r.name() == nullptr ||
        i.data() == nullptr || i.name() == nullptr || r.xdim() != i.xdim() ||
        r.ydim() != i.ydim() || n == nullptr || *n == '\0') {
        std::cout << "bad array FCarray::loadreim(Farray& r, Farray& i) \n"
                  << "dimensions=rx" << r.xdim() << " ry" << r.ydim() << " ix" << i.xdim() << " iy"
                  << i.ydim() << " n=" << shown(n) << " \n"
                  << " r.data()=" << addr(r.data()) << " i.data()=" << addr(i.data())
                  << " r.name()=" << addr(r.name()) << " i.name()=" << addr(i.name()) << "\n";
        return;
    }
    freeElements(FCarr, count());
    FCarr = nullptr;
    const float* pr = r.data();
    const float* pi = i.data();
    build(r.xdim(), r.ydim(), n, [pr, pi](std::size_t k) { return FComplex(pr[k], pi[k]); });
}

void FCarray::loadreim(const Farray& r, const Farray& i) { loadreim(r, i, "unnamed"); }

template <class Value>
FCarray FCarray::withRow(int n, Value value) const {
    FCarray out(*this);
    FComplex* row = out.FCarr + static_cast<std::size_t>(n) * FCaydim;
    for (int y = 0; y < FCaydim; ++y)
        row[y] = value(y);
    return out;
}

template <class Value>
FCarray FCarray::withColumn(int n, Value value) const {
    FCarray out(*this);
    for (int x = 0; x < FCaxdim; ++x)
        out.FCarr[static_cast<std::size_t>(x) * FCaydim + n] = value(x);
    return out;
}

namespace {

// The dimension lines of the row and column loaders write their numbers as floats.
void reportPairDims(const Farray& r, const Farray& i, int n) {
    std::cout << "dimensions=rx=" << static_cast<float>(r.xdim()) << " ry=" << static_cast<float>(r.ydim())
              << " ix=" << static_cast<float>(i.xdim()) << " iy=" << static_cast<float>(i.ydim())
              << "  n=" << static_cast<float>(n) << " \n";
}

void reportFcDims(const FCarray& fc, int n) {
    std::cout << "dimensions=fcx=" << static_cast<float>(fc.xdim()) << " fcy=" << static_cast<float>(fc.ydim())
              << "  n=" << static_cast<float>(n) << " \n";
}

// Two real arrays of shape x by y, with data.
bool pairShaped(const Farray& r, const Farray& i, int x, int y) {
    return r.xdim() == x && r.ydim() == y && i.xdim() == x && i.ydim() == y && r.data() != nullptr &&
           i.data() != nullptr;
}

}  // namespace

FCarray FCarray::loadrow_x(const Farray& r, const Farray& i, int n) const {
    if (!hasStorage() || !pairShaped(r, i, 1, FCaydim) || n < 0 || n > FCaxdim - 1) {
        std::cout << "bad array FCarray::loadrow_x(Farray& r, Farray& i, int n) \n";
        reportPairDims(r, i, n);
        trace();
        return FCarray(Rejected{});
    }
    const float* pr = r.data();
    const float* pi = i.data();
    return withRow(n, [&](int y) { return FComplex(pr[y], pi[y]); });
}

FCarray FCarray::loadrow_x(const FCarray& fc, int n) const {
    if (!hasStorage() || !fc.hasStorage() || fc.FCaxdim != 1 || fc.FCaydim != FCaydim || n < 0 ||
        n > FCaxdim - 1) {
        std::cout << "bad array FCarray::loadrow_x(FCarray& fc,  int n) \n";
        reportFcDims(fc, n);
        trace();
        return FCarray(Rejected{});
    }
    return withRow(n, [&](int y) { return fc.FCarr[y]; });
}

FCarray FCarray::loadcol_x(const Farray& r, const Farray& i, int n) const {
    if (!hasStorage() || !pairShaped(r, i, FCaxdim, 1) || n < 0 || n > FCaydim - 1) {
        std::cout << "bad array FCarray::loadcol_x(Farray& r, Farray& i, int n) \n";
        reportPairDims(r, i, n);
        trace();
        return FCarray(Rejected{});
    }
    const float* pr = r.data();
    const float* pi = i.data();
    return withColumn(n, [&](int x) { return FComplex(pr[x], pi[x]); });
}

FCarray FCarray::loadcol_y(const FCarray& fc, int n) const {
    if (!hasStorage() || !fc.hasStorage() || fc.FCaxdim != FCaxdim || fc.FCaydim != 1 || n < 0 ||
        n > FCaydim - 1) {
        std::cout << "bad array FCarray::loadcol_y(FCarray& fc,  int n) \n";
        reportFcDims(fc, n);
        std::cout << "fc=\n";
        fc.trace();
        std::cout << "this=\n";
        trace();
        return FCarray(Rejected{});
    }
    return withColumn(n, [&](int x) { return fc.FCarr[x]; });
}

// ---- diagnostics -----------------------------------------------------------

void FCarray::dumpElements() const {
    std::cout << "first 2 x 2 elements of " << static_cast<float>(FCaxdim) << " by "
              << static_cast<float>(FCaydim) << " FCarray " << shown(FCname) << "\n";
    for (int x = 0; x < std::min(FCaxdim, 2); ++x) {
        std::cout << "x,y=" << x << "," << 0 << "  -> ";
        for (int y = 0; y < std::min(FCaydim, 2); ++y)
            std::cout << FCarr[static_cast<std::size_t>(x) * FCaydim + y] << " ";
        std::cout << "\n";
    }
}

void FCarray::trace() const {
    std::cout << "** -- FC TRACE -- **:" << "FCaxdim=" << FCaxdim << " FCaydim=" << FCaydim
              << " FCarr=" << addr(FCarr) << "\n";
    if (FCname != nullptr)
        std::cout << " FCname=" << addr(FCname) << " FCname=" << FCname;
    else
        std::cout << "FCname is null\n";
    std::cout << " this=" << addr(this) << "\n";
    if (FCarr != nullptr)
        dumpElements();
    else
        std::cout << "FCarr is null\n";
}

// ---- transform ---------------------------------------------------------------

namespace {

// The lines and results of a transform of an FCarray's block, for the engine
// to call back. The inverse runs as the forward transform on exchanged parts,
// and its results are divided by the element count as the division of the
// array by a float does it, part by part.
struct ComplexIo {
    const FComplex* in;
    FComplex* out;
    std::size_t count;
    bool inverse;
    float elements;
    // Whether the results go past the caches (streamedElements).
    bool streamed = false;
};

#if defined(__x86_64__)
// An element's 16 bytes as its constructor leaves them: the class's table
// pointer, then the real and the imaginary part. Known once from a real
// element; where the layout is other than that, there is none to copy.
struct ElementLayout {
    bool known = false;
    std::uint64_t head = 0;
};

const ElementLayout& elementLayout() {
    static const ElementLayout layout = [] {
        ElementLayout l;
        const FComplex z(1.0f, 2.0f);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&z);
        const unsigned char* re = reinterpret_cast<const unsigned char*>(&z.re);
        const unsigned char* im = reinterpret_cast<const unsigned char*>(&z.im);
        if (sizeof(FComplex) != 16 || re != bytes + 8 || im != bytes + 12)
            return l;
        std::memcpy(&l.head, bytes, sizeof l.head);
        l.known = true;
        return l;
    }();
    return layout;
}

// Elements FComplex(first[k], second[k]) (each part divided by n when
// divided) written with streaming stores, four at a time: a result far
// larger than the caches then costs its writes alone, with no read of the
// lines it replaces. The engine fences the stores when its range is done.
void streamedElements(FComplex* dst, std::size_t cnt, const float* first, const float* second, bool divided,
                      float n) {
    const __m128i head = _mm_set1_epi64x(static_cast<long long>(elementLayout().head));
    const __m128 by = _mm_set1_ps(n);
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    std::size_t k = 0;
    for (; k + 4 <= cnt; k += 4) {
        __m128 r = _mm_loadu_ps(first + k), i = _mm_loadu_ps(second + k);
        if (divided) {
            r = _mm_div_ps(r, by);
            i = _mm_div_ps(i, by);
        }
        const __m128i lo = _mm_castps_si128(_mm_unpacklo_ps(r, i)), hi = _mm_castps_si128(_mm_unpackhi_ps(r, i));
        _mm_stream_si128(out + k, _mm_unpacklo_epi64(head, lo));
        _mm_stream_si128(out + k + 1, _mm_unpackhi_epi64(head, lo));
        _mm_stream_si128(out + k + 2, _mm_unpacklo_epi64(head, hi));
        _mm_stream_si128(out + k + 3, _mm_unpackhi_epi64(head, hi));
    }
    for (; k < cnt; ++k)
        ::new (static_cast<void*>(dst + k)) FComplex(divided ? first[k] / n : first[k], divided ? second[k] / n : second[k]);
}

// Whether a result of count elements at out is written past the caches.
// From 32 MB on, a result outgrows the caches of the workers that write it.
bool streamsElements(const FComplex* out, std::size_t count) {
    constexpr std::size_t kStreamFrom = std::size_t{1} << 21;
    return count >= kStreamFrom && reinterpret_cast<std::uintptr_t>(out) % 16 == 0 && elementLayout().known;
}
#else
bool streamsElements(const FComplex*, std::size_t) { return false; }
#endif

void readElements(const void* ctx, std::size_t at, std::size_t cnt, float* re, float* im) {
    const ComplexIo& io = *static_cast<const ComplexIo*>(ctx);
    const FComplex* src = io.in + at;
    float* first = io.inverse ? im : re;
    float* second = io.inverse ? re : im;
    std::size_t k = 0;
#if defined(__x86_64__)
    // Four elements, 64 bytes, at a time: their parts picked out of the
    // vectors, the table pointers left behind.
    if (elementLayout().known) {
        const float* p = reinterpret_cast<const float*>(src);
        for (; k + 4 <= cnt; k += 4) {
            const float* q = p + 4 * k;
            const __m128 ab = _mm_shuffle_ps(_mm_loadu_ps(q), _mm_loadu_ps(q + 4), _MM_SHUFFLE(3, 2, 3, 2));
            const __m128 cd = _mm_shuffle_ps(_mm_loadu_ps(q + 8), _mm_loadu_ps(q + 12), _MM_SHUFFLE(3, 2, 3, 2));
            _mm_storeu_ps(first + k, _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(second + k, _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
#endif
    for (; k < cnt; ++k) {
        first[k] = src[k].re;
        second[k] = src[k].im;
    }
}

void writeElements(void* ctx, std::size_t at, std::size_t cnt, const float* re, const float* im) {
    const ComplexIo& io = *static_cast<const ComplexIo*>(ctx);
    FComplex* dst = io.out + at;
#if defined(__x86_64__)
    if (io.streamed) {
        if (io.inverse)
            streamedElements(dst, cnt, im, re, true, io.elements);
        else
            streamedElements(dst, cnt, re, im, false, 1.0f);
        return;
    }
#endif
    if (!io.inverse) {
        for (std::size_t k = 0; k < cnt; ++k)
            ::new (static_cast<void*>(dst + k)) FComplex(re[k], im[k]);
    } else {
        const float n = io.elements;
        for (std::size_t k = 0; k < cnt; ++k)
            ::new (static_cast<void*>(dst + k)) FComplex(im[k] / n, re[k] / n);
    }
}

// Fetches elements at .. at + cnt - 1 of a block of count ahead; the engine
// may announce runs past the end.
void fetchElements(const FComplex* block, std::size_t count, std::size_t at, std::size_t cnt, bool forWrite) {
    if (at < count) fourt_detail::fetch_ahead(block + at, std::min(cnt, count - at) * sizeof(FComplex), forWrite);
}

void soonRead(const void* ctx, std::size_t at, std::size_t cnt) {
    const ComplexIo& io = *static_cast<const ComplexIo*>(ctx);
    fetchElements(io.in, io.count, at, cnt, false);
}

void soonWritten(void* ctx, std::size_t at, std::size_t cnt) {
    const ComplexIo& io = *static_cast<const ComplexIo*>(ctx);
    fetchElements(io.out, io.count, at, cnt, true);
}

// Whether the engine reads an array of this shape straight from its block
// (a plane of rows and columns, or a line long enough to be done as one).
bool readByEngine(int xdim, int ydim) {
    return (xdim > 1 && ydim > 1) ||
           fourt_detail::line_as_plane(static_cast<std::size_t>(xdim) * static_cast<std::size_t>(ydim));
}

// The transform of io's block, read by the engine, its results handed to
// `to` or left in the planes re and im. The inverse runs as the forward
// transform on exchanged planes, as fourt runs it.
void engineTransform(int xdim, int ydim, int dir, const ComplexIo& io, const fourt_detail::ElementSink* to,
                     float* re, float* im) {
    const fourt_detail::LineSource from{&readElements, &io, &soonRead};
    const fourt_detail::Engine& engine = fourt_detail::best_engine();
    if (dir == 0) std::swap(re, im);
    if (xdim > 1 && ydim > 1)
        fourt_detail::transform_2d(engine, from, to, re, im, static_cast<std::size_t>(ydim),
                                   static_cast<std::size_t>(xdim));
    else
        fourt_detail::transform_line(engine, from, to, re, im, io.count);
}

// Whether a plane's result is better built in one pass of its own after
// the transform than handed over by the engine. Constructing the elements
// in order costs less than constructing them run by run, a row apart, when
// a small plane's split parts stay in the caches, and on one worker, whose
// memory traffic then runs in long streams. Many workers on a large plane
// do better constructing the results as they come, without the extra pass.
bool joinAfter(int xdim, int ydim) {
    constexpr std::size_t kJoinUpTo = std::size_t{1} << 20;
    if (xdim < 2 || ydim < 2)
        return false;
    return static_cast<std::size_t>(xdim) * static_cast<std::size_t>(ydim) <= kJoinUpTo ||
           workers::threadCount() == 1;
}

}  // namespace

// The planes go to fourt as they are: y is the fastest dimension, as in the
// block. The engine reads planes and long lines straight from the block,
// without a pass of its own.
void FCarray::fftsplit(int dir, float* re, float* im) const {
    if (readByEngine(FCaxdim, FCaydim)) {
        engineTransform(FCaxdim, FCaydim, dir, ComplexIo{FCarr, nullptr, count(), dir == 0, 0.0f}, nullptr, re, im);
        return;
    }
    const FComplex* src = FCarr;
    workers::parallelFor(count(), kElementsPerTask, [=](std::size_t first, std::size_t end) {
        for (std::size_t k = first; k < end; ++k) {
            re[k] = src[k].re;
            im[k] = src[k].im;
        }
    });
    const int dims[2] = {FCaydim, FCaxdim};
    const int ndims = 2;
    const int form = 1;
    fourt(re, im, dims, &ndims, &dir, &form, nullptr, nullptr);
}

FCarray FCarray::transformed(int dir) const {
    const std::size_t n = count();
    const workers::SplitScratch split(n);
    FCarray out(Rejected{});
    const float elements = static_cast<float>(n);
    if (readByEngine(FCaxdim, FCaydim) && !joinAfter(FCaxdim, FCaydim)) {
        // The engine also constructs the result's elements itself: no pass
        // of its own to split or to join the parts.
        out.buildWith(FCaxdim, FCaydim, FCname, nullptr, [&](FComplex* block) {
            ComplexIo io{FCarr, block, n, dir == 0, elements, streamsElements(block, n)};
            // Lines written past the caches are not fetched ahead: that would read them after all.
            const fourt_detail::ElementSink to{&writeElements, &io, io.streamed ? nullptr : &soonWritten};
            engineTransform(FCaxdim, FCaydim, dir, io, &to, split.re(), split.im());
        });
        return out;
    }
    fftsplit(dir, split.re(), split.im());
    const float* pr = split.re();
    const float* pi = split.im();
    out.buildSpread(FCaxdim, FCaydim, FCname, [=](FComplex* block, std::size_t first, std::size_t end) {
        for (std::size_t k = first; k < end; ++k)
            ::new (static_cast<void*>(block + k))
                FComplex(dir != 0 ? FComplex(pr[k], pi[k]) : FComplex(pr[k] / elements, pi[k] / elements));
    });
    return out;
}

FCarray FCarray::fft(int dir) const {
    if (FCaxdim < 1 || FCaydim < 1 || FCarr == nullptr) {
        std::cout << "bad array FCarray::fft()" << "FCaxdim" << FCaxdim << " y " << FCaydim << "\n";
        return FCarray(Rejected{});
    }
    return transformed(dir);
}

// ---- display mappings --------------------------------------------------------

namespace {

void reportBadMapping(const char* head, const FCarray& a) {
    std::cout << head << "dimensions FCaxdim=" << a.xdim() << "  y=" << a.ydim()
              << "FCarr=" << addr(a.data()) << " \n";
}

}  // namespace

Image FCarray::linimage() const {
    if (FCaxdim < 1 || FCaydim < 1 || FCarr == nullptr) {
        reportBadMapping("bad array FCarray::linimage(void)   \n", *this);
        return Image::empty();
    }
    float max = 0.0f;
    const std::unique_ptr<float[]> m = magnitudes(FCarr, count(), max);
    if (max == 0.0f) {
        std::cout << "warning: zero normalization in FCarray::linimage(void)\n"
                  << "max=" << max << ",  force max=1\n";
        max = 1.0f;
    }
    return mappedImage(m.get(), FCaxdim, FCaydim,
                       [max](float v) { return pixel(static_cast<double>(v) * 255.0f / max + 0.5); });
}

Image FCarray::tenlogmagimage() const {
    if (FCaxdim < 1 || FCaydim < 1 || FCarr == nullptr) {
        reportBadMapping("bad array FCarray::tenlogmagimage(void)   \n", *this);
        return Image::empty();
    }
    float max = 0.0f;
    const std::unique_ptr<float[]> m = magnitudes(FCarr, count(), max);
    if (max == 0.0f)
        std::cout << "warning: zero normalization in FCarray::tenlogmagimage(void)\n"
                  << "max=" << max << "\n";
    return tenlogImage(m.get(), FCaxdim, FCaydim, max);
}

// ---- arithmetic ----------------------------------------------------------------

template <class Op>
FCarray FCarray::mapped(Op op) const {
    FCarray out(Rejected{});
    const FComplex* src = FCarr;
    out.build(FCaxdim, FCaydim, FCname, [src, &op](std::size_t k) { return op(src[k]); });
    return out;
}

template <class Op>
FCarray FCarray::combined(const FCarray& x, const char* nullText, const char* sizeText, Op op) {
    FCarray out(Rejected{});
    if (refused(nullText) || x.refused(nullText))
        return out;
    if (!sameSize(*this, x)) {
        std::cout << sizeText;
        return out;
    }
    const FComplex* a = FCarr;
    const FComplex* b = x.FCarr;
    out.build(FCaxdim, FCaydim, FCname, [a, b, &op](std::size_t k) { return op(a[k], b[k]); });
    rename("unamed");
    return out;
}

FCarray FCarray::operator/(float x) const {
    if (refused("null array assignment in FCarray::operator/(float x) \n"))
        return FCarray(Rejected{});
    if (x == 0.0f) {
        std::cout << "divisor=0 in FCarray::operator/(float x)\n";
        return FCarray(Rejected{});
    }
    return mapped([x](const FComplex& z) { return z / x; });
}

FCarray FCarray::operator*(float x) const {
    if (refused("null array assignment in FCarray::operator*(float x) \n"))
        return FCarray(Rejected{});
    return mapped([x](const FComplex& z) { return z * x; });
}

FCarray FCarray::operator+(float x) const {
    if (refused("null array assignment in FCarray::operator+(float x) \n"))
        return FCarray(Rejected{});
    return mapped([x](const FComplex& z) { return z + x; });
}

FCarray FCarray::operator-(float x) const {
    if (refused("null array assignment in FCarray::operator-(float x) \n"))
        return FCarray(Rejected{});
    return mapped([x](const FComplex& z) { return z - x; });
}

FCarray FCarray::operator/(FComplex x) const {
    if (refused("null array assignment in FCarray::operator/(FComplex x) \n"))
        return FCarray(Rejected{});
    if (abs(x) == 0.0f) {
        std::cout << "divisor=0 in FCarray::operator/(FComplex x)\n";
        return FCarray(Rejected{});
    }
    return mapped([&x](const FComplex& z) { return z / x; });
}

FCarray FCarray::operator*(FComplex x) const {
    if (refused("null array assignment in FCarray::operator*(FComplex x) \n"))
        return FCarray(Rejected{});
    return mapped([&x](const FComplex& z) { return z * x; });
}

FCarray FCarray::operator+(FComplex x) const {
    if (refused("null array assignment in FCarray::operator+(FComplex x) \n"))
        return FCarray(Rejected{});
    return mapped([&x](const FComplex& z) { return z + x; });
}

FCarray FCarray::operator-(FComplex x) const {
    if (refused("null array assignment in FCarray::operator-(FComplex x) \n"))
        return FCarray(Rejected{});
    return mapped([&x](const FComplex& z) { return z - x; });
}

FCarray FCarray::operator*(const FCarray& x) {
    return combined(x, "null array assignment in FCarray::operator*(FCarray& x) \n",
                    "error dropthrough all tests in FCarray::operator*(FCarray x) \n",
                    [](const FComplex& a, const FComplex& b) { return a * b; });
}

FCarray FCarray::operator/(const FCarray& x) {
    return combined(x, "null array assignment in FCarray::operator/(FCarray& x) \n",
                    "error dropthrough all tests in FCarray::operator/(FCarray x) \n",
                    [](const FComplex& a, const FComplex& b) {
                        if (isZero(b)) {
                            std::cout << "divide by zero in FCarray::operator/(FCarray& x) \n";
                            return a;
                        }
                        return a / b;
                    });
}

FCarray FCarray::operator+(const FCarray& x) {
    return combined(x, "null array assignment in FCarray::operator+(FCarray& x) \n",
                    "error dropthrough all tests in FCarray::operator+(FCarray x) \n",
                    [](const FComplex& a, const FComplex& b) { return a + b; });
}

FCarray FCarray::operator-(const FCarray& x) {
    return combined(x, "null array assignment in FCarray::operator-(FCarray& x) \n",
                    "error dropthrough all tests in FCarray::operator-(FCarray x) \n",
                    [](const FComplex& a, const FComplex& b) { return a - b; });
}

// ---- whole-array operations ------------------------------------------------------

FCarray FCarray::zeropad() const {
    FCarray out(Rejected{});
    if (refused("null array assignment in FCarray::zeropad \n"))
        return out;
    out.allocate(2 * FCaxdim, 2 * FCaydim, kUnnamed);
    for (int x = 0; x < FCaxdim; ++x) {
        const FComplex* src = FCarr + static_cast<std::size_t>(x) * FCaydim;
        std::copy(src, src + FCaydim, out.FCarr + static_cast<std::size_t>(x) * out.FCaydim);
    }
    return out;
}

FCarray FCarray::conj() const {
    if (refused("null array assignment in FCarray::conj \n"))
        return FCarray(Rejected{});
    return mapped([](const FComplex& z) { return FComplex(z.re, -z.im); });
}

FCarray FCarray::zerore() const {
    if (refused("null array assignment in FCarray::zerore() \n"))
        return FCarray(Rejected{});
    return mapped([](const FComplex& z) { return FComplex(0.0f, z.im); });
}

FCarray FCarray::zeroim() const {
    if (refused("null array assignment in FCarray::zeroim() \n"))
        return FCarray(Rejected{});
    return mapped([](const FComplex& z) { return FComplex(z.re, 0.0f); });
}

FCarray FCarray::shiftxy(int sx, int sy) const {
    FCarray out(Rejected{});
    if (refused("null array assignment in FCarray::shiftxy(int sx, int sy)\n"))
        return out;
    if (sx < 0 || sx > FCaxdim || sy < 0 || sy > FCaydim) {
        std::cout << "null array assignment in FCarray::shiftxy(int sx, int sy) \n"
                  << "sx=" << sx << " sy=" << sy << " FCaxdim=" << FCaxdim << " FCaydim=" << FCaydim
                  << "\n";
        return out;
    }
    // Built in block order: result (x, y) comes from ((x - sx) mod X, (y - sy) mod Y).
    const int X = FCaxdim;
    const int Y = FCaydim;
    const int shiftx = sx % X;
    const int shifty = sy % Y;
    const FComplex* src = FCarr;
    int x = 0;
    int y = 0;
    const FComplex* row = src + static_cast<std::size_t>((X - shiftx) % X) * Y;
    out.build(X, Y, FCname, [&](std::size_t) {
        const FComplex v = row[y >= shifty ? y - shifty : y - shifty + Y];
        if (++y == Y) {
            y = 0;
            ++x;
            row = src + static_cast<std::size_t>((x + X - shiftx) % X) * Y;
        }
        return v;
    });
    return out;
}

FComplex FCarray::sum() const {
    FComplex total(0.0f, 0.0f);
    if (refused("null array assignment in FCarray::sum(FCarray & x)\n"))
        return total;
    for (std::size_t k = 0, n = count(); k < n; ++k)
        total = total + FCarr[k];
    return total;
}

float FCarray::maxabs() const {
    float max = 0.0f;
    if (refused("null array assignment in  FCarray::maxabs(void)\n"))
        return max;
    for (std::size_t k = 0, n = count(); k < n; ++k) {
        const float m = abs(FCarr[k]);
        if (m > max)
            max = m;
    }
    return max;
}

FCarray& FCarray::chop() {
    if (refused("null array assignment in FCarray:chop(void)\n"))
        return *this;
    const float t = static_cast<float>(static_cast<double>(maxabs()) / 100000.0);
    for (std::size_t k = 0, n = count(); k < n; ++k) {
        float a = std::fabs(FCarr[k].re);
        float b = std::fabs(FCarr[k].im);
        if (a < t)
            a = 0.0f;
        if (b < t)
            b = 0.0f;
        FCarr[k] = FComplex(a, b);
    }
    return *this;
}

FCarray FCarray::magnitude() const {
    FCarray out(Rejected{});
    if (refused("null array assignment in FCarray::magnitude(void)\n"))
        return out;
    const FComplex* src = FCarr;
    out.build(FCaxdim, FCaydim, kUnnamed, [src](std::size_t k) {
        const double a = std::fabs(src[k].re);
        const double b = std::fabs(src[k].im);
        return FComplex(static_cast<float>(std::sqrt(a * a + b * b)), 0.0f);
    });
    return out;
}
