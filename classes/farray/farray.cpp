#include "farray.h"

#include "image.h"
#include "plane_blocks.h"
#include "worker_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

IMPLEMENT_DYNAMIC(Farray, CObject)

using planes::addr;
using planes::copyName;
using planes::nullpointerBox;
using planes::count;
using planes::shown;

namespace {

const char kUnnamed[] = "Farray-unnamed";

// An address in hexadecimal with a "0x" prefix, leaving the stream's format as it was.
struct Hex {
    const void* p;
};

std::ostream& operator<<(std::ostream& os, Hex h) {
    const std::ios::fmtflags flags = os.flags();
    os << "0x" << std::hex << addr(h.p);
    os.flags(flags);
    return os;
}

}  // namespace

// ---- storage ---------------------------------------------------------------

void Farray::allocate(int x, int y, const char* n, bool zero) {
    Faxdim = x;
    Faydim = y;
    Farr = planes::newElements<float>(count(x, y), zero);
    Fname = copyName(n);
}

void Farray::setName(const char* n) {
    delete[] Fname;
    Fname = copyName(n);
}

Farray::Farray() { allocate(2, 2, kUnnamed, true); }

Farray Farray::unfilled(int x, int y) {
    if (x < 1 || y < 1)
        return Farray(x, y);
    return Farray(x, y, Unfilled{});
}

Farray::Farray(int x, int y, Unfilled) { allocate(x, y, kUnnamed, false); }

Farray Farray::adopting(int x, int y, float* block) { return Farray(x, y, block, Adopted{}); }

Farray::Farray(int x, int y, float* block, Adopted) : Faxdim(x), Faydim(y), Farr(block) {
    try {
        Fname = copyName(kUnnamed);
    } catch (...) {
        planes::freeElements(block, count(x, y));
        throw;
    }
}

Farray::Farray(int x, int y, const float* a, const char* n) {
    if (x < 1 || y < 1 || a == nullptr || n == nullptr) {
        std::cout << "bad array Farray( x,  y, *a, *n)" << x << " " << y << " " << addr(a) << " "
                  << addr(n) << "\n";
        return;
    }
    allocate(x, y, n, false);
    std::memcpy(Farr, a, count(x, y) * sizeof(float));
}

Farray::Farray(int x, int y, const char* n) {
    if (x < 1 || y < 1 || n == nullptr) {
        std::cout << "bad array Farray( x,  y, *n)" << x << " " << y << " " << addr(n) << "\n";
        return;
    }
    allocate(x, y, n, true);
}

Farray::Farray(int x, int y) {
    if (x < 1 || y < 1) {
        std::cout << "bad array Farray( x,  y)" << x << " " << y << "\n";
        return;
    }
    allocate(x, y, kUnnamed, true);
}

Farray::Farray(const Farray& im) : CObject(im) {
    if (!im.hasStorage() || im.Fname == nullptr) {
        std::cout << "null array assignment in Farray::Farray(Farray& im) \n"
                  << " im.Faxdim=" << im.Faxdim << " im.Faydim=" << im.Faydim
                  << " im.Farr=" << addr(im.Farr) << "\n";
        return;
    }
    allocate(im.Faxdim, im.Faydim, im.Fname, false);
    std::memcpy(Farr, im.Farr, count(Faxdim, Faydim) * sizeof(float));
}

Farray::~Farray() {
    if (Farr == nullptr || Fname == nullptr)
        nullpointerBox("Farray::~Farray() Nullpointer");
    planes::freeElements(Farr, count(Faxdim, Faydim));
    delete[] Fname;
}

