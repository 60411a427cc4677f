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

std::uint64_t spectrumBytes(std::uint64_t width, std::uint64_t height) {
    return quvo::operationBytes(width, height, quvo::Scratch::none, 1);
}

}  // namespace

std::uint64_t radialBytes(std::uint64_t width, std::uint64_t height) {
    return plus(spectrumBytes(width, height), rows(std::max(width, height) + 2, 3 * sizeof(double)));
}

std::uint64_t psdBytes(std::uint64_t width, std::uint64_t height) { return radialBytes(width, height); }

std::uint64_t lineBytes(double x0, double y0, double x1, double y1) {
    const double length = std::hypot(x1 - x0, y1 - y0);
    return rows(static_cast<std::uint64_t>(std::ceil(length)) + 1, sizeof(quvo::ProfilePoint));
}

std::uint64_t peaksBytes(std::uint64_t width, std::uint64_t height, std::uint64_t count) {
    return plus(spectrumBytes(width, height), rows(std::min(count, times(width, height)), sizeof(quvo::SpectrumPeak)));
}

std::uint64_t latticeBytes(std::uint64_t width, std::uint64_t height) { return spectrumBytes(width, height); }

std::uint64_t strainBytes(std::uint64_t width, std::uint64_t height) {
    return plus(spectrumBytes(width, height), times(times(width, height), 32));
}

std::uint64_t valueHistogramBytes(std::uint64_t bins) { return rows(bins, 2 * sizeof(double)); }

std::uint64_t pictureBytes(std::uint64_t width, std::uint64_t height) {
    return quvo::operationBytes(width, height, quvo::Scratch::picture, 0);
}

}  // namespace quvotool
