#include "plane_fill.h"

#include "worker_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quvo {

namespace {

// Rows gathered before they are written out column by column: enough for
// runs of whole cache lines in every column, small enough to stay in cache.
constexpr int kBandBytes = 4 << 20;

}  // namespace

std::string outOfMemoryText(const std::string& name, std::uint64_t width, std::uint64_t height) {
    return name + ": not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) + " image";
}

PlaneFill::PlaneFill(int width, int height, ByteMapping mapping)
    : width_(width), height_(height), image_(std::make_unique<VBfns>(width, height)), mapping_(mapping) {
    // The plane classes hand out their blocks from the container's views; the
    // container is ours alone until finish() hands it over.
    real_ = image_->realplane().data();
    complexPlane_ = image_->complexplane().data();
    bytes_ = image_->byteplane().data();
    lo_ = std::numeric_limits<float>::infinity();
    hi_ = -lo_;
    bandCapacity_ = std::clamp(kBandBytes / (width * static_cast<int>(sizeof(float)) + 1), 1, 256);
    band_.resize(static_cast<std::size_t>(bandCapacity_) * static_cast<std::size_t>(width));
}

float* PlaneFill::rowBuffer() { return band_.data() + static_cast<std::size_t>(bandRows_) * width_; }

void PlaneFill::commitRow() {
    if (++bandRows_ == bandCapacity_)
        flush();
}

void PlaneFill::flush() {
    // Sixteen columns at a time: each band row gives sixteen neighbouring
    // values in one read, and each column receives a run as long as the band.
    constexpr int kBlock = 16;
    const std::size_t h = static_cast<std::size_t>(height_);
    const std::size_t w = static_cast<std::size_t>(width_);
    const std::size_t first = static_cast<std::size_t>(bandFirst_);
    const bool asStored = mapping_ == ByteMapping::asStored;
    // Blocks of columns are independent, so the workers take them in turns.
    const std::size_t blocks = static_cast<std::size_t>(width_ / kBlock);
    workers::parallelFor(blocks, 4, [&](std::size_t firstBlock, std::size_t endBlock) {
        for (std::size_t blk = firstBlock; blk < endBlock; ++blk) {
            const int x0 = static_cast<int>(blk) * kBlock;
            float* re[kBlock];
            FComplex* z[kBlock];
            unsigned char* b[kBlock];
            for (int k = 0; k < kBlock; ++k) {
                const std::size_t at = static_cast<std::size_t>(x0 + k) * h + first;
                re[k] = real_ + at;
                z[k] = complexPlane_ + at;
                b[k] = bytes_ + at;
            }
            for (int r = 0; r < bandRows_; ++r) {
                float v[kBlock];
                std::memcpy(v, band_.data() + static_cast<std::size_t>(r) * w + x0, sizeof v);
                for (int k = 0; k < kBlock; ++k) {
                    re[k][r] = v[k];
                    z[k][r].re = v[k];
                    z[k][r].im = 0.0f;
                }
                if (asStored)
                    for (int k = 0; k < kBlock; ++k)
                        b[k][r] = static_cast<unsigned char>(v[k]);
            }
        }
    });
    for (int x0 = static_cast<int>(blocks) * kBlock; x0 < width_; ++x0) {
        float* re = real_ + static_cast<std::size_t>(x0) * h + first;
        FComplex* z = complexPlane_ + static_cast<std::size_t>(x0) * h + first;
        unsigned char* b = bytes_ + static_cast<std::size_t>(x0) * h + first;
        for (int r = 0; r < bandRows_; ++r) {
            const float v = band_[static_cast<std::size_t>(r) * w + x0];
            re[r] = v;
            z[r].re = v;
            z[r].im = 0.0f;
            if (asStored)
                b[r] = static_cast<unsigned char>(v);
        }
    }
    // The band is still in the cache: its range, for the bytes of deeper data.
    const std::size_t n = static_cast<std::size_t>(bandRows_) * w;
    const float* band = band_.data();
    if (!asStored) {
        float lo = lo_, hi = hi_;
        for (std::size_t i = 0; i < n; ++i) {
            const float v = band[i];
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        lo_ = lo;
        hi_ = hi;
    }
    bandFirst_ += bandRows_;
    bandRows_ = 0;
}

std::unique_ptr<VBfns> PlaneFill::finish(const std::string& name) {
    flush();
    if (mapping_ == ByteMapping::linear) {
        const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        const float lo = lo_, hi = hi_;
        const double span = static_cast<double>(hi) - static_cast<double>(lo);
        const double scale = span > 0 ? 255.0 / span : 0.0;
        const float* real = real_;
        unsigned char* bytes = bytes_;
        workers::parallelFor(n, std::size_t{1} << 16, [=](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i) {
                const float v = real[i];
                unsigned char b = 0;
                if (std::isfinite(v) && span > 0) {
                    // The largest value lands on 255 exactly, whatever the rounding.
                    b = v >= hi ? 255
                                : static_cast<unsigned char>(std::min(254.0, (static_cast<double>(v) - lo) * scale));
                }
                bytes[i] = b;
            }
        });
    }
    image_->setname(name.c_str());
    return std::move(image_);
}

}  // namespace quvo