Farray& Farray::operator=(const Farray& f) {
    if (!f.hasStorage()) {
        std::cout << "null array assignment in Farray::operator= \n"
                  << " f.Faxdim=" << f.Faxdim << " f.Faydim=" << f.Faydim << " f.Farr=" << Hex{f.Farr}
                  << "\n";
        return *this;
    }
    if (&f == this)
        return *this;
    const std::size_t n = count(f.Faxdim, f.Faydim);
    if (hasStorage()) {
        if (Fname == nullptr)
            nullpointerBox("Farray::operator= Nullpointer");
        if (Faxdim != f.Faxdim || Faydim != f.Faydim) {
            // The new block first: if it cannot be had, the array stays as it was.
            float* fresh = planes::newElements<float>(n, false);
            planes::freeElements(Farr, count(Faxdim, Faydim));
            Farr = fresh;
        }
    } else {
        // No storage yet: whatever is left of it goes.
        float* fresh = planes::newElements<float>(n, false);
        planes::freeElements(Farr, count(Faxdim, Faydim));
        Farr = fresh;
    }
    Faxdim = f.Faxdim;
    Faydim = f.Faydim;
    std::memcpy(Farr, f.Farr, n * sizeof(float));
    setName(f.Fname);
    return *this;
}

Farray& Farray::operator=(Farray&& f) {
    if (&f != this && f.hasStorage() && hasStorage() && Fname != nullptr) {
        swap(f);
        return *this;
    }
    return *this = static_cast<const Farray&>(f);
}

void Farray::swap(Farray& f) noexcept {
    std::swap(Faxdim, f.Faxdim);
    std::swap(Faydim, f.Faydim);
    std::swap(Farr, f.Farr);
    std::swap(Fname, f.Fname);
}

// ---- element, row and column access --------------------------------------

namespace {

// where is the piece between the indices and the name.
void outOfRange(const char* where, int x, int y, const char* name) {
    std::cout << "access element " << x << "," << y << where << shown(name) << "\n";
}

}  // namespace

float Farray::getel(int x, int y) const {
    if (x < 0 || x >= Faxdim || y < 0 || y >= Faydim || Farr == nullptr) {
        outOfRange(" out of range in Farray::getel ", x, y, Fname);
        return 0.0f;
    }
    return Farr[static_cast<std::size_t>(x) * Faydim + y];
}

void Farray::setel(int x, int y, float v) {
    if (x < 0 || x >= Faxdim || y < 0 || y >= Faydim || Farr == nullptr) {
        outOfRange(" out of range in Farray::setel ", x, y, Fname);
        return;
    }
    Farr[static_cast<std::size_t>(x) * Faydim + y] = v;
}

Farray Farray::getrow_x(int row) const {
    if (row < 0 || row >= Faxdim || !hasStorage()) {
        std::cout << " row " << row << "bad row or array in Farray::getrow_x(int row) " << shown(Fname)
                  << "\n";
        return empty();
    }
    return Farray(1, Faydim, Farr + static_cast<std::size_t>(row) * Faydim, kUnnamed);
}

namespace {

Farray column(const float* block, int X, int Y, int col) {
    Farray c(X, 1);
    float* dst = c.data();
    for (int i = 0; i < X; ++i)
        dst[i] = block[static_cast<std::size_t>(i) * Y + col];
    return c;
}

}  // namespace

Farray Farray::getcol_y(int col) const {
    if (col < 0 || col >= Faydim || !hasStorage()) {
        std::cout << " col " << col << "bad col or array in Farray::getcol_y(int col) " << shown(Fname)
                  << "\n";
        return empty();
    }
    return column(Farr, Faxdim, Faydim, col);
}

// ---- dumps ----------------------------------------------------------------

void Farray::dump2x2() const {
    planes::dumpBlock("first 2 x2 elements of ", " Farray ", Fname, Farr, Faxdim, Faydim, 2, 2);
}

void Farray::dump16x8() const {
    planes::dumpBlock("first 16 x 8 elements of ", " Farray ", Fname, Farr, Faxdim, Faydim, 16, 8);
}

void Farray::trace() const {
    std::cout << "** -- F TRACE -- **:" << "Faxdim=" << Faxdim << " Faydim=" << Faydim
              << " Farr=" << addr(Farr) << "\n";
    if (Fname != nullptr)
        std::cout << " Fname=" << addr(Fname) << " Fname=" << Fname;
    else
        std::cout << "Fname is null\n";
    std::cout << " this=" << addr(this) << "\n";
    if (Farr != nullptr)
        dump2x2();
    else
        std::cout << "Farr is null\n";
}

