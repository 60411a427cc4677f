// How an image file stores its samples: what an export of values writes
// unless told otherwise.
#pragma once

namespace quvo {

enum class SampleDepth {
    bits8,    // whole numbers 0..255
    bits16,   // whole numbers 0..65535
    float32,  // anything else: floats, signed or 32-bit integers, scaled data
};

}  // namespace quvo
