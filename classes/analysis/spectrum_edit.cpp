// Regions, statistics, spectrum masks, the masked inverse and the peaks.
#include "spectrum_edit.h"

#include "analysis.h"
#include "fourt.h"
#include "plane_blocks.h"
#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace quvo {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::size_t elementCount(int x, int y) { return static_cast<std::size_t>(x) * static_cast<std::size_t>(y); }

bool hasExtent(const VBfns& image) {
    return image.getvbx() > 0 && image.getvby() > 0 && image.realplane().data() != nullptr;
}

// Rows of h elements per task, so that a task handles about
// kElementsPerTask elements.
std::size_t rowsPerTask(int h) {
    return std::max<std::size_t>(1, workers::kElementsPerTask / static_cast<std::size_t>(std::max(h, 1)));
}

void transformInPlace(float* re, float* im, int W, int H, int dir) { transformSplit(re, im, W, H, dir == 1); }

// The region clipped to the image; empty (width 0) when nothing is left.
Region clipped(const VBfns& image, const Region& r) {
    const long long x0 = std::max<long long>(r.x, 0), y0 = std::max<long long>(r.y, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(r.x) + r.width, image.getvbx());
    const long long y1 = std::min<long long>(static_cast<long long>(r.y) + r.height, image.getvby());
    if (r.width <= 0 || r.height <= 0 || x1 <= x0 || y1 <= y0)
        return Region{};
    return Region{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

// Statistics of the real plane over the pixels of box that take(x, y) lets
// through, in scan order (x outer, y inner), so the sums never depend on
// anything but the image.
template <class Take>
RegionStats statsOver(const VBfns& image, const Region& box, Take take) {
    RegionStats s;
    const double nan = std::nan("");
    s.mean = s.sd = s.min = s.max = nan;
    if (!hasExtent(image) || box.width <= 0)
        return s;
    const int H = image.getvby();
    const float* real = image.realplane().data();
    auto each = [&](auto visit) {
        for (int x = box.x; x < box.x + box.width; ++x) {
            const float* column = real + elementCount(x, H);
            for (int y = box.y; y < box.y + box.height; ++y)
                if (take(x, y))
                    visit(column[y]);
        }
    };
    double sum = 0.0, lo = 0.0, hi = 0.0;
    each([&](float v) {
        if (!std::isfinite(v)) {
            ++s.nonFinite;
            return;
        }
        lo = s.count ? std::min(lo, static_cast<double>(v)) : v;
        hi = s.count ? std::max(hi, static_cast<double>(v)) : v;
        sum += v;
        ++s.count;
    });
    s.sum = sum;
    if (s.count == 0)
        return s;
    s.min = lo;
    s.max = hi;
    s.mean = sum / static_cast<double>(s.count);
    if (s.count < 2)
        return s;
    // Two passes: the squares of the deviations, not the difference of two
    // large sums, which loses the spread of values far from zero.
    double squares = 0.0;
    each([&](float v) {
        if (std::isfinite(v)) {
            const double d = v - s.mean;
            squares += d * d;
        }
    });
    s.sd = std::sqrt(squares / static_cast<double>(s.count - 1));
    return s;
}

// One sample of the Hann-like cosine edge: full weight at distance 0, none
// from edge on.
double edgeWeight(double distance, double edge) {
    if (edge <= 0.0 || !(distance < edge))
        return 0.0;
    return 0.5 + 0.5 * std::cos(kPi * distance / edge);
}

// How much of shape covers (du, dv), its offset from the shape's centre.
double coverage(const MaskShape& shape, double du, double dv, double edge) {
    const double a = shape.halfWidth, b = shape.halfHeight;
    if (shape.kind == MaskShapeKind::rectangle || a <= 0.0 || b <= 0.0) {
        const double ex = std::fabs(du) - a, ey = std::fabs(dv) - b;
        if (ex <= 0.0 && ey <= 0.0)
            return 1.0;
        return edgeWeight(std::hypot(std::max(ex, 0.0), std::max(ey, 0.0)), edge);
    }
    if (a == b) {
        // A circle: the test as written, so that a notch takes exactly the
        // elements its definition names.
        const double r2 = du * du + dv * dv;
        if (r2 <= a * a)
            return 1.0;
        return edgeWeight(std::sqrt(r2) - a, edge);
    }
    if (du * du * (b * b) + dv * dv * (a * a) <= a * a * (b * b))
        return 1.0;
    // Outside: the distance to the border along the ray from the centre.
    const double q = std::sqrt((du / a) * (du / a) + (dv / b) * (dv / b));
    return edgeWeight(std::hypot(du, dv) * (1.0 - 1.0 / q), edge);
}

struct PixelBox {
    int x0, x1, y0, y1;  // inclusive; empty when x0 > x1 or y0 > y1
    bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The window pixels that a shape centred on (u, v) may reach.
PixelBox boxAbout(const MaskShape& s, double u, double v, double edge, int W, int H) {
    const double cx = W / 2, cy = H / 2;
    auto low = [](double t, int n) { return static_cast<int>(std::clamp(std::ceil(t), 0.0, static_cast<double>(n))); };
    auto high = [](double t, int n) {
        return static_cast<int>(std::clamp(std::floor(t), -1.0, static_cast<double>(n - 1)));
    };
    const double rx = std::max(s.halfWidth, 0.0) + edge, ry = std::max(s.halfHeight, 0.0) + edge;
    return PixelBox{low(u - rx + cx, W), high(u + rx + cx, W), low(v - ry + cy, H), high(v + ry + cy, H)};
}

// Calls apply(x, y, c) for every window pixel that the shape or its partner
// covers, c > 0 the larger of the two coverages; once per pixel.
template <class Apply>
void visitShape(const MaskShape& s, double edge, int W, int H, Apply apply) {
    const double cu = s.centreU, cv = s.centreV;
    if (!std::isfinite(cu) || !std::isfinite(cv) || !std::isfinite(s.halfWidth) || !std::isfinite(s.halfHeight))
        return;
    const PixelBox first = boxAbout(s, cu, cv, edge, W, H);
    const PixelBox second = boxAbout(s, -cu, -cv, edge, W, H);
    const int cx = W / 2, cy = H / 2;
    auto at = [&](int x, int y) {
        const double u = x - cx, v = y - cy;
        const double c = std::max(coverage(s, u - cu, v - cv, edge), coverage(s, -u - cu, -v - cv, edge));
        if (c > 0.0)
            apply(x, y, c);
    };
    for (int x = first.x0; x <= first.x1; ++x)
        for (int y = first.y0; y <= first.y1; ++y)
            at(x, y);
    for (int x = second.x0; x <= second.x1; ++x)
        for (int y = second.y0; y <= second.y1; ++y)
            if (!first.contains(x, y))
                at(x, y);
}

// F times the mask, the mask in the centred layout and F in transform order:
// element kx weighs with window column (kx + floor(W / 2)) mod W.
void applyMask(Spectrum& spectrum, const SpectrumMask& mask) {
    const int W = spectrum.width(), H = spectrum.height();
    const int cx = W / 2, cy = H / 2;
    float* re = spectrum.re();
    float* im = spectrum.im();
    const float* weights = mask.data();
    workers::parallelFor(static_cast<std::size_t>(W), rowsPerTask(H), [=](std::size_t first, std::size_t end) {
        for (int kx = static_cast<int>(first); kx < static_cast<int>(end); ++kx) {
            const int x = kx + cx < W ? kx + cx : kx + cx - W;
            const float* w = weights + elementCount(x, H);
            float* r = re + elementCount(kx, H);
            float* i = im + elementCount(kx, H);
            const int split = H - cy;  // ky from here on wraps to the window's top
            for (int ky = 0; ky < split; ++ky) {
                r[ky] *= w[ky + cy];
                i[ky] *= w[ky + cy];
            }
            for (int ky = split; ky < H; ++ky) {
                r[ky] *= w[ky - split];
                i[ky] *= w[ky - split];
            }
        }
    });
}

// The parabola through (-1, lm), (0, l0), (1, lp) peaks at the returned
// offset; 0 when it has no curvature or a side is not finite.
double parabolicOffset(double lm, double l0, double lp) {
    const double denominator = lm - 2.0 * l0 + lp;
    if (denominator == 0.0 || !std::isfinite(denominator))
        return 0.0;
    return (lm - lp) / (2.0 * denominator);
}

}  // namespace

// ---- regions ----------------------------------------------------------------

Region wholeImage(const VBfns& image) { return Region{0, 0, image.getvbx(), image.getvby()}; }

bool regionOnImage(const VBfns& image, const Region& r) {
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 &&
           static_cast<long long>(r.x) + r.width <= image.getvbx() &&
           static_cast<long long>(r.y) + r.height <= image.getvby();
}

bool insideEllipse(const Region& r, int x, int y) {
    if (r.width <= 0 || r.height <= 0)
        return false;
    const double a = r.width / 2.0, b = r.height / 2.0;
    const double du = (x + 0.5) - (r.x + a), dv = (y + 0.5) - (r.y + b);
    return du * du * (b * b) + dv * dv * (a * a) <= a * a * (b * b);
}

VBfns cropRegion(const VBfns& image, const Region& r) {
    if (!hasExtent(image) || !regionOnImage(image, r))
        return VBfns(image);
    const int H = image.getvby();
    Farray values = Farray::unfilled(r.width, r.height);
    const float* in = image.realplane().data();
    float* out = values.data();
    for (int x = 0; x < r.width; ++x) {
        const float* from = in + elementCount(r.x + x, H) + static_cast<std::size_t>(r.y);
        std::copy(from, from + r.height, out + elementCount(x, r.height));
    }
    return realImage(std::move(values), image.getname(), image.getpixelsize());
}

RegionStats regionStats(const VBfns& image, const Region& region) {
    return statsOver(image, clipped(image, region), [](int, int) { return true; });
}

RegionStats imageStats(const VBfns& image) { return regionStats(image, wholeImage(image)); }

RegionStats ellipseStats(const VBfns& image, const Region& region) {
    return statsOver(image, clipped(image, region), [&](int x, int y) { return insideEllipse(region, x, y); });
}

RegionStats maskedStats(const VBfns& image, const std::vector<bool>& selected) {
    const int H = image.getvby();
    const bool fits = selected.size() == elementCount(image.getvbx(), H);
    return statsOver(image, fits ? wholeImage(image) : Region{}, [&](int x, int y) {
        return static_cast<bool>(selected[elementCount(x, H) + static_cast<std::size_t>(y)]);
    });
}

// ---- the spectrum -------------------------------------------------------------

void BlockGiveBack::operator()(void* block) const noexcept { workers::giveBackBlock(block, bytes); }

Spectrum Spectrum::unfilled(int W, int H) {
    Spectrum s;
    const std::size_t n = elementCount(W, H);
    s.complexBlock_ = std::unique_ptr<FComplex, GiveBack>(planes::rawElements<FComplex>(n),
                                                          GiveBack{n * sizeof(FComplex)});
    s.realBlock_ = std::unique_ptr<float, GiveBack>(planes::rawElements<float>(n), GiveBack{n * sizeof(float)});
    s.re_ = reinterpret_cast<float*>(s.complexBlock_.get()) + FCarray::splitOffset(n);
    s.width_ = W;
    s.height_ = H;
    return s;
}

Spectrum Spectrum::ofRealPlane(const VBfns& image) {
    if (!hasExtent(image))
        return Spectrum();
    const float* real = image.realplane().data();
    return ofValues(image.getvbx(), image.getvby(), [real](std::size_t first, std::size_t end, float* re) {
        std::copy(real + first, real + end, re + first);
    });
}

Spectrum Spectrum::ofValues(int W, int H, const std::function<void(std::size_t, std::size_t, float*)>& fill) {
    if (W < 1 || H < 1)
        return Spectrum();
    const std::size_t n = elementCount(W, H);
    Spectrum s = unfilled(W, H);
    float* re = s.re();
    float* im = s.im();
    workers::parallelFor(n, workers::kElementsPerTask, [&](std::size_t first, std::size_t end) {
        fill(first, end, re);
        std::fill(im + first, im + end, 0.0f);
    });
    transformInPlace(re, im, W, H, 1);
    return s;
}

Spectrum Spectrum::ofRealColumns(int W, int H, const std::function<void(std::size_t, float*)>& fill) {
    if (W < 1 || H < 1)
        return Spectrum();
    Spectrum s = unfilled(W, H);
    float* re = s.re();
    float* im = s.im();
    const std::size_t h = static_cast<std::size_t>(H);
    if (W % 2 != 0) {
        workers::parallelFor(static_cast<std::size_t>(W), rowsPerTask(H), [&](std::size_t first, std::size_t end) {
            for (std::size_t x = first; x < end; ++x)
                fill(x, re + x * h);
            std::fill(im + first * h, im + end * h, 0.0f);
        });
        transformInPlace(re, im, W, H, 1);
        return s;
    }
    // z(m, y) = f(2m, y) + i f(2m + 1, y) is transformed in the upper halves
    // of the planes, where columns W/2 .. W - 1 of the result go.
    const std::size_t half = static_cast<std::size_t>(W) / 2;
    float* zr = re + half * h;
    float* zi = im + half * h;
    workers::parallelFor(half, rowsPerTask(2 * H), [&](std::size_t first, std::size_t end) {
        for (std::size_t m = first; m < end; ++m) {
            fill(2 * m, zr + m * h);
            fill(2 * m + 1, zi + m * h);
        }
    });
    transformInPlace(zr, zi, static_cast<int>(half), H, 1);
    // With Z's column m and its mirror m' = -m (mod W/2) at hand, the even
    // columns' transform is E = (Z(k) + conj Z(-k)) / 2, the odd ones'
    // O = (Z(k) - conj Z(-k)) / 2i, and F(c) = E + w^c O, F(c + W/2) = E - w^c O
    // with w = exp(-2 pi i / W). Column c + W/2 of F is where Z's column c
    // was, so both columns of a pair are read before either is written.
    const double step = -2.0 * kPi / W;
    workers::parallelFor(half / 2 + 1, rowsPerTask(4 * H), [&](std::size_t first, std::size_t end) {
        std::vector<float> keep(4 * h);
        for (std::size_t m = first; m < end; ++m) {
            const std::size_t mirror = (half - m) % half;
            if (mirror < m)
                continue;  // the pair was done at its mirror
            float* ar = keep.data();
            float* ai = ar + h;
            float* br = ai + h;
            float* bi = br + h;
            std::copy(zr + m * h, zr + (m + 1) * h, ar);
            std::copy(zi + m * h, zi + (m + 1) * h, ai);
            std::copy(zr + mirror * h, zr + (mirror + 1) * h, br);
            std::copy(zi + mirror * h, zi + (mirror + 1) * h, bi);
            const std::size_t columns[2] = {m, mirror};
            for (int c = 0; c < (mirror == m ? 1 : 2); ++c) {
                const std::size_t x = columns[c];
                const float* pr = c == 0 ? ar : br;  // Z(x, .)
                const float* pi = c == 0 ? ai : bi;
                const float* qr = c == 0 ? br : ar;  // Z(-x, .)
                const float* qi = c == 0 ? bi : ai;
                const double wr = std::cos(step * static_cast<double>(x)), wi = std::sin(step * static_cast<double>(x));
                float* lowR = re + x * h;
                float* lowI = im + x * h;
                float* highR = re + (x + half) * h;
                float* highI = im + (x + half) * h;
                for (std::size_t y = 0; y < h; ++y) {
                    const std::size_t ym = y == 0 ? 0 : h - y;
                    const double zr0 = pr[y], zi0 = pi[y], cr = qr[ym], ci = -static_cast<double>(qi[ym]);
                    const double er = 0.5 * (zr0 + cr), ei = 0.5 * (zi0 + ci);
                    const double dr = zr0 - cr, di = zi0 - ci;
                    const double orr = 0.5 * di, oi = -0.5 * dr;  // (Z - conj Z') / 2i
                    const double tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
                    lowR[y] = static_cast<float>(er + tr);
                    lowI[y] = static_cast<float>(ei + ti);
                    highR[y] = static_cast<float>(er - tr);
                    highI[y] = static_cast<float>(ei - ti);
                }
            }
        }
    });
    return s;
}

void transformSplit(float* re, float* im, int W, int H, bool forward) {
    const int dims[2] = {H, W};
    const int ndims = 2;
    const int form = 1;
    const int dir = forward ? 1 : 0;
    fourt(re, im, dims, &ndims, &dir, &form, nullptr, nullptr);
}

Spectrum Spectrum::of(const VBfns& image) {
    const FComplex* z = image.complexplane().data();
    if (image.getfreq() != 1 || z == nullptr || !hasExtent(image))
        return ofRealPlane(image);
    const int W = image.getvbx(), H = image.getvby();
    const std::size_t n = elementCount(W, H);
    Spectrum s = unfilled(W, H);
    float* re = s.re();
    float* im = s.im();
    workers::parallelFor(n, workers::kElementsPerTask, [=](std::size_t first, std::size_t end) {
        for (std::size_t k = first; k < end; ++k) {
            re[k] = z[k].re;
            im[k] = z[k].im;
        }
    });
    return s;
}

double Spectrum::power(int kx, int ky) const {
    const std::size_t k = elementCount(kx, height_) + static_cast<std::size_t>(ky);
    const double r = re()[k], i = im()[k];
    return r * r + i * i;
}

VBfns inverseImage(Spectrum&& spectrum, const char* name) {
    Spectrum s = std::move(spectrum);
    if (s.empty())
        return VBfns();
    const int W = s.width(), H = s.height();
    transformInPlace(s.re(), s.im(), W, H, 0);
    const std::size_t n = elementCount(W, H);
    // The values take the imaginary parts' place, which a real image has no
    // use for; the real parts' block then takes the complex plane.
    const float* re = s.re();
    float* out = s.im();
    // Normalised as the array's inverse transform is: divided by the count.
    const float count = static_cast<float>(n);
    FiniteRange range;
    std::mutex rangeMutex;
    workers::parallelFor(n, workers::kElementsPerTask, [&](std::size_t first, std::size_t end) {
        for (std::size_t k = first; k < end; ++k)
            out[k] = re[k] / count;
        // Read again while the range is still in the cache.
        const FiniteRange part = finiteRangeOf(out + first, end - first);
        std::lock_guard<std::mutex> lock(rangeMutex);
        range.merge(part);
    });
    Farray values = Farray::adopting(W, H, s.realBlock_.release());
    return realImageIn(std::move(values), s.complexBlock_.release(), name, range);
}

// ---- masks ------------------------------------------------------------------

void SpectrumMask::take(std::size_t count) {
    count_ = count;
    values_ = std::unique_ptr<float, BlockGiveBack>(count > 0 ? planes::rawElements<float>(count) : nullptr,
                                                    BlockGiveBack{count * sizeof(float)});
}

SpectrumMask::SpectrumMask(int width, int height, float fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
    take(elementCount(width_, height_));
    if (count_ == 0)
        width_ = height_ = 0;
    float* v = values_.get();
    workers::parallelFor(count_, workers::kElementsPerTask,
                         [v, fill](std::size_t first, std::size_t end) { std::fill(v + first, v + end, fill); });
}

SpectrumMask::SpectrumMask(const SpectrumMask& other) : width_(other.width_), height_(other.height_) {
    take(other.count_);
    float* to = values_.get();
    const float* from = other.values_.get();
    workers::parallelFor(count_, workers::kElementsPerTask,
                         [to, from](std::size_t first, std::size_t end) { std::copy(from + first, from + end, to + first); });
}

SpectrumMask& SpectrumMask::operator=(const SpectrumMask& other) {
    if (this != &other)
        *this = SpectrumMask(other);
    return *this;
}

bool SpectrumMask::allPass() const {
    std::atomic<bool> all{true};
    const float* v = values_.get();
    workers::parallelFor(count_, workers::kElementsPerTask, [v, &all](std::size_t first, std::size_t end) {
        if (all.load(std::memory_order_relaxed) && !std::all_of(v + first, v + end, [](float w) { return w == 1.0f; }))
            all.store(false, std::memory_order_relaxed);
    });
    return all.load();
}

MaskShape windowShape(int width, int height, const Region& r, MaskShapeKind kind, MaskAction action) {
    // Pixel x of the window is frequency x - floor(W / 2); the shape's
    // border runs half a pixel outside the outermost pixel centres.
    MaskShape s;
    s.kind = kind;
    s.action = action;
    s.centreU = r.x - width / 2 + (r.width - 1) / 2.0;
    s.centreV = r.y - height / 2 + (r.height - 1) / 2.0;
    s.halfWidth = r.width / 2.0;
    s.halfHeight = r.height / 2.0;
    return s;
}

MaskShape circleShape(double u, double v, double radius, MaskAction action) {
    return MaskShape{MaskShapeKind::ellipse, action, u, v, radius, radius};
}

SpectrumMask buildMask(int width, int height, const std::vector<MaskShape>& shapes, double edge) {
    if (width < 1 || height < 1)
        return SpectrumMask();
    if (!std::isfinite(edge) || edge < 0.0)
        edge = 0.0;
    const bool anyPass = std::any_of(shapes.begin(), shapes.end(),
                                     [](const MaskShape& s) { return s.action == MaskAction::pass; });
    SpectrumMask mask(width, height, anyPass ? 0.0f : 1.0f);
    for (const MaskShape& s : shapes)
        if (s.action == MaskAction::pass)
            visitShape(s, edge, width, height, [&](int x, int y, double c) {
                mask.set(x, y, std::max(mask.at(x, y), static_cast<float>(c)));
            });
    for (const MaskShape& s : shapes)
        if (s.action == MaskAction::stop)
            visitShape(s, edge, width, height, [&](int x, int y, double c) {
                mask.set(x, y, static_cast<float>(mask.at(x, y) * (1.0 - c)));
            });
    return mask;
}

std::optional<std::vector<MaskBox>> stopBoxes(int width, int height, const std::vector<MaskShape>& shapes,
                                              double edge) {
    if (!std::isfinite(edge) || edge < 0.0)
        edge = 0.0;
    std::vector<MaskBox> boxes;
    for (const MaskShape& s : shapes) {
        if (s.action == MaskAction::pass)
            return std::nullopt;
        // As visitShape: a shape that is not finite reaches nothing.
        if (!std::isfinite(s.centreU) || !std::isfinite(s.centreV) || !std::isfinite(s.halfWidth) ||
            !std::isfinite(s.halfHeight))
            continue;
        for (const double sign : {1.0, -1.0}) {
            const PixelBox b = boxAbout(s, sign * s.centreU, sign * s.centreV, edge, width, height);
            if (b.x0 <= b.x1 && b.y0 <= b.y1)
                boxes.push_back({b.x0, b.x1, b.y0, b.y1});
        }
    }
    return boxes;
}

SpectrumMask maskFromImage(const VBfns& image, double white) {
    if (!hasExtent(image))
        return SpectrumMask();
    SpectrumMask mask(image.getvbx(), image.getvby());
    const float* g = image.realplane().data();
    float* m = mask.data();
    const std::size_t n = elementCount(image.getvbx(), image.getvby());
    for (std::size_t k = 0; k < n; ++k)
        m[k] = static_cast<float>(g[k] / white);
    return mask;
}

Image maskPicture(const SpectrumMask& mask) {
    if (mask.empty())
        return Image();
    Image bytes = Image::unfilled(mask.width(), mask.height());
    const float* m = mask.data();
    unsigned char* b = bytes.data();
    const std::size_t n = elementCount(mask.width(), mask.height());
    for (std::size_t k = 0; k < n; ++k) {
        const double g = std::isfinite(m[k]) ? std::clamp(std::floor(m[k] * 255.0 + 0.5), 0.0, 255.0) : 0.0;
        b[k] = static_cast<unsigned char>(g);
    }
    return bytes;
}

VBfns maskedInverse(Spectrum&& spectrum, const SpectrumMask& mask, const char* name) {
    Spectrum s = std::move(spectrum);
    if (s.empty() || (!mask.empty() && (mask.width() != s.width() || mask.height() != s.height())))
        return VBfns();
    if (!mask.empty())
        applyMask(s, mask);
    return inverseImage(std::move(s), name);
}

VBfns maskedInverse(const VBfns& image, const SpectrumMask& mask) {
    if (!hasExtent(image) || mask.width() != image.getvbx() || mask.height() != image.getvby())
        return VBfns(image);
    VBfns result = maskedInverse(Spectrum::of(image), mask, image.getname());
    // The inverse is an image in space, as that of a spectrum's image is.
    result.setpixelsize(spatialPixelSize(image));
    return result;
}

VBfns notchFilter(const VBfns& image, double u, double v, double radius) {
    if (!hasExtent(image))
        return VBfns(image);
    Spectrum s = Spectrum::of(image);
    const int W = s.width(), H = s.height();
    // Only the elements the two discs cover change; the mask is 1 elsewhere.
    float* re = s.re();
    float* im = s.im();
    visitShape(circleShape(u, v, radius, MaskAction::stop), 0.0, W, H, [&](int x, int y, double c) {
        const int kx = x - W / 2 < 0 ? x - W / 2 + W : x - W / 2;
        const int ky = y - H / 2 < 0 ? y - H / 2 + H : y - H / 2;
        const std::size_t k = elementCount(kx, H) + static_cast<std::size_t>(ky);
        const float w = static_cast<float>(1.0 - c);
        re[k] *= w;
        im[k] *= w;
    });
    VBfns result = inverseImage(std::move(s), image.getname());
    result.setpixelsize(spatialPixelSize(image));
    return result;
}

// ---- peaks ------------------------------------------------------------------

namespace {

// position moved by whole periods n into (-n / 2, n / 2]. A position on
// either end to within rounding (a wave on the Nyquist row itself) is the
// upper end, whichever side of it the parabola's rounding fell.
double wrapFrequency(double position, int n) {
    const double half = n / 2.0;
    const double slack = 1e-9 * n;
    if (std::abs(std::abs(position) - half) <= slack)
        return half;
    if (position > half)
        return position - n;
    if (position <= -half)
        return position + n;
    return position;
}

}  // namespace

std::vector<SpectrumPeak> findPeaks(const Spectrum& spectrum, std::size_t count) {
    std::vector<SpectrumPeak> peaks;
    if (spectrum.empty() || count == 0)
        return peaks;
    const int W = spectrum.width(), H = spectrum.height();
    struct Candidate {
        double power;
        int kx, ky;
    };
    // A total order, so that the list is the same however the rows were split.
    auto stronger = [](const Candidate& a, const Candidate& b) {
        if (a.power != b.power)
            return a.power > b.power;
        return a.kx != b.kx ? a.kx < b.kx : a.ky < b.ky;
    };
    auto keepStrongest = [&](std::vector<Candidate>& list) {
        if (list.size() <= count)
            return;
        std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count - 1), list.end(), stronger);
        list.resize(count);
    };
    // A range's list is cut back to the strongest count now and then, so that
    // the maxima of noise never pile up.
    const std::size_t pruneAt = count < (std::size_t{1} << 40) ? 4 * count + 4096 : count;
    std::vector<Candidate> all;
    std::mutex allMutex;
    const float* re = spectrum.re();
    const float* im = spectrum.im();
    // Only the half plane v >= 0 is listed: ky from 0 to top - 1, and on an
    // even height the Nyquist row ky = H / 2 (v = -H / 2, its own partner
    // row). A row of P holds ky = -1 (that is H - 1) to top + 1, so that the
    // neighbours of every listed element are at hand without wrapping.
    const int top = H - H / 2;
    const bool nyquistRow = H % 2 == 0;
    const std::size_t span = static_cast<std::size_t>(top) + 3;
    auto powerRow = [=](int kx, std::vector<double>& row) {
        const float* r = re + elementCount(kx, H);
        const float* i = im + elementCount(kx, H);
        auto at = [&](int ky) { return static_cast<double>(r[ky]) * r[ky] + static_cast<double>(i[ky]) * i[ky]; };
        row[0] = at(H - 1);
        for (int ky = 0; ky <= top + 1; ++ky)
            row[static_cast<std::size_t>(ky) + 1] = at(ky % H);
    };
    workers::parallelFor(static_cast<std::size_t>(W), rowsPerTask(H), [&](std::size_t first, std::size_t end) {
        std::vector<double> prev(span), cur(span), next(span), outer(span);
        std::vector<int> hits(span);
        const int f = static_cast<int>(first);
        powerRow(f == 0 ? W - 1 : f - 1, prev);
        powerRow(f, cur);
        powerRow(f + 1 < W ? f + 1 : 0, next);
        std::vector<Candidate> found;
        for (int kx = f; kx < static_cast<int>(end); ++kx) {
            if (kx > f) {
                std::swap(prev, cur);
                std::swap(cur, next);
                powerRow(kx + 1 < W ? kx + 1 : 0, next);
            }
            // The larger of the rows beside, then of the eight neighbours:
            // a test without branches that the compiler can vectorise, since
            // most elements are no peak and a branch per neighbour would
            // mostly be mispredicted.
            for (std::size_t j = 0; j < span; ++j)
                outer[j] = std::max(prev[j], next[j]);
            const int u = signedFrequency(kx, W);
            // On an even width the Nyquist column u = -W / 2 is u = W / 2 as
            // well: of its pairs (u, v), (u, -v) the one with v > 0 is listed
            // as elsewhere, and (u, 0), its own partner, too. On the Nyquist
            // row (u, -H / 2) pairs with (-u, -H / 2): the one with u >= 0.
            const bool nyquistColumn = W % 2 == 0 && kx == W / 2;
            const bool positive = u > 0 || nyquistColumn;
            // j = ky + 1; ky = 0 (v = 0) is listed only on the positive side.
            const std::size_t last = static_cast<std::size_t>(top) + (nyquistRow && (u >= 0 || nyquistColumn) ? 1 : 0);
            std::size_t count = 0;
            for (std::size_t j = positive ? 1 : 2; j <= last; ++j) {
                const double around = std::max(std::max(std::max(outer[j - 1], outer[j]), outer[j + 1]),
                                               std::max(cur[j - 1], cur[j + 1]));
                hits[count] = static_cast<int>(j);
                count += cur[j] > around ? 1 : 0;
            }
            for (std::size_t h = 0; h < count; ++h) {
                const int ky = hits[h] - 1;
                if (std::max(std::abs(u), std::abs(signedFrequency(ky, H))) > 2)
                    found.push_back({cur[static_cast<std::size_t>(hits[h])], kx, ky});
            }
            if (found.size() >= pruneAt)
                keepStrongest(found);
        }
        keepStrongest(found);
        std::lock_guard<std::mutex> lock(allMutex);
        all.insert(all.end(), found.begin(), found.end());
    });
    keepStrongest(all);
    std::sort(all.begin(), all.end(), stronger);
    peaks.reserve(all.size());
    for (const Candidate& c : all) {
        const int xm = c.kx == 0 ? W - 1 : c.kx - 1, xp = c.kx + 1 < W ? c.kx + 1 : 0;
        const int ym = c.ky == 0 ? H - 1 : c.ky - 1, yp = c.ky + 1 < H ? c.ky + 1 : 0;
        const double l0 = std::log(c.power);
        SpectrumPeak peak;
        peak.ku = signedFrequency(c.kx, W);
        peak.kv = signedFrequency(c.ky, H);
        peak.u = peak.ku + parabolicOffset(std::log(spectrum.power(xm, c.ky)), l0, std::log(spectrum.power(xp, c.ky)));
        peak.v = peak.kv + parabolicOffset(std::log(spectrum.power(c.kx, ym)), l0, std::log(spectrum.power(c.kx, yp)));
        // A refinement past Nyquist is the same frequency on the other side.
        peak.u = wrapFrequency(peak.u, W);
        peak.v = wrapFrequency(peak.v, H);
        peak.frequency = std::hypot(peak.u / W, peak.v / H);
        peak.period = 1.0 / peak.frequency;
        peak.direction = std::atan2(-peak.v, peak.u) * 180.0 / kPi;
        peak.power = c.power;
        peaks.push_back(peak);
    }
    return peaks;
}