// ---- arithmetic and circular shift -----------------------------------------

Farray Farray::operator/(float x) const {
    if (!planes::scalarReady(*this, "null array assignment in Farray::operator/(float x) \n"))
        return empty();
    if (x == 0.0f) {
        std::cout << "divisor=0 in Farray::operator/(float x)\n";
        return empty();
    }
    return planes::mapped(*this, [x](float e) { return e / x; });
}

Farray Farray::operator*(float x) const {
    if (!planes::scalarReady(*this, "null array assignment in Farray::operator*(float x) \n"))
        return empty();
    return planes::mapped(*this, [x](float e) { return x * e; });
}

Farray Farray::operator+(float x) const {
    if (!planes::scalarReady(*this, "null array assignment in Farray::operator+(float x) \n"))
        return empty();
    return planes::mapped(*this, [x](float e) { return x + e; });
}

Farray Farray::operator-(float x) const {
    if (!planes::scalarReady(*this, "null array assignment in Farray::operator-(float x) \n"))
        return empty();
    return planes::mapped(*this, [x](float e) { return e - x; });
}

template <class Op>
Farray Farray::combined(const Farray& x, Op op) {
    Farray r(*this);
    planes::zipBlock(r.Farr, x.Farr, count(Faxdim, Faydim), op);
    setName("unamed");
    return r;
}

Farray Farray::operator*(const Farray& x) {
    if (!planes::pairReady(*this, x, "null array assignment in Farray::operator*(Farray& x) \n",
                           "error dropthrough all tests in Farray::operator*(Farray x) \n"))
        return empty();
    return combined(x, [](float a, float b) { return b * a; });
}

Farray Farray::operator/(const Farray& x) {
    if (!planes::pairReady(*this, x, "null array assignment in Farray::operator/(Farray& x) \n",
                           "error dropthrough all tests in Farray::operator/(Farray x) \n"))
        return empty();
    return combined(x, [](float a, float b) {
        if (b == 0.0f) {
            std::cout << "divide by zero in Farray::operator/(Farray& x) \n";
            return a;
        }
        return a / b;
    });
}

Farray Farray::operator+(const Farray& x) {
    if (!planes::pairReady(*this, x, "null array assignment in Farray::operator+(Farray& x) \n",
                           "error dropthrough all tests in Farray::operator+(Farray x) \n"))
        return empty();
    return combined(x, [](float a, float b) { return b + a; });
}

Farray Farray::operator-(const Farray& x) {
    if (!planes::pairReady(*this, x, "null array assignment in Farray::operator-(Farray& x) \n",
                           "error dropthrough all tests in Farray::operator-(Farray x) \n"))
        return empty();
    return combined(x, [](float a, float b) { return a - b; });
}

Farray Farray::shiftxy(int sx, int sy) const {
    if (!planes::shiftReady(*this, sx, sy, "null array assignment in Farray::shiftxy(int sx, int sy)\n",
                            "null array assignment in Farray::shiftxy(int sx, int sy) \n", " Faxdim=", " Faydim="))
        return empty();
    return planes::shifted(*this, sx, sy);
}

// ---- display mappings and statistics ----------------------------------------

