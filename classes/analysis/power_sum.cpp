#include "power_sum.h"

#include "fcarray.h"
#include "worker_pool.h"

namespace quvo {

bool PowerSum::add(const VBfns& image) {
    const int w = image.getvbx(), h = image.getvby();
    if (count_ == 0) {
        sum_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0.0);
        width_ = w;
        height_ = h;
        size_ = reciprocalPixelSize(image.getpixelsize(), w, h);
    } else if (w != width_ || h != height_) {
        return false;
    }
    const FCarray spectrum = image.complexplane().fwdfft();
    const FComplex* z = spectrum.data();
    double* sum = sum_.data();
    const std::size_t W = static_cast<std::size_t>(w), H = static_cast<std::size_t>(h);
    // Each worker adds whole columns of its own, so the sums are the same for
    // every thread count.
    workers::parallelFor(W, 8, [=](std::size_t x0, std::size_t x1) {
        for (std::size_t x = x0; x < x1; ++x) {
            const std::size_t cx = (x + W / 2) % W;
            for (std::size_t y = 0; y < H; ++y) {
                const FComplex& v = z[x * H + y];
                sum[cx * H + (y + H / 2) % H] += static_cast<double>(v.re) * v.re + static_cast<double>(v.im) * v.im;
            }
        }
    });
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
