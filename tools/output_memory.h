// What each analysis and picture output holds beside the final image, so
// that quvo-tool and the Python module ask the memory admission
// (memory_admission.h) for the same bytes before they compute any of it.
#pragma once

#include <cstdint>

class VBfns;

namespace quvotool {

// The planes of the image that a step or an output reads, held while it
// runs: what QUVO_MAX_MEMORY counts beside the step's or output's own need.
std::uint64_t heldBytes(const VBfns& image);

// Each beside the image it reads, which the caller counts as held.
// The radial profile and the spectral density: the spectrum they read and a
// bin's sum, count and power for every bin up to the largest extent.
std::uint64_t radialBytes(std::uint64_t width, std::uint64_t height);
std::uint64_t psdBytes(std::uint64_t width, std::uint64_t height);
// The line profile from (x0, y0) to (x1, y1): a row a pixel of its length.
std::uint64_t lineBytes(double x0, double y0, double x1, double y1);
// The spectrum and a row for each of the count strongest peaks (at most a pixel each).
std::uint64_t peaksBytes(std::uint64_t width, std::uint64_t height, std::uint64_t count);
// The spectrum that the lattice is found in.
std::uint64_t latticeBytes(std::uint64_t width, std::uint64_t height);
// The image's spectrum and one spot's inverse, the four maps and the phase
// gradients, and one map's image at a time for its file.
std::uint64_t strainBytes(std::uint64_t width, std::uint64_t height);
// A row of bounds and count for each bin.
std::uint64_t valueHistogramBytes(std::uint64_t bins);
// The picture drawn (--view), and its bytes a pixel for the help.
std::uint64_t pictureBytes(std::uint64_t width, std::uint64_t height);
unsigned picturePerPixel();
// The bytes a pixel of --radial and --peaks, for the help.
unsigned spectrumAnalysisPerPixel();
// The values' file made in memory before it is written (--values): up to
// four bytes a pixel, twice over while it grows.
std::uint64_t valuesBytes(std::uint64_t width, std::uint64_t height);
// The byte plane's file (-o) and the real plane's (--real) as they are encoded.
std::uint64_t byteFileBytes(std::uint64_t width, std::uint64_t height);
std::uint64_t realFileBytes(std::uint64_t width, std::uint64_t height);

}  // namespace quvotool