namespace {

// The first piece of the report of a mapping that cannot run; callers end the line.
void dimensionLine(const Farray& a) {
    std::cout << "dimensions Faxdim=" << a.xdim() << "  y=" << a.ydim() << "Farr=" << Hex{a.data()};
}

// The requirement of the mappings, the sort and the histogram (with its bin
// count): extents of at least 1 and a block.
bool mappable(const Farray& a, const char* text, const int* numbins = nullptr) {
    if (a.xdim() >= 1 && a.ydim() >= 1 && a.data() != nullptr && (numbins == nullptr || *numbins >= 1))
        return true;
    std::cout << text;
    dimensionLine(a);
    if (numbins != nullptr)
        std::cout << "numbins" << *numbins;
    std::cout << " \n";
    return false;
}

// max and maxmin report the same missing storage.
const char kMaxNull[] = "null array assignment in  Farray::max(void)\n";

bool stored(const Farray& a, const char* text) {
    if (a.hasStorage())
        return true;
    std::cout << text;
    return false;
}

// A value converted to a pixel: truncated toward zero, low eight bits kept.
// What has no int value (NaN, infinities) becomes 0.
unsigned char pixel(double v) {
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return 0;
    return static_cast<unsigned char>(static_cast<int>(v) & 0xff);
}

// The bit pattern of a float's magnitude. On magnitudes the integer order is
// the order of the values, and every NaN lies above +inf.
std::uint32_t magnitudeBits(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u & 0x7fffffffu;
}

float fromBits(std::uint32_t u) {
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

constexpr std::uint32_t kInfBits = 0x7f800000u;

// The largest and smallest finite magnitude of the elements; both 0 when
// there is none. NaN and the infinities take no part, so that one of them
// cannot decide the range of the whole picture (they map to 0).
// Worked on bit patterns in independent lanes so that the loop vectorises.
void magnitudeRange(const Farray& a, float& max, float& min) {
    const float* e = a.data();
    const std::size_t n = count(a.xdim(), a.ydim());
    // Patterns fit in 31 bits, so signed lanes order them as well; a lane
    // that saw nothing finite keeps hi 0 and lo kInfBits.
    constexpr std::size_t kLanes = 16;
    constexpr auto kNone = static_cast<std::int32_t>(kInfBits);
    std::int32_t hi[kLanes], lo[kLanes];
    std::fill(hi, hi + kLanes, 0);
    std::fill(lo, lo + kLanes, kNone);
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (std::size_t j = 0; j < kLanes; ++j) {
            const std::int32_t u = static_cast<std::int32_t>(magnitudeBits(e[i + j]));
            const bool finite = u < kNone;
            lo[j] = std::min(lo[j], finite ? u : kNone);
            hi[j] = std::max(hi[j], finite ? u : 0);
        }
    for (; i < n; ++i) {
        const std::int32_t u = static_cast<std::int32_t>(magnitudeBits(e[i]));
        const bool finite = u < kNone;
        lo[0] = std::min(lo[0], finite ? u : kNone);
        hi[0] = std::max(hi[0], finite ? u : 0);
    }
    const std::int32_t top = *std::max_element(hi, hi + kLanes);
    const std::int32_t bottom = *std::min_element(lo, lo + kLanes);
    max = fromBits(static_cast<std::uint32_t>(top));
    min = bottom == kNone ? 0.0f : fromBits(static_cast<std::uint32_t>(bottom));
}

// Pixel i = map(|element i|).
template <class Map>
Image magnitudeImage(const Farray& a, Map map) {
    Image img = Image::unfilled(a.xdim(), a.ydim());
    const float* e = a.data();
    unsigned char* px = img.data();
    const std::size_t n = count(a.xdim(), a.ydim());
    // Every pixel depends on its own element alone: any split of the work
    // gives the same bytes.
    workers::parallelFor(n, workers::kElementsPerTask, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            px[i] = map(std::fabs(e[i]));
    });
    return img;
}

// The smallest pattern u in [lo, hi] for which reaches(u) holds, where
// reaches is false up to some pattern and true from there on, and true at hi.
// The search starts at guess and doubles its step, so a close guess costs a
// handful of calls.
template <class Reaches>
std::uint32_t firstReaching(std::uint32_t lo, std::uint32_t hi, std::uint32_t guess, Reaches reaches) {
    guess = std::clamp(guess, lo, hi);
    std::uint32_t a = lo, b = hi;  // reaches(b) holds, nothing below a reaches
    std::uint32_t step = 1;
    if (reaches(guess)) {
        b = guess;
        while (b - lo >= step) {
            if (!reaches(b - step)) {
                a = b - step + 1;
                break;
            }
            b -= step;
            step *= 2;
        }
    } else {
        a = guess + 1;
        while (hi - a >= step) {
            if (reaches(a + step)) {
                b = a + step;
                break;
            }
            a += step + 1;
            step *= 2;
        }
    }
    while (a < b) {
        const std::uint32_t mid = a + (b - a) / 2;
        if (reaches(mid))
            b = mid;
        else
            a = mid + 1;
    }
    return a;
}

// The magnitudes from just below the level's first step up to max, sorted
// into buckets of equal width in bit pattern, narrow enough that each holds
// at most one step: a pixel then costs one look-up and one comparison.
class LevelTable {
public:
    // cuts: strictly increasing patterns above 0 at which the level steps up
    // to 1, 2, ...; top: the pattern of max.
    bool build(const std::vector<std::uint32_t>& cuts, std::uint32_t top) {
        if (cuts.empty() || cuts.front() == 0 || cuts.back() > top)
            return false;
        base_ = cuts.front() - 1;
        const std::uint32_t span = top - base_;
        std::uint32_t gap = span + 1;
        for (std::size_t j = 1; j < cuts.size(); ++j) {
            if (cuts[j] <= cuts[j - 1])
                return false;
            gap = std::min(gap, cuts[j] - cuts[j - 1]);
        }
        shift_ = 0;
        while (shift_ < 31 && (std::uint32_t{2} << shift_) <= gap)
            ++shift_;
        const std::size_t count = (span >> shift_) + 1;
        if (count > kMaxBuckets)
            return false;
        buckets_.resize(count);
        std::size_t next = 0;  // the first cut above the current bucket's start
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint64_t start = base_ + (static_cast<std::uint64_t>(k) << shift_);
            const std::uint64_t end = start + (std::uint64_t{1} << shift_);
            while (next < cuts.size() && cuts[next] <= start)
                ++next;
            buckets_[k].level = static_cast<std::uint32_t>(next);
            buckets_[k].cut = next < cuts.size() && cuts[next] < end ? cuts[next] : kNever;
        }
        return true;
    }

