#include "plane_fill.h"

#include "fcarray.h"
#include "image.h"
#include "memory_admission.h"
#include "pixel_limit.h"
#include "worker_pool.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace quvo {

// Four columns by four rows at a time where the instructions allow.
void rowsToColumns(const float* band, std::size_t stride, int n, int width, std::size_t height, int y0, float* out) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= width; x += 4) {
        float* d = out + static_cast<std::size_t>(x) * height + static_cast<std::size_t>(y0);
        const float* s = band + x;
        int r = 0;
        for (; r + 4 <= n; r += 4) {
            const float* q = s + static_cast<std::size_t>(r) * stride;
            __m128 a = _mm_loadu_ps(q), b = _mm_loadu_ps(q + stride), c = _mm_loadu_ps(q + 2 * stride),
                   e = _mm_loadu_ps(q + 3 * stride);
            _MM_TRANSPOSE4_PS(a, b, c, e);
            _mm_storeu_ps(d + r, a);
            _mm_storeu_ps(d + height + r, b);
            _mm_storeu_ps(d + 2 * height + r, c);
            _mm_storeu_ps(d + 3 * height + r, e);
        }
        for (; r < n; ++r)
            for (int k = 0; k < 4; ++k)
                d[static_cast<std::size_t>(k) * height + static_cast<std::size_t>(r)] =
                    s[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(k)];
    }
#endif
    for (; x < width; ++x) {
        float* d = out + static_cast<std::size_t>(x) * height + static_cast<std::size_t>(y0);
        for (int r = 0; r < n; ++r)
            d[r] = band[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(x)];
    }
}


namespace {

// Rows gathered before they are written out column by column: enough for
// runs of whole cache lines in every column, small enough to stay in a
// core's own cache.
constexpr std::size_t kBandBytes = 512 << 10;

// Bands of whole rows keep at most 256 of them; bands of a stretch of
// columns, narrower, up to 1024, so that their columns still get long runs.
// Any band height gives the same planes: only the order of the writes changes.
constexpr std::size_t kWholeRowBandRows = 256;
constexpr std::size_t kStretchBandRows = 1024;

// Columns a piece of work takes when the columns are shared out: each piece
// is one stretch of the real plane.
constexpr int kStretchColumns = 64;

int bandRowsFor(std::size_t columns, std::size_t maxRows) {
    const std::size_t rows = kBandBytes / (columns * sizeof(float));
    return static_cast<int>(std::clamp<std::size_t>(rows, 1, maxRows));
}

void rangeOf(const float* values, std::size_t n, float& lowest, float& highest) {
    // Kept in locals, which the values cannot alias, so that they stay in registers.
    float lo = lowest, hi = highest;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = values[i];
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    lowest = lo;
    highest = hi;
}

}  // namespace

std::string sizeRefusal(const std::string& name, std::uint64_t width, std::uint64_t height) {
    if (withinPixelLimit(width, height) && width * height <= INT_MAX)
        return {};
    return name + ": image too large: " + pixelLimitText(width, height);
}

std::string admissionRefusal(const std::string& name, std::uint64_t width, std::uint64_t height,
                             std::uint64_t scratch) {
    std::string why = sizeRefusal(name, width, height);
    if (!why.empty())
        return why;
    // Within the pixel limit the products cannot overflow. Each worker fills
    // the planes from a band of rows of its own.
    const std::uint64_t bands = std::min<std::uint64_t>(
        width * height * sizeof(float), kBandBytes * static_cast<std::uint64_t>(workers::threadCount()));
    return memoryRefusal(name, width * height * kPlaneBytesPerPixel + bands + scratch);
}

std::string outOfMemoryText(const std::string& name, std::uint64_t width, std::uint64_t height) {
    return memoryShortage(name, width * height * kPlaneBytesPerPixel);
}

// Rows of columns x0 .. x1 - 1 from firstRow on, gathered on one thread and
// written out a band at a time; the range of their values joins the fill's
// at the end. The columns of a shared band are written by all the workers,
// for a caller that gathers rows on its own thread.
class PlaneFill::Band {
public:
    Band(PlaneFill& fill, int firstRow, int x0, int x1, std::size_t maxRows, bool shared)
        : fill_(fill),
          x0_(x0),
          x1_(x1),
          stride_(static_cast<std::size_t>(x1 - x0)),
          capacity_(bandRowsFor(stride_, maxRows)),
          rows_(new float[static_cast<std::size_t>(capacity_) * stride_]),
          first_(firstRow),
          shared_(shared) {}
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;

    // Room for the next row, x1 - x0 values.
    float* next() {
        if (count_ == capacity_)
            flush();
        return rows_.get() + static_cast<std::size_t>(count_) * stride_;
    }
    void commit() { ++count_; }