std::vector<SpectrumPeak> findPeaks(const VBfns& image, std::size_t count) {
    return findPeaks(Spectrum::of(image), count);
}

// ---- CSV --------------------------------------------------------------------

std::string peaksCsv(const std::vector<SpectrumPeak>& peaks) {
    std::string out = "u,v,frequency,period,direction,power\n";
    for (const SpectrumPeak& p : peaks)
        out += formatNumber(p.u) + ',' + formatNumber(p.v) + ',' + formatNumber(p.frequency) + ',' +
               formatNumber(p.period) + ',' + formatNumber(p.direction) + ',' + formatNumber(p.power) + '\n';
    return out;
}

std::string peaksCsv(const std::vector<SpectrumPeak>& peaks, const VBfns& image) {
    const PixelSize size = spatialPixelSize(image);
    if (!size.known() || image.getvbx() < 1 || image.getvby() < 1)
        return peaksCsv(peaks);
    std::string out = "u,v,frequency,period,direction,power,period_" + std::string(unitWord(size.unit)) + "\n";
    const std::string rows = peaksCsv(peaks);
    std::size_t at = rows.find('\n') + 1;
    for (const SpectrumPeak& p : peaks) {
        const std::size_t end = rows.find('\n', at);
        out.append(rows, at, end - at);
        out += ',' + formatNumber(peakPeriodInUnit(p, image, size)) + '\n';
        at = end + 1;
    }
    return out;
}

double peakPeriodInUnit(const SpectrumPeak& peak, const VBfns& image, const PixelSize& spatial) {
    const double W = image.getvbx(), H = image.getvby();
    return 1.0 / std::hypot(peak.u / (W * spatial.width), peak.v / (H * spatial.height));
}

std::string statsCsv(const RegionStats& s) {
    return "count,mean,sd,min,max,sum,non_finite\n" + std::to_string(s.count) + ',' + formatNumber(s.mean) + ',' +
           formatNumber(s.sd) + ',' + formatNumber(s.min) + ',' + formatNumber(s.max) + ',' + formatNumber(s.sum) +
           ',' + std::to_string(s.nonFinite) + '\n';
}

}  // namespace quvo