    // The largest magnitude of level 0.
    float lowest() const { return fromBits(base_); }

    // The pixel of a magnitude in [lowest(), max]: the level's low eight bits.
    unsigned char operator()(float m) const {
        const std::uint32_t u = magnitudeBits(m);
        const Bucket& b = buckets_[(u - base_) >> shift_];
        return static_cast<unsigned char>(b.level + (u >= b.cut ? 1u : 0u));
    }

private:
    static constexpr std::size_t kMaxBuckets = std::size_t{1} << 16;
    static constexpr std::uint32_t kNever = 0xffffffffu;
    struct Bucket {
        std::uint32_t cut;    // the step inside the bucket, kNever if none
        std::uint32_t level;  // the level at the bucket's start
    };
    std::uint32_t base_ = 0;
    unsigned shift_ = 0;
    std::vector<Bucket> buckets_;
};

// Below this many elements working out the table costs about what it saves.
constexpr std::size_t kTableMin = 4096;

// Pixel i = pixel(value(|element i|)) for a value that does not decrease with
// the magnitude on [0, max], is at least 0 there and is NaN for a NaN. guess(k)
// estimates the magnitude at which the value reaches k. Large arrays go
// through a table of the exact magnitudes at which the value's integer part
// steps up, each found by evaluating this very expression, so every pixel
// comes out as the direct evaluation gives it.
// Both mappings qualify: their products, quotients and sums with positive
// numbers round monotonically, and the logarithm's error (under an ulp) is
// far below the gap between the values that neighbouring floats near a step give.
template <class Value, class Guess>
Image mappedImage(const Farray& a, float max, Value value, Guess guess) {
    const std::size_t n = count(a.xdim(), a.ydim());
    const double highest = value(max);
    if (n < kTableMin || !std::isfinite(max) || !(highest >= 1.0 && highest < 4096.0))
        return magnitudeImage(a, [&value](float m) { return pixel(value(m)); });

    const std::uint32_t top = magnitudeBits(max);
    const int levels = static_cast<int>(highest);
    std::vector<std::uint32_t> cuts;
    cuts.reserve(static_cast<std::size_t>(levels));
    std::uint32_t from = 0;
    for (int k = 1; k <= levels; ++k) {
        const double g = guess(k);
        const std::uint32_t hint = g > 0.0 ? magnitudeBits(static_cast<float>(std::min(g, double{max}))) : 0;
        from = firstReaching(from, top, hint, [&](std::uint32_t u) { return value(fromBits(u)) >= k; });
        cuts.push_back(from);
    }
    LevelTable table;
    if (!table.build(cuts, top))
        return magnitudeImage(a, [&value](float m) { return pixel(value(m)); });

    // NaNs go to 0 and whatever lies below the first step up to just below
    // it, so that the look-up needs no range test; both have level 0.
    const float lowest = table.lowest();
    return magnitudeImage(a, [&table, max, lowest](float m) { return table(std::max(m <= max ? m : 0.0f, lowest)); });
}

