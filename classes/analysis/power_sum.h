// The mean power spectrum of a series: |F|^2 of each image's complex plane
// (F its unnormalised forward transform) added up in double precision,
// centred as the spectrum window shows a spectrum (zero frequency at
// element (W / 2, H / 2)).
#pragma once

#include "farray.h"
#include "pixel_size.h"
#include "vbfns1.h"

#include <cstdint>
#include <vector>

namespace quvo {

class PowerSum {
public:
    // Bytes the sum holds for images of width x height, and what one more
    // image takes while it is added (its transform).
    static std::uint64_t bytesFor(std::uint64_t width, std::uint64_t height) { return width * height * 8; }
    static std::uint64_t scratchFor(std::uint64_t width, std::uint64_t height) { return width * height * 16; }

    // False, and nothing added, for an image of another size than the first.
    bool add(const VBfns& image);
    // The same for an image given by its real values alone (element order,
    // a frame of a stack): one complex plane made from them and transformed,
    // no container.
    bool addValues(const float* values, int width, int height, const PixelSize& pixelSize);

    int count() const { return count_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The spectrum's pixel size: the reciprocal of the first image's.
    const PixelSize& pixelSize() const { return size_; }

    // The mean, in element order.
    Farray mean() const;

private:
    // False for a size other than the first image's.
    bool begin(int width, int height, const PixelSize& pixelSize);
    void addTransform(const FCarray& plane);

    std::vector<double> sum_;
    int width_ = 0, height_ = 0, count_ = 0;
    PixelSize size_;
};

}  // namespace quvo
