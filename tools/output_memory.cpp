#include "output_memory.h"

#include "analysis.h"
#include "operation_memory.h"
#include "spectrum_edit.h"

#include <algorithm>
#include <cmath>

namespace quvotool {

namespace {

// What one CSV row of an analysis takes at most, as text.
constexpr std::uint64_t kCsvRowBytes = 128;

std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::uint64_t rows(std::uint64_t count, std::uint64_t each) {
    const std::uint64_t row = each + kCsvRowBytes;
    return count > UINT64_MAX / row ? UINT64_MAX : count * row;
}

std::uint64_t times(std::uint64_t a, std::uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

std::uint64_t perPixel(std::uint64_t width, std::uint64_t height, std::uint64_t bytes) {
    return times(times(width, height), bytes);
}

// Bytes a pixel that each output was measured to take at its peak beside the
// image it reads (bench/memory_peaks.py, up to 15 workers), and a little more.
// The radial profile and the peaks: the split transform of the real plane and
// the power of every element.
constexpr std::uint64_t kSpectrumAnalysis = 13;
// The lattice: the spectrum it is found in and its candidates.
constexpr std::uint64_t kLatticeSearch = 13;
// The strain maps: the image's spectrum and one spot's inverse, the four maps
// and the phase gradients they are made of.
constexpr std::uint64_t kStrainMaps = 56;
// The view drawn: its 32-bit pixels, its rows and their encoding.
constexpr std::uint64_t kPicture = 18;
// The values' file made in memory: up to four bytes a pixel, twice over while it grows.
constexpr std::uint64_t kValuesFile = 8;
// The byte plane's file (-o): its rows and their encoding, deflated on the workers.
constexpr std::uint64_t kByteFile = 6;
// The real plane's float TIFF: its rows and their encoding.
constexpr std::uint64_t kRealFile = 10;

}  // namespace

std::uint64_t heldBytes(const VBfns& image) {
    return quvo::operationBytes(static_cast<std::uint64_t>(std::max(image.getvbx(), 0)),
                                static_cast<std::uint64_t>(std::max(image.getvby(), 0)), quvo::Scratch::none);
}

std::uint64_t radialBytes(std::uint64_t width, std::uint64_t height) {
    return plus(perPixel(width, height, kSpectrumAnalysis), rows(std::max(width, height) + 2, 3 * sizeof(double)));
}

std::uint64_t psdBytes(std::uint64_t width, std::uint64_t height) { return radialBytes(width, height); }

std::uint64_t lineBytes(double x0, double y0, double x1, double y1) {
    const double length = std::hypot(x1 - x0, y1 - y0);
    return rows(static_cast<std::uint64_t>(std::ceil(length)) + 1, sizeof(quvo::ProfilePoint));
}

std::uint64_t peaksBytes(std::uint64_t width, std::uint64_t height, std::uint64_t count) {
    return plus(perPixel(width, height, kSpectrumAnalysis),
                rows(std::min(count, times(width, height)), sizeof(quvo::SpectrumPeak)));
}

std::uint64_t latticeBytes(std::uint64_t width, std::uint64_t height) { return perPixel(width, height, kLatticeSearch); }

std::uint64_t strainBytes(std::uint64_t width, std::uint64_t height) { return perPixel(width, height, kStrainMaps); }

std::uint64_t valueHistogramBytes(std::uint64_t bins) { return rows(bins, 2 * sizeof(double)); }

std::uint64_t pictureBytes(std::uint64_t width, std::uint64_t height) { return perPixel(width, height, kPicture); }

std::uint64_t valuesBytes(std::uint64_t width, std::uint64_t height) { return perPixel(width, height, kValuesFile); }

std::uint64_t byteFileBytes(std::uint64_t width, std::uint64_t height) { return perPixel(width, height, kByteFile); }

std::uint64_t realFileBytes(std::uint64_t width, std::uint64_t height) { return perPixel(width, height, kRealFile); }

unsigned picturePerPixel() { return static_cast<unsigned>(kPicture); }

unsigned spectrumAnalysisPerPixel() { return static_cast<unsigned>(kSpectrumAnalysis); }

}  // namespace quvotool