Image linearImage(const Farray& a) {
    float max = 0.0f, min = 0.0f;
    magnitudeRange(a, max, min);
    if (max == 0.0f) {
        std::cout << "warning: zero normalization in Farray::maglinimage(void)\n"
                  << "max=" << max << ",  force max=1\n";
        max = 1.0f;
    }
    return mappedImage(
        a, max, [max](float m) { return static_cast<double>(m) * 255.0 / max + 0.5; },
        [max](int k) { return (k - 0.5) * max / 255.0; });
}

Image logImage(const Farray& a) {
    float max = 0.0f, min = 0.0f;
    magnitudeRange(a, max, min);
    if (max == 0.0f) {
        AfxMessageBox("**warning: zero maximum in Farray::tenlogmagimage(void)\n", MB_OK);
        std::cout << "**error: zero maximum in Farray::tenlogmagimage(void)\n"
                  << "max=" << max << "\n";
        // Every magnitude is 0, and so is every pixel.
        return Image(a.xdim(), a.ydim());
    }
    const double r = static_cast<double>(max) / min;  // +inf when min is 0
    float c = 27.0f, d = 10000.0f;
    if (r <= 10000.0) {
        c = static_cast<float>(250.0 / std::log(r < 10.0 ? 10.0 : r));
        d = static_cast<float>(std::exp(std::floor(250.0 / c)));
    }
    // Lifts zero magnitudes off the logarithm's pole; the sum is stored as a float.
    const float lift = static_cast<float>(static_cast<double>(max) / 1e20);
    return mappedImage(
        a, max,
        [c, d, max, lift](float m) {
            const float lifted = m + lift;
            return std::log(static_cast<double>(lifted) * d / max + 1.000001) * c + 0.5;
        },
        [c, d, max, lift](int k) { return (std::exp((k - 0.5) / c) - 1.000001) * max / d - lift; });
}

}  // namespace

Image Farray::linimage() const {
    if (!mappable(*this, "bad array Farray::linimage(void)   \n"))
        return Image::empty();
    return linearImage(*this);
}

Image Farray::tenlogmagimage() const {
    if (!mappable(*this, "bad array Farray::tenlogmagimage(void)   \n"))
        return Image::empty();
    return logImage(*this);
}

float Farray::max() const {
    if (!stored(*this, kMaxNull))
        return 0.0f;
    return *std::max_element(Farr, Farr + count(Faxdim, Faydim));
}

float Farray::min() const {
    if (!stored(*this, "null array assignment in  Farray::min(void)\n"))
        return 0.0f;
    return *std::min_element(Farr, Farr + count(Faxdim, Faydim));
}

namespace {

// A 1 x n array of the given values.
Farray rowOf(std::initializer_list<float> v, const char* name) {
    return Farray(1, static_cast<int>(v.size()), std::data(v), name);
}

}  // namespace