    // Writes what is gathered and hands the range over.
    void close() {
        flush();
        if (fill_.mapping_ == ByteMapping::linear)
            fill_.widenRange(lo_, hi_);
    }

private:
    void flush() {
        if (count_ == 0)
            return;
        if (shared_) {
            fill_.forColumnStretches(x0_, x1_, [this](int a, int b) {
                fill_.writeColumns(rows_.get() + (a - x0_), stride_, first_, count_, a, b);
            });
        } else {
            fill_.writeColumns(rows_.get(), stride_, first_, count_, x0_, x1_);
        }
        // The band is still in the cache: its range, for the bytes of deeper data.
        if (fill_.mapping_ == ByteMapping::linear)
            rangeOf(rows_.get(), static_cast<std::size_t>(count_) * stride_, lo_, hi_);
        first_ += count_;
        count_ = 0;
    }

    PlaneFill& fill_;
    int x0_, x1_;
    std::size_t stride_;
    int capacity_;
    std::unique_ptr<float[]> rows_;
    int first_;
    bool shared_;
    int count_ = 0;
    float lo_ = std::numeric_limits<float>::infinity();
    float hi_ = -std::numeric_limits<float>::infinity();
};

PlaneFill::PlaneFill(int width, int height, ByteMapping mapping)
    : width_(width),
      height_(height),
      mapping_(mapping),
      depth_(mapping == ByteMapping::asStored ? SampleDepth::bits8 : SampleDepth::float32),
      real_(Farray::unfilled(width, height)) {
    lo_ = std::numeric_limits<float>::infinity();
    hi_ = -lo_;
}

PlaneFill::~PlaneFill() = default;

void PlaneFill::widenRange(float lo, float hi) {
    // The smallest and largest values come out the same in any order, so
    // the workers may join in as they finish.
    std::lock_guard<std::mutex> hold(rangeLock_);
    lo_ = std::min(lo_, lo);
    hi_ = std::max(hi_, hi);
}

void PlaneFill::writeColumns(const float* band, std::size_t stride, int firstRow, int rows, int x0, int x1) {
    // Sixteen columns at a time: each band row gives sixteen neighbouring
    // values in one read, and each column receives a run as long as the band.
    constexpr int kBlock = 16;
    const std::size_t h = static_cast<std::size_t>(height_);
    float* real = real_.data() + static_cast<std::size_t>(firstRow);
    int x = x0;
    for (; x + kBlock <= x1; x += kBlock) {
        float* re[kBlock];
        for (int k = 0; k < kBlock; ++k)
            re[k] = real + static_cast<std::size_t>(x + k) * h;
        const float* in = band + (x - x0);
        for (int r = 0; r < rows; ++r) {
            float v[kBlock];
            std::memcpy(v, in + static_cast<std::size_t>(r) * stride, sizeof v);
            for (int k = 0; k < kBlock; ++k)
                re[k][r] = v[k];
        }
    }
    for (; x < x1; ++x) {
        float* re = real + static_cast<std::size_t>(x) * h;
        const float* in = band + (x - x0);
        for (int r = 0; r < rows; ++r)
            re[r] = in[static_cast<std::size_t>(r) * stride];
    }
}

void PlaneFill::touchPages() {
    // One element a page, each page by the worker whose stretch holds it:
    // rows written across all columns at once would otherwise have every
    // thread fault pages in the same stretch, all waiting on one lock.
    constexpr std::size_t kPage = 4096 / sizeof(float);
    const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    float* real = real_.data();
    workers::parallelFor((n + kPage - 1) / kPage, 256, [real](std::size_t first, std::size_t end) {
        for (std::size_t p = first; p < end; ++p)
            real[p * kPage] = 0.0f;
    });
}

void PlaneFill::forColumnStretches(int x0, int x1, const std::function<void(int, int)>& body) {
    const std::size_t pieces = static_cast<std::size_t>(x1 - x0 + kStretchColumns - 1) / kStretchColumns;
    workers::parallelFor(pieces, 1, [&](std::size_t first, std::size_t end) {
        body(x0 + static_cast<int>(first) * kStretchColumns,
             static_cast<int>(std::min<std::size_t>(x0 + end * kStretchColumns, static_cast<std::size_t>(x1))));
    });
}

void PlaneFill::fillColumns(const RowSource& source, int firstRow, int rows) {
    // Each worker takes a stretch of columns, which is one stretch of the
    // real plane: its pages are first touched by the worker that fills them.
    forColumnStretches(0, width_, [&](int x0, int x1) {
        Band band(*this, firstRow, x0, x1, kStretchBandRows, false);
        for (int r = 0; r < rows; ++r) {
            source.row(r, x0, x1, band.next());
            band.commit();
        }
        band.close();
    });
}

float* PlaneFill::rowBuffer() {
    // Rows come one at a time on this thread; the workers share out the
    // columns of each band.
    if (!byRow_)
        byRow_ = std::make_unique<Band>(*this, 0, 0, width_, kWholeRowBandRows, true);
    return byRow_->next();
}

void PlaneFill::commitRow() { byRow_->commit(); }

int PlaneFill::sourcesFor(int height, int groupRows) {
    const int groups = (height + groupRows - 1) / groupRows;
    return groups >= 2 * workers::threadCount() ? workers::threadCount() : 1;
}

