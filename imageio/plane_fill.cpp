#include "plane_fill.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quvo {

namespace {

// Rows gathered before they are written out column by column: enough for
// runs of whole cache lines in every column, small enough to stay in cache.
constexpr int kBandBytes = 1 << 20;

}  // namespace

PlaneFill::PlaneFill(int width, int height)
    : width_(width), height_(height), image_(std::make_unique<VBfns>(width, height)) {
    // The plane classes hand out their blocks from the container's views; the
    // container is ours alone until finish() hands it over.
    real_ = image_->realplane().data();
    complex_ = image_->complexplane().data();
    bandCapacity_ = std::clamp(kBandBytes / (width * static_cast<int>(sizeof(float)) + 1), 1, 64);
    band_.resize(static_cast<std::size_t>(bandCapacity_) * static_cast<std::size_t>(width));
}

float* PlaneFill::rowBuffer() { return band_.data() + static_cast<std::size_t>(bandRows_) * width_; }

void PlaneFill::commitRow() {
    if (++bandRows_ == bandCapacity_)
        flush();
}

void PlaneFill::flush() {
    const std::size_t h = static_cast<std::size_t>(height_);
    for (int x = 0; x < width_; ++x) {
        const std::size_t at = static_cast<std::size_t>(x) * h + static_cast<std::size_t>(bandFirst_);
        float* re = real_ + at;
        FComplex* z = complex_ + at;
        const float* in = band_.data() + x;
        for (int r = 0; r < bandRows_; ++r) {
            const float v = in[static_cast<std::size_t>(r) * width_];
            re[r] = v;
            z[r].re = v;
            z[r].im = 0.0f;
        }
    }
    bandFirst_ += bandRows_;
    bandRows_ = 0;
}

std::unique_ptr<VBfns> PlaneFill::finish(ByteMapping mapping, const std::string& name) {
    flush();
    const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    unsigned char* bytes = image_->byteplane().data();
    if (mapping == ByteMapping::asStored) {
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(real_[i]);
    } else {
        float lo = std::numeric_limits<float>::infinity();
        float hi = -lo;
        for (std::size_t i = 0; i < n; ++i) {
            const float v = real_[i];
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        const double span = static_cast<double>(hi) - static_cast<double>(lo);
        for (std::size_t i = 0; i < n; ++i) {
            const float v = real_[i];
            unsigned char b = 0;
            if (std::isfinite(v) && span > 0) {
                // The largest value lands on 255 exactly, whatever the rounding.
                b = v >= hi ? 255
                            : static_cast<unsigned char>(
                                  std::min(254.0, (static_cast<double>(v) - lo) * 255.0 / span));
            }
            bytes[i] = b;
        }
    }
    image_->setname(name.c_str());
    return std::move(image_);
}

}  // namespace quvo
