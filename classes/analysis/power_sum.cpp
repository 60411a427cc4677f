#include "power_sum.h"

#include "fcarray.h"
#include "split_scratch.h"
#include "worker_pool.h"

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

bool PowerSum::add(const VBfns& image) {
    if (!begin(image.getvbx(), image.getvby(), image.getpixelsize()))
        return false;
    addTransform(image.complexplane());
    return true;
}

bool PowerSum::addValues(const float* values, int width, int height, const PixelSize& pixelSize) {
    if (!begin(width, height, pixelSize))
        return false;
    addTransform(FCarray::generated(width, height, [values](std::size_t k) { return FComplex(values[k], 0.0f); }));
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