std::string PlaneFill::fillGroups(int groupRows, const RowSourceOpener& open) {
    const int groups = (height_ + groupRows - 1) / groupRows;
    auto rowsOf = [&](int g) { return std::min(groupRows, height_ - g * groupRows); };

    // Sources are opened as threads come to need one and kept for the next
    // piece of work, so that no more are opened than threads run.
    std::mutex lock;
    std::vector<std::unique_ptr<RowSource>> idle;
    int failedGroup = groups;
    std::string failure;
    auto fail = [&](int g, std::string why) {
        std::lock_guard<std::mutex> hold(lock);
        // Each piece stops at its first failure and every group before the
        // first failing one is read whatever the split: its reason is the one.
        if (g < failedGroup) {
            failedGroup = g;
            failure = std::move(why);
        }
    };
    auto take = [&](int g) -> std::unique_ptr<RowSource> {
        std::lock_guard<std::mutex> hold(lock);
        if (!idle.empty()) {
            std::unique_ptr<RowSource> s = std::move(idle.back());
            idle.pop_back();
            return s;
        }
        std::string why;
        std::unique_ptr<RowSource> s = open(why);
        if (!s && g < failedGroup) {
            failedGroup = g;
            failure = why.empty() ? std::string("cannot read the file again") : why;
        }
        return s;
    };
    auto giveBack = [&](std::unique_ptr<RowSource> s) {
        std::lock_guard<std::mutex> hold(lock);
        idle.push_back(std::move(s));
    };

    if (sourcesFor(height_, groupRows) > 1) {
        // Enough groups to go round: each worker decodes groups of its own.
        touchPages();
        workers::parallelFor(static_cast<std::size_t>(groups), 1, [&](std::size_t first, std::size_t end) {
            std::unique_ptr<RowSource> source = take(static_cast<int>(first));
            if (!source)
                return;
            Band band(*this, static_cast<int>(first) * groupRows, 0, width_, kWholeRowBandRows, false);
            for (std::size_t g = first; g < end; ++g) {
                const int group = static_cast<int>(g);
                std::string why = source->load(group);
                if (!why.empty()) {
                    fail(group, std::move(why));
                    break;
                }
                for (int r = 0; r < rowsOf(group); ++r) {
                    source->row(r, 0, width_, band.next());
                    band.commit();
                }
            }
            band.close();
            giveBack(std::move(source));
        });
    } else {
        // Few large groups: each is decoded here, and its columns are shared out.
        std::unique_ptr<RowSource> source = take(0);
        for (int g = 0; source && g < groups; ++g) {
            std::string why = source->load(g);
            if (!why.empty()) {
                fail(g, std::move(why));
                break;
            }
            fillColumns(*source, g * groupRows, rowsOf(g));
        }
    }
    return failedGroup < groups ? failure : std::string();
}

namespace {

// The complex and byte planes made from a filled real plane, whose finite
// values lie in lo .. hi.
std::unique_ptr<VBfns> containerOf(Farray&& realPlane, int width, int height, ByteMapping mapping, float lo,
                                   float hi, const std::string& name) {
    const float* real = realPlane.data();
    Image bytes = Image::unfilled(width, height);
    unsigned char* out = bytes.data();
    // The byte of element k is made beside its complex value, while the real
    // value is at hand: one pass over the real plane for both.
    FCarray complex;
    if (mapping == ByteMapping::asStored) {
        complex = FCarray::generated(width, height, [real, out](std::size_t k) {
            const float v = real[k];
            out[k] = static_cast<unsigned char>(v);
            return FComplex(v, 0.0f);
        });
    } else {
        const double span = static_cast<double>(hi) - static_cast<double>(lo);
        const double scale = span > 0 ? 255.0 / span : 0.0;
        complex = FCarray::generated(width, height, [=](std::size_t k) {
            const float v = real[k];
            unsigned char b = 0;
            if (std::isfinite(v) && span > 0) {
                // The largest value lands on 255 exactly, whatever the rounding.
                b = v >= hi ? 255 : static_cast<unsigned char>(std::min(254.0, (static_cast<double>(v) - lo) * scale));
            }
            out[k] = b;
            return FComplex(v, 0.0f);
        });
    }
    return std::make_unique<VBfns>(std::move(realPlane), std::move(bytes), std::move(complex), name.c_str());
}

}  // namespace

std::unique_ptr<VBfns> PlaneFill::finish(const std::string& name) {
    if (byRow_) {
        byRow_->close();
        byRow_.reset();
    }
    auto made = containerOf(std::move(real_), width_, height_, mapping_, lo_, hi_, name);
    made->setsampledepth(depth_);
    return made;
}

std::unique_ptr<VBfns> containerOfValues(const float* values, int width, int height, ByteMapping mapping,
                                         const std::string& name) {
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    Farray real = Farray::unfilled(width, height);
    float* to = real.data();
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    std::memcpy(to, values, n * sizeof(float));
    rangeOf(to, n, lo, hi);
    return containerOf(std::move(real), width, height, mapping, lo, hi, name);
}

}  // namespace quvo
