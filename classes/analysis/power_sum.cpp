#include "power_sum.h"

#include "fcarray.h"
#include "fourt_plan.h"
#include "split_scratch.h"
#include "worker_pool.h"

#include <algorithm>
#include <cstring>

namespace quvo {

bool PowerSum::begin(int w, int h, const PixelSize& pixelSize) {
    if (count_ == 0) {
        sum_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0.0);
        width_ = w;
        height_ = h;
        size_ = reciprocalPixelSize(pixelSize, w, h);
        return true;
    }
    return w == width_ && h == height_;
}

void PowerSum::addTransform(const FCarray& plane) {
    const std::size_t W = static_cast<std::size_t>(width_), H = static_cast<std::size_t>(height_);
    // The transform is left split in the scratch the library keeps, with no
    // plane of its own made for it.
    const workers::SplitScratch split(W * H);
    plane.fftsplit(1, split.re(), split.im());
    const float* re = split.re();
    const float* im = split.im();
    double* sum = sum_.data();
    // Each worker adds whole columns of its own, so the sums are the same for
    // every thread count.
    workers::parallelFor(W, 8, [=](std::size_t x0, std::size_t x1) {
        for (std::size_t x = x0; x < x1; ++x) {
            const std::size_t cx = (x + W / 2) % W;
            for (std::size_t y = 0; y < H; ++y) {
                const std::size_t k = x * H + y;
                sum[cx * H + (y + H / 2) % H] += static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k];
            }
        }
    });
    ++count_;
}

namespace {

// A frame's real values as the transform's input, and its |F|^2 added to
// the sum, centred, as the transform hands its results over: no complex
// plane is made, and the split result is never written back.
struct FusedPower {
    const float* values;
    double* sum;
    std::size_t W, H;
};

void readReal(const void* ctx, std::size_t at, std::size_t cnt, float* re, float* im) {
    const auto& io = *static_cast<const FusedPower*>(ctx);
    std::memcpy(re, io.values + at, cnt * sizeof(float));
    std::fill(im, im + cnt, 0.0f);
}

void addPower(void* ctx, std::size_t at, std::size_t cnt, const float* re, const float* im) {
    const auto& io = *static_cast<const FusedPower*>(ctx);
    const std::size_t W = io.W, H = io.H;
    // y + H / 2 wraps round from this row on.
    const std::size_t wrap = H - H / 2;
    while (cnt > 0) {
        const std::size_t x = at / H, y = at % H;
        const std::size_t run = std::min(cnt, H - y);
        double* col = io.sum + ((x + W / 2) % W) * H;
        // Elements from .. to - 1 of the run, to the sums from target on.
        const auto add = [](const float* __restrict r, const float* __restrict i, std::size_t count,
                            double* __restrict to) {
            for (std::size_t j = 0; j < count; ++j)
                to[j] += static_cast<double>(r[j]) * r[j] + static_cast<double>(i[j]) * i[j];
        };
        if (y < wrap) {
            const std::size_t count = std::min(y + run, wrap) - y;
            add(re, im, count, col + y + H / 2);
        }
        if (y + run > wrap) {
            const std::size_t from = std::max(y, wrap);
            add(re + (from - y), im + (from - y), y + run - from, col + (from - wrap));
        }
        re += run;
        im += run;
        at += run;
        cnt -= run;
    }
}

// The sums a run of elements goes to, and its values, fetched ahead: each
// run is short and far from the last, which the hardware does not fetch by
// itself.
void soonAdded(void* ctx, std::size_t at, std::size_t cnt) {
    const auto& io = *static_cast<const FusedPower*>(ctx);
    const std::size_t H = io.H;
    if (at >= io.W * H)
        return;
    const std::size_t x = at / H, y = at % H, run = std::min(cnt, H - y);
    const std::size_t wrap = H - H / 2;
    double* col = io.sum + ((x + io.W / 2) % io.W) * H;
    if (y < wrap)
        fourt_detail::fetch_ahead(col + y + H / 2, (std::min(y + run, wrap) - y) * sizeof(double), true);
    if (y + run > wrap)
        fourt_detail::fetch_ahead(col + (std::max(y, wrap) - wrap), (y + run - std::max(y, wrap)) * sizeof(double), true);
}

void soonRead(const void* ctx, std::size_t at, std::size_t cnt) {
    const auto& io = *static_cast<const FusedPower*>(ctx);
    if (at < io.W * io.H)
        fourt_detail::fetch_ahead(io.values + at, std::min(cnt, io.W * io.H - at) * sizeof(float), false);
}

}  // namespace

bool PowerSum::add(const VBfns& image) {
    if (!begin(image.getvbx(), image.getvby(), image.getpixelsize()))
        return false;
    addTransform(image.complexplane());
    return true;
}

bool PowerSum::addValues(const float* values, int width, int height, const PixelSize& pixelSize) {
    if (!begin(width, height, pixelSize))
        return false;
    const std::size_t W = static_cast<std::size_t>(width), H = static_cast<std::size_t>(height);
    if (W < 2 || H < 2) {
        addTransform(FCarray::generated(width, height, [values](std::size_t k) { return FComplex(values[k], 0.0f); }));
        return true;
    }
    // The same passes as the plane's transform, fed from the values and
    // emptied into the sum.
    const workers::SplitScratch split(W * H);
    FusedPower io{values, sum_.data(), W, H};
    const fourt_detail::LineSource from{&readReal, &io, &soonRead};
    const fourt_detail::ElementSink to{&addPower, &io, &soonAdded};
    fourt_detail::transform_2d(fourt_detail::best_engine(), from, &to, split.re(), split.im(), H, W);
    ++count_;
    return true;
}

Farray PowerSum::mean() const {
    Farray out = Farray::unfilled(width_, height_);
    float* to = out.data();
    for (std::size_t i = 0; i < sum_.size(); ++i)
        to[i] = static_cast<float>(sum_[i] / count_);
    return out;
}

}  // namespace quvo