Farray Farray::maxmin() const {
    if (!stored(*this, kMaxNull))
        return empty();
    const std::size_t n = count(Faxdim, Faydim);
    std::size_t hi = 0, lo = 0;
    float hv = Farr[0], lv = Farr[0];
    for (std::size_t i = 1; i < n; ++i) {
        const float e = Farr[i];
        if (e > hv) {
            hv = e;
            hi = i;
        }
        if (e < lv) {
            lv = e;
            lo = i;
        }
    }
    const auto xOf = [this](std::size_t i) { return static_cast<float>(i / Faydim); };
    const auto yOf = [this](std::size_t i) { return static_cast<float>(i % Faydim); };
    return rowOf({hv, xOf(hi), yOf(hi), lv, xOf(lo), yOf(lo)}, "maxmindummy");
}

Farray Farray::mean_var() const {
    if (!stored(*this, "null array assignment in  Farray::mean_var(void)\n"))
        return empty();
    const std::size_t n = count(Faxdim, Faydim);
    float sum = 0.0f, squares = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        sum = static_cast<float>(static_cast<double>(sum) + Farr[i]);
        squares = static_cast<float>(squares + static_cast<double>(Farr[i]) * Farr[i]);
    }
    const float mean = static_cast<float>(static_cast<double>(sum) / Faxdim / Faydim);
    const float meansq = static_cast<float>(static_cast<double>(squares) / Faxdim / Faydim);
    const float var = static_cast<float>(meansq - static_cast<double>(mean) * mean);
    return rowOf({mean, var}, kUnnamed);
}

namespace {

Farray absolute(const Farray& a) {
    Farray r(a.xdim(), a.ydim());
    const float* e = a.data();
    float* dst = r.data();
    const std::size_t n = count(a.xdim(), a.ydim());
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = std::fabs(e[i]);
    return r;
}

// Ascending order as the exchange sort leaves it: NaN compares with nothing,
// so a NaN is never moved, and the other values fill the other places in
// ascending order.
Farray sortedCopy(const Farray& a) {
    Farray r(a);
    float* v = r.data();
    float* end = v + count(a.xdim(), a.ydim());
    if (std::none_of(v, end, [](float e) { return std::isnan(e); })) {
        std::sort(v, end);
        return r;
    }
    std::vector<float> numbers;
    std::copy_if(v, end, std::back_inserter(numbers), [](float e) { return !std::isnan(e); });
    std::sort(numbers.begin(), numbers.end());
    auto next = numbers.begin();
    for (float* p = v; p != end; ++p)
        if (!std::isnan(*p))
            *p = *next++;
    return r;
}

}  // namespace

Farray Farray::magnitude() const {
    if (!stored(*this, "null array assignment in Farray::magnitude(void)\n"))
        return empty();
    return absolute(*this);
}

Farray Farray::bubsort() const {
    if (!mappable(*this, "bad array Farray::bubsort( ... )   \n"))
        return empty();
    return sortedCopy(*this);
}

