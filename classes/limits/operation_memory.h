// What the derived-image operations hold while they run, so that a command
// can ask for the memory (memory_admission.h) before it starts.
#pragma once

#include <cstdint>

namespace quvo {

// A container's three planes per pixel: the byte 1, the real 4 and the
// complex 16 bytes.
inline constexpr std::uint64_t kContainerBytesPerPixel = 1 + 4 + 16;

// The scratch an operation takes per pixel beside its result's planes, as
// measured at its peak (bench/memory_peaks.py) with a little to spare.
enum class Scratch : unsigned {
    none = 0,
    smoothing = 1,    // smooth3x3: the byte plane made from the real one
    localMeasure = 5, // rice1 .. rice6: a scaled copy of the real plane, the bytes made from it
    window = 5,       // the Hann window: the windowed values and their bytes
    transform = 8,    // fft, ifft: the transform's split planes
    gaussFilter = 4,  // Gauss, high-pass, band-pass, notch: the transform runs in the result's own planes
    maskFilter = 17,  // a spectrum mask applied: as the Gauss filters, and the mask's weights
    spectrumMode = 8, // powerdb, phase: the values and their bytes beside the spectrum's copy
};

// `results` containers of width x height and the scratch of the operation
// that makes them, in bytes; UINT64_MAX where that does not fit in 64 bits.
std::uint64_t operationBytes(std::uint64_t width, std::uint64_t height, Scratch scratch, unsigned results = 1);

// The zoom's result: a fixed 256 x 256 container, whatever the source.
inline constexpr int kZoomExtent = 256;

}  // namespace quvo
