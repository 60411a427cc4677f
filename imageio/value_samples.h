// The real values as whole-number samples of 8 or 16 bits: rounded to the
// nearest (ties to even, as numpy.rint) and clipped to the type's range;
// not-a-number is written as 0.
#pragma once

#include "sample_depth.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quvo {

inline unsigned sampleTop(SampleDepth depth) { return depth == SampleDepth::bits16 ? 65535u : 255u; }

inline unsigned roundedSample(float v, unsigned top) {
    const double r = std::nearbyint(static_cast<double>(v));
    if (!(r >= 0.0))
        return 0;
    return r > top ? top : static_cast<unsigned>(r);
}

// How many of the n values do not fit depth's samples once rounded (the
// non-finite ones among them); none for floats.
inline std::uint64_t clippedSamples(const float* values, std::size_t n, SampleDepth depth) {
    if (depth == SampleDepth::float32)
        return 0;
    const double top = sampleTop(depth);
    std::uint64_t clipped = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double r = std::nearbyint(static_cast<double>(values[k]));
        clipped += !(r >= 0.0 && r <= top);
    }
    return clipped;
}

}  // namespace quvo