namespace {

// Counts per bin k (1 .. numbins) of the values v with edge[k - 1] <= v < edge[k].
std::vector<int> binCounts(const float* v, std::size_t n, const std::vector<float>& edge) {
    const std::size_t bins = edge.size() - 1;
    std::vector<int> counts(bins, 0);
    const bool ordered = std::all_of(edge.begin(), edge.end(), [](float e) { return std::isfinite(e); }) &&
                         std::is_sorted(edge.begin(), edge.end());
    if (ordered) {
        // Consecutive bins share their edges: a value's bin is found from its
        // distance to the first edge, then settled against the edges themselves.
        const double first = edge[0];
        const double width = (static_cast<double>(edge[bins - 1]) - first) / std::max<std::size_t>(bins - 1, 1);
        for (std::size_t i = 0; i < n; ++i) {
            const float e = v[i];
            if (!(e >= edge[0] && e < edge[bins]))
                continue;
            std::size_t k = 0;
            if (width > 0) {
                const double guess = std::floor((e - first) / width);
                k = guess <= 0 ? 0 : std::min(static_cast<std::size_t>(guess), bins - 1);
            }
            while (k > 0 && e < edge[k])
                --k;
            while (k + 1 < bins && e >= edge[k + 1])
                ++k;
            ++counts[k];
        }
        return counts;
    }
    for (std::size_t k = 0; k < bins; ++k)
        counts[k] = static_cast<int>(std::count_if(v, v + n, [&](float e) { return edge[k] <= e && e < edge[k + 1]; }));
    return counts;
}

const char kDensityWhere[] = "in Farray::density(int numbins)\n";

void densityError(const char* text, float bs, const char* tail) {
    std::cout << text << bs << tail << kDensityWhere;
}

Farray histogram(const Farray& t, int numbins, int dc) {
    const std::size_t n = count(t.xdim(), t.ydim());
    float max = t.max(), min = t.min();
    if (min < 0 && dc == 1)
        std::cout << "**error min<0, dc=1 " << kDensityWhere;
    const auto width = [&] { return static_cast<float>((static_cast<double>(max) - min) / numbins); };
    float bs = width();
    Farray h(numbins + 3, 2);
    float* H = h.data();  // H(k, j) is H[2 k + j]
    H[0] = static_cast<float>(numbins + 2);

    if (bs == 0) {
        if (max > 0)
            max = static_cast<float>(max * 1.1);
        if (max < 0)
            max = min / 1000;
        if (min > 0)
            min = max / 1000;
        if (min < 0)
            min = static_cast<float>(min * 1.1);
        if (max == 0) {
            max = 1;
            min = -1;
            if (dc == 1)
                min = max / 1000;
        }
        bs = width();
    }
    if (bs == 0) {
        min = -0.000001f;
        max = 0.000001f;
        bs = width();
        densityError("**!!!error!!!: binsize still 0, set to ", bs, "");
    }
    if (!(bs > 0))
        densityError("**!!!ERROR!!!: binsize =", bs, ", i give up ");
    if ((static_cast<double>(max) + min) / (static_cast<double>(max) - min) > 200) {
        min = static_cast<float>(min - std::fabs(static_cast<double>(max) + min) / 100);
        max = static_cast<float>(max + std::fabs(static_cast<double>(max) + min) / 100);
        if (dc == 1 && min < 0)
            min = 0;
        bs = width();
    }
    if (bs < 0.0001) {
        min = static_cast<float>(min - numbins * 0.0001);
        max = static_cast<float>(max + numbins * 0.0001);
        if (dc == 1 && min < 0)
            min = 0;
        bs = width();
    }

    std::vector<float> edge(static_cast<std::size_t>(numbins) + 1);
    for (int k = 0; k <= numbins; ++k)
        edge[k] = static_cast<float>(k * static_cast<double>(bs) + min);
    // The last bin reaches a little further, so that the largest value counts.
    edge[numbins] = static_cast<float>(edge[numbins] + static_cast<double>(bs) / 100);
    const std::vector<int> counts = binCounts(t.data(), n, edge);
    float peak = 0;
    for (int k = 1; k <= numbins; ++k) {
        const float lo = edge[k - 1], hi = edge[k];
        const float density = static_cast<float>(counts[k - 1] / (static_cast<double>(n) * bs));
        H[2 * (k + 1)] = static_cast<float>((static_cast<double>(hi) + lo) / 2);
        H[2 * (k + 1) + 1] = density;
        if (density > peak)
            peak = density;
    }

    float left = static_cast<float>(min - static_cast<double>(bs) / 2);
    const bool suppressed = dc == 1 && left < 0;
    if (suppressed)
        left = min / 10;
    H[2] = left;
    H[2 * (numbins + 2)] = static_cast<float>(max + static_cast<double>(bs) / 2);
    if (suppressed)
        std::cout << "Farray::density suppress x<0\n";
    H[1] = peak;
    return h;
}

}  // namespace

Farray Farray::density(int numbins, int dc) const {
    if (!mappable(*this, "bad array Farray::density( ... )   \n", &numbins))
        return empty();
    return histogram(*this, numbins, dc);
}
